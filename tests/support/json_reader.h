// JSON read into plain values, for tests that read what a process wrote (the state dump). A
// missing member or item reads as the null value, so a chain of lookups never fails midway.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qvtest {

struct JsonValue {
  enum class Kind { Null, Bool, Number, Text, Array, Object };
  Kind kind = Kind::Null;
  double number = 0;  // Number; Bool as 1 or 0
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  bool IsNull() const { return kind == Kind::Null; }
  const JsonValue& operator[](const std::string& key) const;
  const JsonValue& operator[](size_t index) const;
  // The number, or fallback when this is not a number.
  double Number(double fallback = 0) const { return kind == Kind::Number || kind == Kind::Bool ? number : fallback; }
  // The value as compact JSON text (for messages and for comparing whole values).
  std::string Json() const;
};

// The value of a JSON text; false when the text is not whole, valid JSON.
bool ParseJson(const std::string& text, JsonValue* out);

// A JSON text without the object members of these names, at any depth, as compact JSON (the text
// itself when it is not JSON): for comparing two runs' dumps apart from what is the process's,
// not the game's (the counters of live objects and memory).
std::string JsonWithout(const std::string& text, const std::vector<std::string>& names);

}  // namespace qvtest
