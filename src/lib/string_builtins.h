// The string built-ins: conversion between reals and text, characters and codes, search, copy,
// deletion, insertion, case, repetition, filtering, replacement and counting. Positions a script
// passes or receives are 1-based UTF-8 character positions; the byte forms count bytes. Numbers
// are read and written in the C numeric locale whatever the process locale is.
#pragma once

#include <string>

#include "core/script_value.h"

// Registers real .. string_count (InitMathFunctions calls it at their place in its order).
void InitStringFunctions();

// The text of a value as `string` gives it.
std::string String_OfValue(const ScriptValue& v);
// `real` of a text: high bytes removed, trimmed, then the C library's decimal conversion.
double String_ToReal(const char* text);
// `string_format` of a real: width (tot - dec) and dec decimals, both truncated and bounded.
std::string String_FormatReal(double x, double tot, double dec);
