/*
 * Builds a tree of JsonValue from JSON text, with json-c as the parser, and writes such a tree
 * back as text. Convert() copies everything out of json-c's objects, so they are released before
 * ParseJson() returns. Members sit in a sorted map, so Json() writes them in key order and two
 * texts that differ only in member order come out the same.
 */
#include "support/json_reader.h"

#include <cmath>
#include <cstdio>
#include <json-c/json.h>

namespace qvtest {

namespace {

// One shared value that lives until the program ends, so operator[] can return a reference to it
// for whatever is absent.
const JsonValue& Null() {
  static const JsonValue null;
  return null;
}

JsonValue Convert(json_object* o) {
  JsonValue v;
  // json-c stands for a JSON null by a null pointer, and its type query accepts that, so null
  // members and items need no check before the recursion.
  switch (json_object_get_type(o)) {
    case json_type_null: break;
    case json_type_boolean:
      v.kind = JsonValue::Kind::Bool;
      v.number = json_object_get_boolean(o) ? 1 : 0;
      break;
    case json_type_double:
    case json_type_int:
      v.kind = JsonValue::Kind::Number;
      // Integers become doubles too, exact up to 2^53.
      v.number = json_object_get_double(o);
      break;
    case json_type_string:
      v.kind = JsonValue::Kind::Text;
      // Taken with its length, so a zero character inside the string does not cut it short.
      v.text.assign(json_object_get_string(o), static_cast<size_t>(json_object_get_string_len(o)));
      break;
    case json_type_array:
      v.kind = JsonValue::Kind::Array;
      for (size_t i = 0; i < json_object_array_length(o); ++i) v.items.push_back(Convert(json_object_array_get_idx(o, i)));
      break;
    case json_type_object:
      v.kind = JsonValue::Kind::Object;
      json_object_object_foreach(o, key, member) v.members[key] = Convert(member);
      break;
  }
  return v;
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  auto it = members.find(key);
  return it == members.end() ? Null() : it->second;
}

const JsonValue& JsonValue::operator[](size_t index) const { return index < items.size() ? items[index] : Null(); }

std::string JsonValue::Json() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return number != 0 ? "true" : "false";
    case Kind::Number: {
      char buf[40];
      // 17 significant digits tell any two different doubles apart: 3 is written as 3, but 0.1 as
      // 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", number);
      return buf;
    }
    case Kind::Text: return Quoted(text);
    case Kind::Array: {
      std::string s = "[";
      for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i].Json();
      return s + "]";
    }
    case Kind::Object: {
      std::string s = "{";
      bool first = true;
      for (const auto& [key, value] : members) {
        s += (first ? "" : ",") + Quoted(key) + ":" + value.Json();
        first = false;
      }
      return s + "}";
    }
  }
  return "null";
}

bool ParseJson(const std::string& text, JsonValue* out) {
  json_tokener* tok = json_tokener_new();
  json_object* root = json_tokener_parse_ex(tok, text.c_str(), static_cast<int>(text.size()));
  // The parser stops after the first value, so what follows may only be white space: "{} x" is
  // refused, "{}" and a newline is accepted.
  const bool whole = root && json_tokener_get_error(tok) == json_tokener_success &&
                     text.find_first_not_of(" \t\r\n", json_tokener_get_parse_end(tok)) == std::string::npos;
  json_tokener_free(tok);
  // Copied before the put below frees the tree; on failure *out keeps what it held.
  if (whole) *out = Convert(root);
  json_object_put(root);
  return whole;
}

namespace {
void Drop(JsonValue* v, const std::vector<std::string>& names) {
  // Erasing first spares the recursion the dropped subtrees. Without "n", {"a":{"n":1},"n":2}
  // becomes {"a":{}}.
  for (const std::string& n : names) v->members.erase(n);
  for (auto& [key, member] : v->members) Drop(&member, names);
  for (JsonValue& item : v->items) Drop(&item, names);
}
}  // namespace

std::string JsonWithout(const std::string& text, const std::vector<std::string>& names) {
  JsonValue v;
  if (!ParseJson(text, &v)) return text;
  Drop(&v, names);
  return v.Json();
}

}  // namespace qvtest
