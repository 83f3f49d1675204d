// json_decode turns JSON text into a tree of ds_maps and ds_lists; json_encode turns a ds_map
// tree into JSON text. json-c parses and writes the text; this file holds the wrapping rule and
// the mapping between JSON values and script values.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <json-c/json.h>
#include <string>
#include <vector>

#include "lib/ds_tables.h"
#include "lib/file_builtins.h"
#include "lib/file_builtins_common.h"
#include "lib/json_builtins.h"

using namespace file_builtin;

namespace {

ScriptValue Marked(int32_t id, uint32_t mark) {
  ScriptValue v = ScriptValue_Real(id);
  v.kind |= mark;
  return v;
}

int32_t MapFromObject(json_object* obj);
int32_t ListFromArray(json_object* arr);

// The script value of a JSON value; nested objects and arrays become new marked containers.
ScriptValue FromJson(json_object* j) {
  switch (json_object_get_type(j)) {
    case json_type_boolean: return ScriptValue_Real(json_object_get_boolean(j) ? 1 : 0);
    // Integers are read at full width (json-c keeps 64 bits), so 3000000000 stays itself.
    case json_type_int:
    case json_type_double: return ScriptValue_Real(json_object_get_double(j));
    case json_type_string: return ScriptValue_String(json_object_get_string(j));
    case json_type_object: return Marked(MapFromObject(j), VALUE_MARK_DS_MAP);
    case json_type_array: return Marked(ListFromArray(j), VALUE_MARK_DS_LIST);
    case json_type_null: break;
  }
  return ScriptValue_Real(0);
}

// The parent takes its id before its members are converted, so ids run from the outside in.
// json-c bounds the nesting of what it parses, which bounds this recursion.
int32_t MapFromObject(json_object* obj) {
  int32_t id = Ds_NewMapIndex();
  auto* map = new CDS_Map();
  json_object_object_foreach(obj, name, member) {
    if (member == nullptr) continue;  // a null member is left out
    ScriptValue key = ScriptValue_String(name);
    ScriptValue value = FromJson(member);
    map->Add(&key, &value);
    Ds_Release(&key);
    value.kind &= ~DS_MARKS;  // the map holds its own copy with the mark
    Ds_Release(&value);
  }
  Ds_MapTable.Store(id, map);
  return id;
}

int32_t ListFromArray(json_object* arr) {
  int32_t id = Ds_NewListIndex();
  auto* list = new CDS_List();
  size_t n = json_object_array_length(arr);
  for (size_t i = 0; i < n; ++i) {
    json_object* element = json_object_array_get_idx(arr, i);
    ScriptValue value = element != nullptr ? FromJson(element) : ScriptValue_Real(0);
    list->Add(&value);
    value.kind &= ~DS_MARKS;
    Ds_Release(&value);
  }
  Ds_ListTable.Store(id, list);
  return id;
}

// The first and last characters that are not white space.
bool Ends(const std::string& text, char* first, char* last) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  if (a == b) return false;
  *first = text[a];
  *last = text[b - 1];
  return true;
}

std::string AsDefaultString(const std::string& text) { return "{ \"default\" : \"" + text + "\" }"; }

// ---- encoding ----

// The containers on the path from the top map to the value being written: a structure that
// holds itself writes null where it meets itself again.
struct EncodePath {
  std::vector<const void*> open;
  bool Holds(const void* c) const {
    for (const void* o : open)
      if (o == c) return true;
    return false;
  }
};

json_object* ObjectFromMap(const CDS_Map& map, EncodePath& path);

