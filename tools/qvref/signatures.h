// The argument names and results of the built-in functions, kept in one text table beside the
// registrations (src/main/builtin_signatures.txt) and checked against them: the registration
// tables hold names, routines and argument counts; the reference page needs names too.
//
// One function a line, in any order; blank lines and lines starting with '#' are comments:
//   ini_read_real(section, key, default) -> the real stored under the key, else default
//   max(value, ...) -> the largest value        a function that takes any number of arguments
//   instance_destroy()                          no "->": it gives nothing
//   draw_set_color = draw_set_colour            the same arguments and result as another
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qvref {

struct Signature {
  std::vector<std::string> arguments;
  bool anyNumber = false;  // the last argument repeats ("...")
  std::string result;      // empty: gives nothing
  std::string sameAs;      // another function's name, when the line is an alias
  int line = 0;
};

struct SignatureTable {
  std::map<std::string, Signature> byName;
  std::vector<std::string> faults;  // lines that could not be read, names given twice
};

SignatureTable ReadSignatures(const std::string& text);

// An alias resolved to the line it names (itself when it is none); null for an unknown name.
const Signature* Resolve(const SignatureTable& table, const std::string& name);

// What a registered function's count says about its entry: "" when they agree. `count` is the
// registered argument count, -1 for any number.
std::string CountMismatch(const Signature& s, int count);

}  // namespace qvref
