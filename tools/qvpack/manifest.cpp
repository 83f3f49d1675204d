// Reads a manifest into the typed model, packing its images into texture pages (or, with the
// media skipped, leaving pictures and sounds out: manifest.h).
#include <cmath>
#include "qvpack/manifest.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <functional>
#include <set>
#include <unordered_map>
#include <json-c/json.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "qvpack/font_pack.h"
#include "qvpack/image_pack.h"

namespace qvpack {

namespace {

// The exception behind each refusal of a manifest value. Helpers and readers throw it from any
// depth instead of passing status back, and the catch in ParseManifest turns its text into the
// caller's error string.
struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where each JSON value sits in the manifest ("rooms[0].instances[2].x"), so that every error
// names the value it is about. Filled as the reader walks down.
struct Walk {
  // Keyed by the address of a json-c node, so an entry means something only while the parsed tree
  // is held. A later tree may reuse the same addresses, which is why ParseManifest empties these
  // maps around each run.
  std::unordered_map<const json_object*, std::string> paths;
  // The keys the reader asked each object for: any other key of an object it read is unknown.
  std::unordered_map<const json_object*, std::set<std::string>> asked;
  // Checks of indices between resources, made once every list is read, against these lengths.
  std::vector<std::function<void()>> references;
  // The counts stay unset while the readers run and are filled just before the reference checks. A
  // check therefore keeps a pointer to one of these members, not a number.
  struct Lengths {
    size_t sprites = 0, backgrounds = 0, objects = 0, rooms = 0, code = 0;
  } lengths;
  std::filesystem::path folder;  // the manifest's folder, resolved: referenced files lie inside
  bool media = true;             // false: pictures and sounds are left unread
};
// One state for the whole process, so the helpers need no extra parameter. Two parses must not
// overlap: the second would clear the paths and checks of the first.
Walk& W() {
  static Walk w;
  return w;
}

// The root is never remembered, so it comes out as "(manifest)". Get and RefuseUnknownKeys test
// for that text to leave the prefix off, giving "rooms" and not "(manifest).rooms".
std::string PathOf(const json_object* v) {
  auto it = W().paths.find(v);
  return it != W().paths.end() ? it->second : std::string("(manifest)");
}

// The first path given to a node stays, since emplace does not overwrite, so asking for the same
// key again is harmless. A JSON null arrives from json-c as a null pointer and has no address to
// be filed under; callers build its path by hand.
void Remember(const json_object* v, std::string path) {
  if (v != nullptr) W().paths.emplace(v, std::move(path));
}

[[noreturn]] void Fail(const json_object* v, const std::string& what) { throw Bad(PathOf(v) + ": " + what); }

// The member of an object; null when absent. A value that should be an object and is not fails.
json_object* Get(json_object* o, const char* key) {
  // A null parent counts as one without the key, so the typed getters below then give their
  // defaults.
  if (o == nullptr) return nullptr;
  if (!json_object_is_type(o, json_type_object)) Fail(o, "must be an object");
  // Noted before the lookup, and also for keys that turn out absent. The entry itself matters:
  // RefuseUnknownKeys looks only into objects that have one.
  W().asked[o].insert(key);
  json_object* v = nullptr;
  // The return value tells an absent key from a key set to null: absent gives false here and the
  // caller's default applies, while null gives true with v null and is refused below.
  if (!json_object_object_get_ex(o, key, &v)) return nullptr;
  std::string parent = PathOf(o);
  Remember(v, parent == "(manifest)" ? key : parent + "." + key);
  if (v == nullptr) throw Bad((parent == "(manifest)" ? std::string(key) : parent + "." + key) + ": must not be null");
  return v;
}

// Both bounds are inclusive. Only JSON integers pass: 3.0 is a double to json-c and is refused,
// and so is "3".
int64_t AsInt(json_object* v, int64_t lo, int64_t hi) {
  if (!json_object_is_type(v, json_type_int)) Fail(v, "must be a whole number");
  // errno keeps whatever an earlier call left in it, so it is cleared first; otherwise an old
  // ERANGE would refuse a number that fits.
  errno = 0;
  int64_t n = json_object_get_int64(v);
  // json-c saturates what does not fit in 64 bits (and says so in errno).
  if (errno == ERANGE || n < lo || n > hi)
    Fail(v, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return n;
}

// Integers are accepted as well, so 1 and 1.0 are the same to a real-valued field.
double AsReal(json_object* v) {
  if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double)) Fail(v, "must be a number");
  return json_object_get_double(v);
}

std::string AsStr(json_object* v) {
  if (!json_object_is_type(v, json_type_string)) Fail(v, "must be a string");
  return std::string(json_object_get_string(v), static_cast<size_t>(json_object_get_string_len(v)));
}

// The pointers returned are borrowed from the parsed tree and die with it. Each element is given
// its path here ("points[2]"), because array elements do not pass through Get.
std::vector<json_object*> AsArray(json_object* v) {
  if (!json_object_is_type(v, json_type_array)) Fail(v, "must be an array");
  std::vector<json_object*> out;
  std::string path = PathOf(v);
  for (size_t i = 0; i < json_object_array_length(v); ++i) {
    json_object* e = json_object_array_get_idx(v, i);
    Remember(e, path + "[" + std::to_string(i) + "]");
    if (e == nullptr) throw Bad(path + "[" + std::to_string(i) + "]: must not be null");
    out.push_back(e);
  }
  return out;
}

// Whole numbers of the manifest fill fields of 32 bits or fewer, signed or not.
constexpr int64_t kIntLo = INT32_MIN;
// Together the two bounds admit both -1 and 4294967295, so one default range serves signed and
// unsigned fields. Num narrows it to the field's own type.
constexpr int64_t kIntHi = UINT32_MAX;

// The default is returned as it is, without a range check, and only when the key is absent. A
// value that is present but of the wrong type or out of range fails and never falls back to the
// default.
int64_t Int(json_object* o, const char* key, int64_t def, int64_t lo = kIntLo, int64_t hi = kIntHi) {
  json_object* v = Get(o, key);
  return v != nullptr ? AsInt(v, lo, hi) : def;
}

// A whole number checked against the range of the field it fills.
template <typename T>
T Num(json_object* o, const char* key, T def) {
  // With T as uint8_t, 256 is refused here and not cut to 0 by the cast. T must be a type whose
  // limits fit in int64_t: the maximum of uint64_t would become -1 as the upper bound, so a 64-bit
  // field has to call Int with bounds of its own.
  return static_cast<T>(Int(o, key, def, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

double Real(json_object* o, const char* key, double def) {
  json_object* v = Get(o, key);
  return v != nullptr ? AsReal(v) : def;
}

// A number for a single-precision field: beyond its range it is refused.
float AsSingle(json_object* v) {
  const double d = AsReal(v);
  // Written as a negated comparison so that NaN is refused too: each comparison with NaN is false.
  // The bound lies just under the largest float, about 3.4028e38, so the cast below cannot
  // overflow.
  if (!(std::fabs(d) <= 3.4e38)) Fail(v, "must be a number within single precision");
  return static_cast<float>(d);
}

float Single(json_object* o, const char* key, float def) {
  json_object* v = Get(o, key);
  return v != nullptr ? AsSingle(v) : def;
}

// Only true and false are accepted; 0, 1 and "true" are refused, not converted.
bool Bool(json_object* o, const char* key, bool def) {
  json_object* v = Get(o, key);
  if (v == nullptr) return def;
  if (!json_object_is_type(v, json_type_boolean)) Fail(v, "must be true or false");
  return json_object_get_boolean(v) != 0;
}

std::string Str(json_object* o, const char* key, const std::string& def = std::string()) {
  json_object* v = Get(o, key);
  return v != nullptr ? AsStr(v) : def;
}

// An absent key gives an empty list, so the readers can loop over an optional list without testing
// for it.
std::vector<json_object*> Array(json_object* o, const char* key) {
  json_object* v = Get(o, key);
  return v != nullptr ? AsArray(v) : std::vector<json_object*>();
}

std::vector<int64_t> Ints(json_object* o, const char* key) {
  std::vector<int64_t> out;
  for (json_object* v : Array(o, key)) out.push_back(AsInt(v, kIntLo, kIntHi));
  return out;
}

// The first key, in the manifest's order, of an object the reader read that it never asked for
// (a misspelt key would otherwise be dropped without a word).
void RefuseUnknownKeys(json_object* v) {
  // Must run after the last reader, since until then the sets of asked keys are incomplete. Arrays
  // carry no keys themselves and are only walked through to reach the objects inside them.
  if (json_object_is_type(v, json_type_array)) {
    for (size_t i = 0; i < json_object_array_length(v); ++i)
      if (json_object* e = json_object_array_get_idx(v, i)) RefuseUnknownKeys(e);
    return;
  }
  if (!json_object_is_type(v, json_type_object)) return;
  auto asked = W().asked.find(v);
  if (asked == W().asked.end()) return;  // not read: its parent's key was the unknown one
  json_object_object_foreach(v, key, val) {
    // The key is judged before its value is entered, so a misspelt key is reported by its own name
    // and not by something beneath it.
    if (asked->second.count(key) == 0) {
      const std::string parent = PathOf(v);
      throw Bad((parent == "(manifest)" ? std::string(key) : parent + "." + key) + ": unknown key");
    }
    if (val != nullptr) RefuseUnknownKeys(val);
  }
}

// An index into one of the game's lists: below its length, or one of the values that mean none.
using Length = size_t Walk::Lengths::*;
// Queues a check, because an index may point forward: an object may name a parent further down its
// list, and sprites are read before the code list is. Absent values and non-integers are passed
// over, since callers have already put them through Int or Ints or know them to be absent. The
// lambda keeps `v` and `list` as bare pointers, so it must run before the tree is released, and
// `list` should be a string literal. An empty `none` demands a real index.
void CheckIndex(json_object* v, const char* list, Length length, std::vector<int64_t> none = {-1}) {
  if (v == nullptr || !json_object_is_type(v, json_type_int)) return;
  W().references.push_back([v, list, length, none] {
    // Read again from the JSON, so the check sees the number as written and not the 32-bit value
    // in the model. An index of 4294967295 is stored as -1 by the cast, but is still refused here
    // as past the end.
    const int64_t i = json_object_get_int64(v);
    const size_t count = W().lengths.*length;
    // The values that mean none come first, since they are negative and would fail the test below.
    // For a parent, -100 and -1 pass here; with three objects, 0 to 2 pass below and 3 fails.
    if (std::find(none.begin(), none.end(), i) != none.end()) return;
    if (i < 0 || static_cast<uint64_t>(i) >= count)
      Fail(v, "is " + std::to_string(i) + ", past the end of " + list +
                  (count == 0 ? std::string(", which is empty") : ", which has " + std::to_string(count)));
  });
}
// Looks the value up by key and forwards it. An absent key queues nothing, so the reader's default
// is not checked.
void CheckIndex(json_object* o, const char* key, const char* list, Length length, std::vector<int64_t> none = {-1}) {
  CheckIndex(Get(o, key), list, length, std::move(none));
}

// Where a parse stopped, as "line L, column C" (both from 1; a column counts bytes).
std::string LineAndColumn(const std::string& text, size_t offset) {
  // Clamped so that an offset beyond the text reports its end and the loop never reads past it.
  offset = std::min(offset, text.size());
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// A file the manifest names: relative, inside the manifest's folder once links are followed, and
// a regular file. The result is the resolved path.
std::string Inside(json_object* where, const std::string& name) {
  namespace fs = std::filesystem;
  if (name.empty()) Fail(where, "names no file");
  // The folder is empty when ParseManifest was given none. Such a manifest can still be read as
  // long as it names no file that has to be opened.
  if (W().folder.empty()) Fail(where, "\"" + name + "\": the manifest has no folder to read files from");
  fs::path rel(name);
  if (rel.is_absolute()) Fail(where, "\"" + name + "\" must be relative to the manifest's folder");
  std::error_code ec;
  // Resolves ".." and symbolic links before the comparison, so a name such as "a/../../x" or a
  // link is judged by where it really leads. The "weakly" form accepts a path whose end does not
  // exist; the regular-file test below then refuses it.
  fs::path full = fs::weakly_canonical(W().folder / rel, ec);
  if (ec) Fail(where, "\"" + name + "\": " + ec.message());
  // Compared component by component and not as text: with the folder /a/game, the file
  // /a/game2/x.png stops at "game" against "game2" and is outside, although the strings share a
  // prefix. The file is inside only when the folder's components are used up.
  auto [end, rest] = std::mismatch(W().folder.begin(), W().folder.end(), full.begin(), full.end());
  if (end != W().folder.end()) Fail(where, "\"" + name + "\" lies outside the manifest's folder");
  if (!fs::is_regular_file(full, ec)) Fail(where, "\"" + name + "\" is not a regular file");
  return full.string();
}

// Loads the whole file into memory, in binary mode so that no line endings are translated. `where`
// is the JSON value that names the file and is used only for error messages.
std::vector<uint8_t> ReadFile(json_object* where, const std::string& name) {
  std::string path = Inside(where, name);
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(where, "cannot read " + name);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Turns the false return of LoadPng into a Bad that carries the manifest path of the value naming
// the picture. The result is always four bytes a pixel, whatever the PNG holds.
Image LoadImage(json_object* where, const std::string& name) {
  Image im;
  std::string error;
  if (!LoadPng(Inside(where, name), &im, &error)) Fail(where, name + ": " + error);
  return im;
}

// An event or a timeline moment becomes a list of exactly one action. The key "code_text" is
// looked up on its own first, so that without it the field stays as Action makes it.
std::vector<Action> Actions(json_object* o) {
  std::vector<Action> actions;
  Action a;
  a.codeIndex = static_cast<int32_t>(Int(o, "code", -1));
  CheckIndex(o, "code", "code", &Walk::Lengths::code);
  if (Get(o, "code_text") != nullptr) a.codeText = Str(o, "code_text");
  actions.push_back(a);
  return actions;
}

// The header's existing values are passed as the defaults, so an absent key changes nothing.
void ReadHeader(json_object* h, Header* out) {
  out->tag = Str(h, "tag", out->tag);
  out->debugOff = Num<uint8_t>(h, "debug_off", out->debugOff);
  out->version = Num<uint8_t>(h, "version", out->version);
  out->fileName = Str(h, "file_name", out->fileName);
  out->configName = Str(h, "config_name", out->configName);
  out->lastInstanceId = Num<int32_t>(h, "last_instance_id", out->lastInstanceId);
  out->lastTileId = Num<int32_t>(h, "last_tile_id", out->lastTileId);
  out->gameId = Num<int32_t>(h, "game_id", out->gameId);
  out->gameName = Str(h, "game_name", out->gameName);
  std::vector<int64_t> window = Ints(h, "window");
  if (window.size() == 2) {
    out->windowWidth = static_cast<int32_t>(window[0]);
    out->windowHeight = static_cast<int32_t>(window[1]);
  }
  out->infoFlags = Num<uint32_t>(h, "info_flags", out->infoFlags);
  if (Get(h, "display_name") != nullptr) out->displayName = Str(h, "display_name");
  // A 64-bit field, so it goes through Int with explicit bounds and not through Num. JSON integers
  // are read as signed here, which makes INT64_MAX the highest value that can be given.
  out->optionFlags = static_cast<uint64_t>(Int(h, "option_flags", static_cast<int64_t>(out->optionFlags), 0, INT64_MAX));
  out->steamAppId = Num<int32_t>(h, "steam_app_id", out->steamAppId);
  // An absent key keeps the order already there, while an empty list clears it.
  if (Get(h, "room_order") != nullptr) {
    out->roomOrder.clear();
    for (int64_t r : Ints(h, "room_order")) out->roomOrder.push_back(static_cast<int32_t>(r));
    // A second walk over the same list, because Ints hands back bare numbers and a check needs the
    // JSON value to name in its error. The empty set of "none" values means that -1 is refused
    // here.
    for (json_object* r : Array(h, "room_order")) CheckIndex(r, "rooms", &Walk::Lengths::rooms, {});
  }
}

// Only the words whose keys are present are written. ParseManifest sets word 2 before calling
// this, so "new_audio" in the manifest has the last say.
void ReadOptions(json_object* o, Options* out) {
  static const struct {
    const char* key;
    int word;
  } kWords[] = {{"full_screen", 0}, {"new_audio", 2}, {"show_cursor", 4}, {"window_colour", 8},
                {"set_display_mode", 9}, {"colour_depth", 10}, {"resolution", 11}, {"frequency", 12},
                {"alt_enter", 15}, {"freeze_on_lost_focus", 22}, {"all_errors_fatal", 32},
                {"unset_variable_error", 33}};
  for (const auto& w : kWords)
    if (json_object* v = Get(o, w.key)) out->words[w.word] = static_cast<uint32_t>(AsInt(v, kIntLo, kIntHi));
  if (json_object* c = Get(o, "constants")) {
    if (!json_object_is_type(c, json_type_object)) Fail(c, "must be an object");
    // The names here are free, so the loop does by hand what Get does for fixed keys. Without the
    // mark in `asked`, RefuseUnknownKeys would reject each constant; without Remember, an error in
    // a value would not say which constant it is.
    json_object_object_foreach(c, key, val) {
      W().asked[c].insert(key);  // the game's own names
      Remember(val, PathOf(c) + "." + key);
      if (val == nullptr) Fail(c, std::string(key) + " must not be null");
      out->constants.emplace_back(key, AsStr(val));
    }
  }
}

// Sprite frames and background pictures are gathered into one flat list and packed in a single
// call, so they can share pages. framesOf and bgImage lead back from a sprite or background to its
// images: two sprites with 2 and 1 frames and one background with a picture take the places 0 and
// 1, 2, and 3.
void ReadSprites(json_object* root, int32_t pageSize, bool trim, GameData* g) {
  std::vector<json_object*> sprites = Array(root, "sprites");
  std::vector<Image> images;
  std::vector<std::vector<size_t>> framesOf;
  std::vector<bool> onPage;  // false: the image gives only masks and boxes
  for (json_object* s : sprites) {
    std::vector<size_t> frames;
    const bool picture = Bool(s, "picture", true);
    for (json_object* f : Array(s, "images")) {
      frames.push_back(images.size());
      // With media off, an empty Image still takes the frame's place, so the indices in framesOf
      // hold and a sprite can still be seen to have frames.
      images.push_back(W().media ? LoadImage(f, AsStr(f)) : Image());
      onPage.push_back(picture && W().media);
    }
    framesOf.push_back(frames);
  }
  std::vector<json_object*> backgrounds = Array(root, "backgrounds");
  std::vector<size_t> bgImage;
  for (json_object* b : backgrounds) {
    std::string file = Str(b, "image");
    // SIZE_MAX stands for no picture, either because none is named or because media is off. It
    // becomes the entry -1 when the background is built.
    bgImage.push_back(file.empty() || !W().media ? SIZE_MAX : images.size());
    if (bgImage.back() != SIZE_MAX) {
      images.push_back(LoadImage(Get(b, "image"), file));
      onPage.push_back(true);
    }
  }
  // The images with pictures are lent to the packer and come back for the masks.
  std::vector<Image> packed;
  // Leads from a place in the packer's list to a place in `images`. If image 1 of four is not for
  // a page, this is {0, 2, 3}, and `entries` ends as {first, -1, second, third}.
  std::vector<size_t> packedFrom;
  for (size_t i = 0; i < images.size(); ++i)
    if (onPage[i]) {
      packedFrom.push_back(i);
      // Moved to spare a copy of the pixels. Until the loop after packing moves it back, images[i]
      // must not be read.
      packed.push_back(std::move(images[i]));
    }
  std::string error;
  std::vector<int32_t> packedEntries = packed.empty() ? std::vector<int32_t>() : PackImages(packed, pageSize, g, &error, trim);
  // On failure PackImages returns an empty list and sets the text, so this has to throw before the
  // loop below indexes packedEntries.
  if (!error.empty()) throw Bad(error);
  std::vector<int32_t> entries(images.size(), -1);
  for (size_t k = 0; k < packed.size(); ++k) {
    images[packedFrom[k]] = std::move(packed[k]);
    entries[packedFrom[k]] = packedEntries[k];
  }

  for (size_t i = 0; i < sprites.size(); ++i) {
    json_object* s = sprites[i];
    Sprite sp;
    sp.name = Str(s, "name");
    const std::vector<size_t>& frames = framesOf[i];
    // Needed before frames[0] is read for the sprite's size below.
    if (frames.empty()) throw Bad("sprite " + sp.name + " has no images");
    // "size" states the pictures' size: without them it is the sprite's, with them it must agree.
    json_object* size = Get(s, "size");
    std::vector<int64_t> wh = Ints(s, "size");
    // An absent "size" leaves `size` null and is no error here. The limits at INT32_MAX make the
    // later casts of both numbers exact.
    if (size != nullptr && (wh.size() != 2 || wh[0] < 1 || wh[1] < 1 || wh[0] > INT32_MAX || wh[1] > INT32_MAX))
      Fail(size, "must be [width, height] of at least one pixel each");
    if (W().media) {
      // The first frame sets the sprite's size. Without "size" the other frames may differ from
      // it; MaskFromAlpha then reads only the part of each frame that lies within these
      // dimensions.
      sp.width = images[frames[0]].width;
      sp.height = images[frames[0]].height;
      for (size_t f : frames)
        if (size != nullptr && (images[f].width != wh[0] || images[f].height != wh[1]))
          Fail(size, "is not the size of its pictures (" + std::to_string(images[f].width) + " x " +
                         std::to_string(images[f].height) + ")");
    } else {
      if (size == nullptr) throw Bad("sprite " + sp.name + " has no size, and its pictures are not read");
      sp.width = static_cast<int32_t>(wh[0]);
      sp.height = static_cast<int32_t>(wh[1]);
    }
    std::vector<int64_t> origin = Ints(s, "origin");
    if (origin.size() == 2) {
      sp.originX = static_cast<int32_t>(origin[0]);
      sp.originY = static_cast<int32_t>(origin[1]);
    }
    sp.precise = Bool(s, "precise", true);
    sp.smooth = Bool(s, "smooth", false);
    sp.transparent = Bool(s, "transparent", true);
    sp.preload = Bool(s, "preload", true);
    sp.bboxMode = static_cast<int32_t>(Int(s, "bbox_mode", 0));
    std::vector<const Image*> all;
    // A frame kept off the pages gets the entry -1 but still joins `all`, so its alpha counts
    // towards the mask and the box.
    for (size_t f : frames) {
      sp.frames.push_back(entries[f]);
      all.push_back(&images[f]);
    }
    if (W().media) {
      int32_t l, t, r, b;
      if (Bool(s, "separate_masks", false)) {
        // One mask per frame, each row padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2
        // bytes. The box of each call is overwritten by the next and is not used.
        for (const Image* im : all) sp.masks.push_back(MaskFromAlpha({im}, sp.width, sp.height, &l, &t, &r, &b));
      }
      // Run even when there are separate masks, because this call leaves l, t, r and b spanning
      // all frames together. Its mask is kept only if no separate ones were made. If no pixel is
      // solid, the box comes back as four zeros.
      std::vector<uint8_t> mask = MaskFromAlpha(all, sp.width, sp.height, &l, &t, &r, &b);
      if (sp.masks.empty()) sp.masks.push_back(mask);
      sp.bboxLeft = l;
      sp.bboxTop = t;
      sp.bboxRight = r;
      sp.bboxBottom = b;
    } else {
      // No alpha to measure: no mask, and the box is the whole sprite.
      sp.precise = false;
      // The right and bottom edges are inclusive, so a sprite 16 wide ends at 15.
      sp.bboxRight = sp.width - 1;
      sp.bboxBottom = sp.height - 1;
    }
    // An explicit box (the one the game's collisions are tuned to) replaces the alpha's.
    if (json_object* box = Get(s, "bbox")) {
      std::vector<int64_t> v = Ints(s, "bbox");
      // Edges are inclusive: a 16 x 16 sprite accepts [0, 0, 15, 15] and refuses [0, 0, 16, 16].
      // The comparison is made on the 64-bit values, before the casts below.
      if (v.size() != 4 || v[0] > v[2] || v[1] > v[3] || v[0] < 0 || v[1] < 0 || v[2] >= sp.width || v[3] >= sp.height)
        Fail(box, "must be [left, top, right, bottom] inside the sprite");
      sp.bboxLeft = static_cast<int32_t>(v[0]);
      sp.bboxTop = static_cast<int32_t>(v[1]);
      sp.bboxRight = static_cast<int32_t>(v[2]);
      sp.bboxBottom = static_cast<int32_t>(v[3]);
    }
    g->sprites.push_back(sp);
  }
  for (size_t i = 0; i < backgrounds.size(); ++i) {
    Background bg;
    bg.name = Str(backgrounds[i], "name");
    bg.transparent = Bool(backgrounds[i], "transparent", false);
    bg.smooth = Bool(backgrounds[i], "smooth", false);
    bg.preload = Bool(backgrounds[i], "preload", true);
    bg.texturePageEntry = bgImage[i] == SIZE_MAX ? -1 : entries[bgImage[i]];
    g->backgrounds.push_back(bg);
  }
}

// "creation_code": a code index, or the code's text.
void CreationCode(json_object* o, int32_t* index, std::optional<std::string>* text) {
  // Writes exactly one of the two outputs. A string sets the text and leaves the index as it was;
  // anything else goes through Int, which gives -1 for an absent key and refuses other types.
  json_object* v = Get(o, "creation_code");
  if (v != nullptr && json_object_is_type(v, json_type_string)) {
    *text = json_object_get_string(v);
  } else {
    *index = static_cast<int32_t>(Int(o, "creation_code", -1));
    CheckIndex(v, "code", &Walk::Lengths::code);
  }
}

// Ids of placed instances (or tiles): explicit ones are kept, each once in the game; the others
// count on from the header's last id past every id taken; and the header's last id is raised
// past them all, so ids made while the game runs never repeat a placed one.
struct IdSpace {
  // Points at the header's own field, so the header must be read before the rooms: its value is
  // where the numbering starts, and Number writes the new one back.
  int32_t* last;
  std::unordered_map<int64_t, std::string> taken;  // id: where it is placed
  // Kept as indices and not as pointers, because the lists of rooms and instances move in memory
  // as they grow.
  std::vector<std::pair<size_t, size_t>> automatic;  // room, place in its list

  // `room` and `at` must be the places the item will have once it is appended, so call this before
  // the push_back. An explicit id is written to `field` at once; without one, `field` is left
  // alone and only the place is noted.
  void Place(json_object* id, size_t room, size_t at, int32_t* field) {
    if (id == nullptr) {
      automatic.emplace_back(room, at);
      return;
    }
    *field = static_cast<int32_t>(AsInt(id, 0, INT32_MAX));
    auto [it, fresh] = taken.emplace(*field, PathOf(id));
    if (!fresh) Fail(id, "is " + std::to_string(*field) + ", already the id at " + it->second);
  }
  // Once every room is read: `slot` gives the id field of a place.
  template <typename Slot>
  void Number(Slot slot) {
    // With a last id of 100 and explicit ids 50 and 105, `next` rises to 105, two unnumbered
    // instances get 106 and 107, and the last id becomes 107. The count is in 64 bits, so an id
    // near INT32_MAX does not overflow it.
    int64_t next = *last;
    for (const auto& [id, where] : taken) next = std::max(next, id);
    for (const auto& [room, at] : automatic) {
      // Tested before the increment, so INT32_MAX itself can still be given out.
      if (next >= INT32_MAX) throw Bad("placed ids run past " + std::to_string(INT32_MAX));
      slot(room, at) = static_cast<int32_t>(++next);
    }
    *last = static_cast<int32_t>(next);
  }
};

void ReadRooms(json_object* root, GameData* g) {
  // Instances and tiles are numbered apart, so an instance and a tile may carry the same id.
  IdSpace instanceIds{&g->header.lastInstanceId, {}, {}};
  IdSpace tileIds{&g->header.lastTileId, {}, {}};
  for (json_object* r : Array(root, "rooms")) {
    Room room;
    room.name = Str(r, "name");
    room.caption = Str(r, "caption");
    room.width = static_cast<int32_t>(Int(r, "width", room.width));
    room.height = static_cast<int32_t>(Int(r, "height", room.height));
    room.speed = static_cast<int32_t>(Int(r, "speed", room.speed));
    room.persistent = Bool(r, "persistent", false);
    room.colour = static_cast<uint32_t>(Int(r, "colour", 0));
    room.showColour = Bool(r, "show_colour", true);
    CreationCode(r, &room.creationCode, &room.creationCodeText);
    room.flags = static_cast<uint32_t>(Int(r, "flags", room.flags));
    room.physicsWorld = Bool(r, "physics", false);
    std::vector<json_object*> gravity = Array(r, "gravity");
    if (!gravity.empty() && gravity.size() != 2) throw Bad("room " + room.name + ": gravity is [x, y]");
    if (gravity.size() == 2) {
      room.gravityX = AsSingle(gravity[0]);
      room.gravityY = AsSingle(gravity[1]);
    }
    room.pixelsToMetres = Single(r, "pixels_to_metres", room.pixelsToMetres);
    std::vector<json_object*> layers = Array(r, "backgrounds");
    // Layers fill the room's slots from the first on; slots past the end of the list stay as Room
    // makes them.
    for (size_t k = 0; k < layers.size() && k < room.backgrounds.size(); ++k) {
      RoomBackground& b = room.backgrounds[k];
      b.visible = Bool(layers[k], "visible", true);
      b.foreground = Bool(layers[k], "foreground", false);
      b.background = static_cast<int32_t>(Int(layers[k], "background", -1));
      CheckIndex(layers[k], "background", "backgrounds", &Walk::Lengths::backgrounds);
      b.x = static_cast<int32_t>(Int(layers[k], "x", 0));
      b.y = static_cast<int32_t>(Int(layers[k], "y", 0));
      b.tileH = Bool(layers[k], "tile_h", true);
      b.tileV = Bool(layers[k], "tile_v", true);
      b.stretch = Bool(layers[k], "stretch", false);
    }
    std::vector<json_object*> views = Array(r, "views");
    for (size_t k = 0; k < views.size() && k < room.views.size(); ++k) {
      RoomView& v = room.views[k];
      v.visible = Bool(views[k], "visible", true);
      v.viewX = static_cast<int32_t>(Int(views[k], "x", 0));
      v.viewY = static_cast<int32_t>(Int(views[k], "y", 0));
      // The port takes the view's size by default. An explicit "port" is read further down and
      // must stay after this, or it would be overwritten.
      v.viewWidth = v.portWidth = static_cast<int32_t>(Int(views[k], "width", v.viewWidth));
      v.viewHeight = v.portHeight = static_cast<int32_t>(Int(views[k], "height", v.viewHeight));
      v.object = static_cast<int32_t>(Int(views[k], "follow", -1));
      CheckIndex(views[k], "follow", "objects", &Walk::Lengths::objects);
      // A port other than the view's region, the follow borders and speeds.
      if (json_object* port = Get(views[k], "port")) {
        std::vector<int64_t> p = Ints(views[k], "port");
        if (p.size() != 4) Fail(port, "must be [x, y, width, height]");
        v.portX = static_cast<int32_t>(p[0]);
        v.portY = static_cast<int32_t>(p[1]);
        v.portWidth = static_cast<int32_t>(p[2]);
        v.portHeight = static_cast<int32_t>(p[3]);
      }
      // Each key is tied to the two fields it fills through pointers into this view, so both pairs
      // share one length check. An absent key leaves both fields alone.
      for (auto [key, a, b] : {std::tuple{"border", &v.hborder, &v.vborder}, std::tuple{"speed", &v.hspeed, &v.vspeed}}) {
        json_object* pair = Get(views[k], key);
        if (pair == nullptr) continue;
        std::vector<int64_t> p = Ints(views[k], key);
        if (p.size() != 2) Fail(pair, "must be [horizontal, vertical]");
        *a = static_cast<int32_t>(p[0]);
        *b = static_cast<int32_t>(p[1]);
      }
    }
    for (json_object* n : Array(r, "instances")) {
      RoomInstance inst;
      inst.x = static_cast<int32_t>(Int(n, "x", 0));
      inst.y = static_cast<int32_t>(Int(n, "y", 0));
      inst.object = static_cast<int32_t>(Int(n, "object", 0));
      CheckIndex(n, "object", "objects", &Walk::Lengths::objects, {});
      // The room is not in g->rooms yet, so its size is the index this room will get; likewise the
      // instance's place is the list's size before the push_back below.
      instanceIds.Place(Get(n, "id"), g->rooms.size(), room.instances.size(), &inst.id);
      CreationCode(n, &inst.creationCode, &inst.creationCodeText);
      inst.scaleX = static_cast<float>(Real(n, "xscale", 1));
      inst.scaleY = static_cast<float>(Real(n, "yscale", 1));
      inst.rotation = static_cast<float>(Real(n, "rotation", 0));
      room.instances.push_back(inst);
    }
    for (json_object* t : Array(r, "tiles")) {
      RoomTile tile;
      tile.x = static_cast<int32_t>(Int(t, "x", 0));
      tile.y = static_cast<int32_t>(Int(t, "y", 0));
      tile.background = static_cast<int32_t>(Int(t, "background", 0));
      CheckIndex(t, "background", "backgrounds", &Walk::Lengths::backgrounds, {});
      tile.left = static_cast<int32_t>(Int(t, "left", 0));
      tile.top = static_cast<int32_t>(Int(t, "top", 0));
      tile.width = static_cast<int32_t>(Int(t, "width", 16));
      tile.height = static_cast<int32_t>(Int(t, "height", 16));
      tile.depth = static_cast<int32_t>(Int(t, "depth", 1000000));
      tileIds.Place(Get(t, "id"), g->rooms.size(), room.tiles.size(), &tile.id);
      room.tiles.push_back(tile);
    }
    g->rooms.push_back(std::move(room));
  }
  // Numbering waits until all rooms are in the model: an explicit id in the last room must be
  // known before an automatic one is chosen for the first. The returned reference lets Number
  // write straight into the stored instance.
  instanceIds.Number([g](size_t room, size_t at) -> int32_t& { return g->rooms[room].instances[at].id; });
  tileIds.Number([g](size_t room, size_t at) -> int32_t& { return g->rooms[room].tiles[at].id; });
}

void ReadObjects(json_object* root, GameData* g) {
  for (json_object* o : Array(root, "objects")) {
    Object obj;
    obj.name = Str(o, "name");
    obj.sprite = static_cast<int32_t>(Int(o, "sprite", -1));
    CheckIndex(o, "sprite", "sprites", &Walk::Lengths::sprites);
    obj.visible = Bool(o, "visible", true);
    obj.solid = Bool(o, "solid", false);
    obj.depth = static_cast<int32_t>(Int(o, "depth", 0));
    obj.persistent = Bool(o, "persistent", false);
    // Both -100 and -1 are accepted as no parent and are stored as written. Any other value must
    // be an index into the objects and may point to one further down the list.
    obj.parent = static_cast<int32_t>(Int(o, "parent", -100));
    CheckIndex(o, "parent", "objects", &Walk::Lengths::objects, {-100, -1});
    obj.mask = static_cast<int32_t>(Int(o, "mask", -1));
    CheckIndex(o, "mask", "sprites", &Walk::Lengths::sprites);
    // "physics": the object's body (its presence turns physics on); shape 0 circle (radius: the
    // second point's x), 1 box, 2 polygon, with points in pixels from the origin.
    if (json_object* p = Get(o, "physics")) {
      // The presence of the key is what counts, so an empty object also turns physics on and keeps
      // the defaults of Object.
      obj.physics = true;
      obj.shape = static_cast<int32_t>(Int(p, "shape", obj.shape, 0, 2));
      obj.density = Single(p, "density", obj.density);
      obj.restitution = Single(p, "restitution", obj.restitution);
      obj.friction = Single(p, "friction", obj.friction);
      obj.group = static_cast<int32_t>(Int(p, "group", obj.group));
      obj.sensor = Bool(p, "sensor", obj.sensor);
      obj.linearDamping = Single(p, "linear_damping", obj.linearDamping);
      obj.angularDamping = Single(p, "angular_damping", obj.angularDamping);
      obj.awake = Bool(p, "awake", obj.awake);
      obj.kinematic = Bool(p, "kinematic", obj.kinematic);
      for (json_object* point : Array(p, "points")) {
        std::vector<json_object*> xy = AsArray(point);
        if (xy.size() != 2) throw Bad("object " + obj.name + ": a shape point is [x, y]");
        obj.shapePoints.emplace_back(AsSingle(xy[0]), AsSingle(xy[1]));
      }
    }
    for (json_object* e : Array(o, "events")) {
      int64_t type = Int(e, "type", 0);
      // Checked here because the type is used directly as an index into obj.events. Events of one
      // type are appended in manifest order.
      if (type < 0 || type >= 12) throw Bad("object " + obj.name + ": event type outside 0 to 11");
      obj.events[static_cast<size_t>(type)].push_back({static_cast<uint32_t>(Int(e, "subtype", 0)), Actions(e)});
    }
    g->objects.push_back(obj);
  }
}

// Reads the lists that remain after sprites, objects and rooms. Earlier readers may already hold
// indices into the code list filled here, since those checks wait until everything is read.
void ReadRest(json_object* root, int32_t pageSize, GameData* g) {
  for (json_object* s : Array(root, "scripts")) {
    Script script{false, Str(s, "name"), static_cast<int32_t>(Int(s, "code", -1))};
    CheckIndex(s, "code", "code", &Walk::Lengths::code);
    if (Get(s, "source") != nullptr) script.source = Str(s, "source");
    // Read after "source", so the file's text wins when both are given. The file is opened even
    // when media is off, since that switch covers only pictures, sounds and the drawing of fonts.
    if (Get(s, "source_file") != nullptr) {
      std::vector<uint8_t> text = ReadFile(Get(s, "source_file"), Str(s, "source_file"));
      script.source = std::string(text.begin(), text.end());
    }
    g->scripts.push_back(script);
  }
  for (json_object* c : Array(root, "code")) {
    CodeEntry e;
    e.name = Str(c, "name");
    std::string hex = Str(c, "bytecode_hex");
    // An even length of nothing but hexadecimal digits means that stoi below cannot throw and no
    // half byte is left over: "0aFF" becomes the bytes 10 and 255. An empty string passes and
    // gives no bytecode.
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      throw Bad("code " + e.name + ": bytecode_hex must be pairs of hexadecimal digits");
    for (size_t i = 0; i < hex.size(); i += 2) e.bytecode.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    g->code.push_back(e);
  }
  if (Get(root, "write_code") != nullptr) g->writeCode = Bool(root, "write_code", true);
  // The two lists have the same form, so one loop reads both, and the key picks the destination at
  // the end.
  for (const char* key : {"variables", "functions"}) {
    for (json_object* n : Array(root, key)) {
      NameReferences refs;
      refs.name = Str(n, "name");
      for (json_object* r : Array(n, "references")) {
        std::vector<json_object*> pair = AsArray(r);
        if (pair.size() != 2) Fail(r, "a reference is [code index, byte offset]");
        refs.references.push_back({static_cast<int32_t>(AsInt(pair[0], 0, INT32_MAX)),
                                   static_cast<uint32_t>(AsInt(pair[1], 0, UINT32_MAX))});
      }
      (std::string(key) == "variables" ? g->variables : g->functions).push_back(refs);
    }
  }
  for (json_object* p : Array(root, "paths")) {
    Path path;
    path.name = Str(p, "name");
    path.kind = static_cast<int32_t>(Int(p, "kind", 0));
    path.closed = Bool(p, "closed", false);
    path.precision = static_cast<uint32_t>(Int(p, "precision", 4));
    for (json_object* pt : Array(p, "points")) {
      PathPoint point;
      std::vector<json_object*> xys = AsArray(pt);
      // The third number is optional; without it the speed stays as PathPoint makes it.
      if (xys.size() < 2 || xys.size() > 3) Fail(pt, "a point is [x, y] or [x, y, speed]");
      point.x = static_cast<float>(AsReal(xys[0]));
      point.y = static_cast<float>(AsReal(xys[1]));
      if (xys.size() > 2) point.speed = static_cast<float>(AsReal(xys[2]));
      path.points.push_back(point);
    }
    g->paths.push_back(path);
  }
  for (json_object* t : Array(root, "timelines")) {
    TimeLine tl;
    tl.name = Str(t, "name");
    for (json_object* m : Array(t, "moments")) tl.moments.push_back({static_cast<int32_t>(Int(m, "time", 0)), Actions(m)});
    g->timeLines.push_back(tl);
  }
  for (json_object* s : Array(root, "sounds")) {
    Sound snd;
    snd.name = Str(s, "name");
    snd.kind = static_cast<uint32_t>(Int(s, "kind", 101));
    snd.volume = static_cast<float>(Real(s, "volume", 1));
    snd.pan = static_cast<float>(Real(s, "pan", 0));
    snd.preload = Bool(s, "preload", true);
    std::string file = Str(s, "file");
    if (!file.empty()) {
      // Only the last part of the path is kept: "sfx/hit.wav" gives the name "hit.wav" and the
      // extension ".wav", dot included. A name without a dot gets an empty extension.
      size_t slash = file.find_last_of('/');
      snd.fileName = slash == std::string::npos ? file : file.substr(slash + 1);
      size_t dot = snd.fileName.find_last_of('.');
      snd.extension = dot == std::string::npos ? std::string() : snd.fileName.substr(dot);
      if (W().media) {
        // The index is taken before the push, so it is the place the bytes are about to fill. With
        // media off the names above are still set, and no audio is attached.
        snd.audio = static_cast<int32_t>(g->audio.size());
        g->audio.push_back(ReadFile(Get(s, "file"), file));
      }
    }
    g->sounds.push_back(snd);
  }
  for (json_object* f : Array(root, "fonts")) {
    Font font;
    font.name = Str(f, "name");
    if (Get(f, "face") != nullptr) font.faceName = Str(f, "face");
    font.size = static_cast<uint32_t>(Int(f, "size", 12));
    font.bold = Bool(f, "bold", false);
    font.italic = Bool(f, "italic", false);
    font.firstWord = static_cast<uint32_t>(Int(f, "first", 32));
    font.last = static_cast<uint32_t>(Int(f, "last", 127));
    // The glyphs are drawn now from the font file, onto a page of their own: their boxes lie in
    // the whole picture, which trimming would cut.
    json_object* file = Get(f, "file");
    if (file == nullptr) Fail(f, "names no font file (\"file\": a TrueType or OpenType file to draw its glyphs from)");
    // Read outside the media test, so a "file" that is not a string is refused in both modes.
    const std::string fileName = AsStr(file);
    if (W().media) {
      RasterisedFont drawn;
      std::string why;
      // firstWord is stored whole, but only its low 16 bits say where drawing starts: 65568 is
      // stored as given and starts at character 32.
      if (!RasteriseFont(ReadFile(file, fileName), font.size, font.firstWord & 0xFFFF, font.last, &drawn, &why))
        Fail(file, "\"" + fileName + "\" " + why);
      // A "face" given in the manifest wins; the family name from the font file only fills the
      // gap.
      if (!font.faceName) font.faceName = drawn.family;
      font.glyphs = std::move(drawn.glyphs);
      // Appends to the same page and entry lists that ReadSprites has already filled, so the
      // earlier indices stay valid.
      std::vector<int32_t> entry = PackImages({drawn.picture}, pageSize, g, &why, false);
      if (!why.empty()) Fail(file, "\"" + fileName + "\": " + why);
      font.texturePageEntry = entry.at(0);
    }
    g->fonts.push_back(font);
  }
  for (json_object* s : Array(root, "shaders")) {
    Shader sh;
    sh.name = Str(s, "name");
    sh.type = static_cast<uint32_t>(Int(s, "type", 1));
    // Source slots by role, in the record's order.
    static const char* const kSlots[8] = {"glsl_es_vertex", "glsl_es_fragment", "glsl_vertex", "glsl_fragment",
                                          "hlsl_vertex",    "hlsl_fragment",    "hlsl11_vertex", "hlsl11_fragment"};
    // Only slots whose keys are present are assigned; the others stay as Shader makes them.
    for (size_t k = 0; k < 8; ++k)
      if (Get(s, kSlots[k]) != nullptr) sh.sources[k] = Str(s, kSlots[k]);
    for (json_object* a : Array(s, "attributes")) sh.attributes.push_back(AsStr(a));
    g->shaders.push_back(sh);
  }
}

}  // namespace

// A manifest is a regular file of at most this many bytes (read before parsing, so /dev/zero or a
// FIFO named as the manifest cannot hold the reader).
constexpr std::uintmax_t kMaxManifestBytes = 16u << 20;

bool ReadManifestText(const std::string& path, std::string* text, std::string* error) {
  namespace fs = std::filesystem;
  // The error_code overloads keep the file system calls from throwing: this function reports
  // failure through its result and `error`, and it runs outside the try block of ParseManifest.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    *error = path + ": not a regular file";
    return false;
  }
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxManifestBytes) {
    *error = path + ": larger than " + std::to_string(kMaxManifestBytes) + " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  // Catches a file that could not be opened, and one that grew past the limit after its size was
  // taken.
  if (!in || text->size() > kMaxManifestBytes) {
    *error = path + ": cannot be read";
    return false;
  }
  return true;
}

// `out` is assigned only when the reading and all checks have succeeded; on failure it keeps what
// it held and `error` is set. An empty `folder` means that no files can be read.
bool ParseManifest(const std::string& text, const std::string& folder, Media media, GameData* out, std::string* error) {
  if (text.size() > kMaxManifestBytes) {
    *error = "larger than " + std::to_string(kMaxManifestBytes) + " bytes";
    return false;
  }
  json_tokener* tok = json_tokener_new();
  // The size limit above also makes the cast to int exact. The length passed leaves out the
  // terminator, so a text cut short ends in json_tokener_continue and gets its own message below.
  json_object* root = json_tokener_parse_ex(tok, text.c_str(), static_cast<int>(text.size()));
  json_tokener_error jerr = json_tokener_get_error(tok);
  // Copied out now, because the tokener is freed before the error message is built.
  int stopped = tok->char_offset;
  // json-c stops after the first complete value and calls that a success, so "{} x" would pass
  // without this look at what follows.
  if (root != nullptr && jerr == json_tokener_success && tok->char_offset < static_cast<int>(text.size())) {
    // Something other than white space after the one value.
    const size_t extra = text.find_first_not_of(" \t\r\n", static_cast<size_t>(tok->char_offset));
    if (extra != std::string::npos) {
      stopped = static_cast<int>(extra);
      // Dropping the tree leads into the error branch below with jerr still at success, which is
      // how that branch recognises extra text.
      json_object_put(root);
      root = nullptr;
    }
  }
  json_tokener_free(tok);
  if (root == nullptr || jerr != json_tokener_success) {
    if (root != nullptr) json_object_put(root);
    // Where the reader stopped: the offending character, or the end of a text cut short.
    const std::string why = jerr == json_tokener_continue ? std::string("the text ends inside a value")
                            : jerr == json_tokener_success ? std::string("more text after the manifest's object")
                                                           : json_tokener_error_desc(jerr);
    *error = "not readable JSON at " + LineAndColumn(text, static_cast<size_t>(std::max(0, stopped))) + ": " + why;
    return false;
  }
  std::error_code ec;
  W().paths.clear();
  W().asked.clear();
  W().references.clear();
  // Resolved in the same way as the files in Inside, so that the two paths can be compared
  // component by component.
  W().folder = folder.empty() ? std::filesystem::path() : std::filesystem::weakly_canonical(folder, ec);
  W().media = media == Media::Read;
  bool ok = true;
  try {
    if (!json_object_is_type(root, json_type_object)) throw Bad("(manifest): must be an object");
    // Filled locally and moved out at the end, so a manifest that fails halfway leaves nothing
    // half-read in `out`.
    GameData g;
    if (json_object* h = Get(root, "header")) ReadHeader(h, &g.header);
    // A manifest's game plays its sounds through the audio system unless it asks otherwise: the
    // guide's calls are audio_* calls.
    g.options->words[2] = 1;
    if (json_object* o = Get(root, "options")) ReadOptions(o, &*g.options);
    ReadSprites(root, Num<int32_t>(root, "texture_page_size", 2048), Bool(root, "trim_images", true), &g);
    ReadObjects(root, &g);
    ReadRooms(root, &g);
    ReadRest(root, Num<int32_t>(root, "texture_page_size", 2048), &g);
    // Placed after the last reader, when all expected keys have been asked for, and before the
    // index checks, so a misspelt key is reported ahead of a bad index.
    RefuseUnknownKeys(root);
    // The values are assigned by position and must follow the order in which Lengths declares its
    // members.
    W().lengths = {g.sprites.size(), g.backgrounds.size(), g.objects.size(), g.rooms.size(), g.code.size()};
    for (const auto& check : W().references) check();
    *out = std::move(g);
  } catch (const std::exception& e) {
    *error = e.what();
    ok = false;
  }
  // Emptied before the tree is released, since the keys and the queued checks hold pointers into
  // it. Both success and failure pass through here.
  W().paths.clear();
  W().asked.clear();
  W().references.clear();
  json_object_put(root);
  return ok;
}

bool LoadManifest(const std::string& path, GameData* out, std::string* error) {
  std::string text;
  if (!ReadManifestText(path, &text, error)) return false;
  std::error_code ec;
  // Made absolute first, so that a bare "game.json" yields the current directory and not an empty
  // folder, which ParseManifest would take to mean that there is none.
  std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  // Errors from parsing name places inside the manifest, so the file's path is put in front of
  // them below. Errors from ReadManifestText already start with it.
  if (ParseManifest(text, folder.string(), Media::Read, out, error)) return true;
  *error = path + ": " + *error;
  return false;
}

}  // namespace qvpack