json_object* ToJson(const ScriptValue& v, EncodePath& path, int depth) {
  if (depth > SCRIPT_VALUE_MAX_DEPTH) return nullptr;
  if (uint32_t nested = Ds_NestedKind(v)) {
    int64_t id = qv::RoundToInt64(v.real);
    if (nested == VALUE_MARK_DS_MAP) {
      CDS_Map* m = Ds_MapTable.Get(id);
      return m != nullptr && !path.Holds(m) ? ObjectFromMap(*m, path) : nullptr;
    }
    CDS_List* l = Ds_ListTable.Get(id);
    if (l == nullptr || path.Holds(l)) return nullptr;
    path.open.push_back(l);
    json_object* arr = json_object_new_array();
    for (int32_t i = 0; i < l->Size(); ++i) json_object_array_add(arr, ToJson(l->Items()[i], path, depth + 1));
    path.open.pop_back();
    return arr;
  }
  switch (ScriptValue_Kind(v)) {
    case VALUE_REAL: {
      // Six decimals; values without digits take the words the JSON reader reads back ("%f"
      // would write "inf", which no reader takes).
      char text[512];
      if (std::isnan(v.real)) std::snprintf(text, sizeof text, "NaN");
      else if (std::isinf(v.real)) std::snprintf(text, sizeof text, v.real < 0 ? "-Infinity" : "Infinity");
      else std::snprintf(text, sizeof text, "%f", v.real);
      return json_object_new_double_s(v.real, text);
    }
    case VALUE_STRING: return json_object_new_string(ScriptValue_Text(v));
    case VALUE_ARRAY: {
      json_object* arr = json_object_new_array();
      if (v.arr != nullptr)
        for (int32_t r = 0; r < v.arr->rowCount; ++r)
          for (int32_t c = 0; c < v.arr->rows[r].length; ++c)
            json_object_array_add(arr, ToJson(v.arr->rows[r].items[c], path, depth + 1));
      return arr;
    }
    default: return nullptr;
  }
}

json_object* ObjectFromMap(const CDS_Map& map, EncodePath& path) {
  path.open.push_back(&map);
  json_object* obj = json_object_new_object();
  map.ForEach([&](const DsMapEntry& e) {
    std::string key;
    if (ScriptValue_Kind(e.key) == VALUE_STRING) {
      key = ScriptValue_Text(e.key);
    } else if (ScriptValue_Kind(e.key) == VALUE_REAL) {
      key = std::to_string(qv::TruncToInt64(e.key.real));
    } else {
      return;
    }
    json_object_object_add(obj, key.c_str(), ToJson(e.value, path, static_cast<int>(path.open.size())));
  });
  path.open.pop_back();
  return obj;
}

FILE_ROUTINE(F_JsonEncode) { SetText(result, Json_Encode(qv::TruncToInt32(Real(argc, args, 0)))); }

FILE_ROUTINE(F_JsonDecode) {
  const ScriptValue& a = Arg(argc, args, 0);
  std::string text;
  if (ScriptValue_Kind(a) == VALUE_REAL) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.2f", a.real);
    text = AsDefaultString(buf);
  } else {
    text = ScriptValue_Text(a);
  }
  SetReal(result, Json_Decode(text.c_str()));
}

}  // namespace

int32_t Json_Decode(const char* argument) {
  std::string text = argument != nullptr ? argument : "";
  char first = 0, last = 0;
  bool hasEnds = Ends(text, &first, &last);
  std::string wrapped = text;
  if (!(hasEnds && first == '{' && last == '}'))
    wrapped = hasEnds && first == '[' && last == ']' ? "{ \"default\" : " + text + " }" : AsDefaultString(text);
  json_object* root = json_tokener_parse(wrapped.c_str());
  if (root == nullptr) root = json_tokener_parse(AsDefaultString(text).c_str());
  if (root == nullptr) return -1;
  int32_t id = -1;
  if (json_object_get_type(root) == json_type_object) id = MapFromObject(root);
  json_object_put(root);
  return id;
}

std::string Json_Encode(int32_t mapId) {
  CDS_Map* map = Ds_MapTable.Get(mapId);
  if (map == nullptr) return std::string();
  EncodePath path;
  json_object* obj = ObjectFromMap(*map, path);
  std::string text = json_object_to_json_string(obj);
  json_object_put(obj);
  return text;
}

void File_RegisterJson() {
  Builtin_RegisterAll({
      {"json_encode", F_JsonEncode, 1},
      {"json_decode", F_JsonDecode, 1},
  });
}
