// The external-library built-ins: external_define binds a function of an outside library to an
// id, external_call calls it, external_free unloads the library; the fixed-count forms
// external_define0..8 and external_call0..8.
#pragma once

// Registers the 21 built-ins, only when neither the game data's Steam flag nor "-steam" is on.
void InitExternalFunctions();
