/*
 * Plays a text script of key presses, mouse actions, waits and screenshots into the running game,
 * in builds with the test seams on. Loading turns the lines into a flat list of steps and refuses
 * the whole script at the first bad line, so playing does not meet a half-read one. Each frame
 * plays steps in order until one is not yet done, and asks that one again in the next frame. Input
 * enters through the window's messages and key injection, while waits read the live rooms, globals
 * and instances. The steps, the position and the frame countdown live in the world's
 * InputScriptState, which a load resets before anything else.
 */
#include "world/input_script.h"

#ifdef QV_TEST_SEAMS

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/script_value.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "platform/file_system.h"
#include "platform/test_seams.h"
#include "platform/window_events.h"
#include "script/compiled_code.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_state.h"
#include "world/world_state.h"

using namespace platform;
using Step = InputScriptStep;

namespace {

// 1048576 bytes. The error text in InputScript_Load spells the limit out as 1 MiB and has to
// change with it.
constexpr size_t kMaxScriptBytes = 1 << 20;
// Repeated as plain text in the usage message of "wait frames". It fits an int32_t, which Play
// relies on when it turns the step's number back into a frame count.
constexpr int32_t kMaxWaitFrames = 100000000;
// Mouse buttons have Windows virtual-key codes too, which lets a click use the same KeyDown and
// KeyUp steps as a key; PostKey tells them apart again.
constexpr int32_t VK_LBUTTON = 1, VK_RBUTTON = 2, VK_MBUTTON = 4;

// ParseKey lower-cases the script's word before comparing, so a name in the table has to be in
// lower case to be found.
struct KeyName {
  const char* name;
  int32_t key;
  int64_t param;  // lParam of its messages: the scan code of left Shift, the extended bit of right keys
};

// Names of the keys a script may press, besides single letters and digits and "vk:N".
const KeyName kKeyNames[] = {
    {"space", VK_SPACE, 0},       {"enter", VK_RETURN, 0},      {"escape", VK_ESCAPE, 0},
    {"tab", VK_TAB, 0},           {"backspace", VK_BACK, 0},    {"shift", VK_SHIFT, int64_t{SCAN_LSHIFT} << 16},
    {"rshift", VK_SHIFT, int64_t{SCAN_RSHIFT} << 16},           {"ctrl", VK_CONTROL, 0},
    {"rctrl", VK_CONTROL, KEY_EXTENDED_BIT},                    {"alt", VK_MENU, 0},
    {"ralt", VK_MENU, KEY_EXTENDED_BIT},                        {"left", VK_LEFT, 0},
    {"right", VK_RIGHT, 0},       {"up", VK_UP, 0},             {"down", VK_DOWN, 0},
    {"mouse-left", VK_LBUTTON, 0}, {"mouse-right", VK_RBUTTON, 0}, {"mouse-middle", VK_MBUTTON, 0},
};

struct CompareName {
  const char* text;
  Step::Compare compare;
};
// An operator is matched as a whole word, so it needs blanks around it: "score>=3" stays one word
// and the line is refused for its word count.
const CompareName kCompares[] = {{"==", Step::Compare::Eq}, {"!=", Step::Compare::Ne}, {"<", Step::Compare::Lt},
                                 {"<=", Step::Compare::Le}, {">", Step::Compare::Gt},  {">=", Step::Compare::Ge}};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits a line into words; a word in double quotes keeps its blanks (backslash escapes the next
// character) and comes back with its quotes, so that text and numbers stay apart. A word that
// begins with '#' starts a comment (OBJECT#N is one word). False for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // A carriage return counts as a blank, since getline leaves one at the end of each line of a
    // file with Windows line ends.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      // The quotes stay on the word so that ParseLine can tell the text "5" from the number 5.
      // Users of a quoted word cut off its first and last character.
      std::string w = "\"";
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // Steps over the backslash and takes the next character as it is, so an escaped quote does
        // not end the word.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        w += line[i];
      }
      if (i >= line.size()) return false;
      ++i;
      words->push_back(w + "\"");
    } else {
      // A plain word ends at a blank or a quote, but not at '#', so obj_door#2 stays whole.
      size_t end = line.find_first_of(" \t\r\"", i);
      if (end == std::string::npos) end = line.size();
      words->push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

// Takes a decimal whole number that fills the word and lies in min..max. On failure *out is left
// alone.
bool ParseWhole(const std::string& word, int32_t min, int32_t max, int32_t* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  // errno catches numbers too large for long long, and the end test refuses trailing characters as
  // in "12a" as well as words with no digits at all.
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool ParseNumber(const std::string& word, double* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  // strtod also reads "inf" and "nan" and turns overflow into infinity; isfinite refuses these.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// OBJECT, or OBJECT#N: the object's instance N (0 the first made).
bool ParseInstance(const std::string& word, Step* s) {
  const size_t hash = word.find('#');
  // Without a '#', find gives npos and substr takes the whole word. "obj_door#2" gives the object
  // obj_door and instance 2.
  s->object = word.substr(0, hash);
  if (s->object.empty()) return false;
  return hash == std::string::npos || ParseWhole(word.substr(hash + 1), 0, 1000000, &s->instance);
}

// NAME, NAME[J] (row 0) or NAME[I,J].
bool ParseVariable(const std::string& word, Step* s) {
  const size_t open = word.find('[');
  s->name = word.substr(0, open);
  if (s->name.empty() || s->name[0] == '"') return false;
  // Without brackets the column keeps the value the step started with; Element takes a negative
  // column to mean the whole variable.
  if (open == std::string::npos) return true;
  if (word.back() != ']') return false;
  // For grid[2,5] inside is "2,5", giving row 2 and column 5; list[3] has no comma and gives row
  // 0, column 3. The check for a closing bracket above keeps the length from going below zero.
  const std::string inside = word.substr(open + 1, word.size() - open - 2);
  const size_t comma = inside.find(',');
  s->row = 0;
  if (comma != std::string::npos && !ParseWhole(inside.substr(0, comma), 0, ARRAY_ROW_STRIDE - 1, &s->row))
    return false;
  return ParseWhole(comma == std::string::npos ? inside : inside.substr(comma + 1), 0, ARRAY_ROW_STRIDE - 1,
                    &s->column);
}

// Tries single characters, then the name table, then f1..f12, then vk:N. Names of mouse buttons
// are in the table as well, so "press mouse-left" works without a move.
bool ParseKey(const std::string& word, Step* s) {
  const std::string w = Lower(word);
  if (w.size() == 1 && (std::isalpha(static_cast<unsigned char>(w[0])) || std::isdigit(static_cast<unsigned char>(w[0])))) {
    s->key = std::toupper(static_cast<unsigned char>(w[0]));  // letters and digits are their own codes
    return true;
  }
  for (const KeyName& k : kKeyNames) {
    if (w == k.name) {
      s->key = k.key;
      s->keyParam = k.param;
      return true;
    }
  }
  // The lone letter f was already taken above as a letter key. f5 gives VK_F1 + 4, while f13 fails
  // the range and falls through to the vk: test, which refuses it.
  if (w.size() >= 2 && w[0] == 'f') {
    int32_t n = 0;
    if (ParseWhole(w.substr(1), 1, 12, &n)) {
      s->key = VK_F1 + n - 1;
      return true;
    }
  }
  return w.rfind("vk:", 0) == 0 && ParseWhole(w.substr(3), 1, 255, &s->key);
}

// The prefix keeps button names apart from key names: "left" becomes "mouse-left" and not the left
// arrow.
bool ParseButton(const std::string& word, Step* s) {
  return ParseKey("mouse-" + Lower(word), s);
}

// One line's words into steps (a click is three steps and a wait); the reason when it is bad.
std::string ParseLine(const std::vector<std::string>& w, Step base, std::vector<Step>* out,
                      const InputScriptNames& checks) {
  // w must hold at least one word; InputScript_Parse skips lines without any. An empty return
  // value means success.
  const std::string verb = Lower(w[0]);
  const size_t n = w.size();
  Step s = base;
  if (verb == "wait") {
    const std::string what = n > 1 ? Lower(w[1]) : "";
    if (what == "room") {
      if (n != 3) return "expected: wait room NAME";
      s.kind = Step::Kind::WaitRoom;
      s.name = w[2];
      // The name checks are optional: when the callback is not set, the script is accepted without
      // asking whether the room exists.
      if (checks.roomExists && !checks.roomExists(s.name.c_str())) return "the game has no room called " + s.name;
    } else if (what == "global" || what == "instance") {
      const bool global = what == "global";
      // The object takes one word more, so the variable is word 2 in "wait global NAME OP VALUE"
      // (5 words) and word 3 in the instance form (6 words).
      const size_t at = global ? 2 : 3;  // the variable's word
      if (n != at + 3) return global ? "expected: wait global NAME OP VALUE" : "expected: wait instance OBJECT NAME OP VALUE";
      s.kind = global ? Step::Kind::WaitGlobal : Step::Kind::WaitInstance;
      if (!global && !ParseInstance(w[2], &s)) return "expected an object OBJECT or OBJECT#N, not " + w[2];
      if (!global && checks.objectExists && !checks.objectExists(s.object.c_str()))
        return "the game has no object called " + s.object;
      if (!ParseVariable(w[at], &s)) return "expected a variable NAME, NAME[J] or NAME[I,J], not " + w[at];
      bool known = false;
      for (const CompareName& c : kCompares)
        if (w[at + 1] == c.text) s.compare = c.compare, known = true;
      if (!known) return "unknown comparison " + w[at + 1] + " (== != < <= > >=)";
      const std::string& value = w[at + 2];
      // The quotes alone decide the kind: "5" is compared as text, 5 as a number.
      if (value.size() >= 2 && value[0] == '"') {
        s.valueIsText = true;
        s.value = value.substr(1, value.size() - 2);
      } else if (!ParseNumber(value, &s.number)) {
        return "the value " + value + " is neither a number nor a quoted text";
      }
    } else if (what == "file") {
      if (n != 3) return "expected: wait file PATH";
      s.kind = Step::Kind::WaitFile;
      // Quotes allow a path with blanks. A word that starts with a quote also ends with one, as
      // SplitWords refuses unclosed ones, so the length here is at least 2.
      s.name = w[2][0] == '"' ? w[2].substr(1, w[2].size() - 2) : w[2];
    } else if (what == "frames") {
      int32_t frames = 0;
      if (n != 3 || !ParseWhole(w[2], 0, kMaxWaitFrames, &frames)) return "expected: wait frames N (0 to 100000000)";
      s.kind = Step::Kind::WaitFrames;
      s.number = frames;
    } else {
      return "expected: wait room, wait global, wait instance, wait file or wait frames";
    }
    out->push_back(s);
  } else if (verb == "press" || verb == "release") {
    if (n != 2 || !ParseKey(w[1], &s)) return "expected: " + verb + " KEY (a letter, a digit, a key name or vk:N)";
    s.kind = verb == "press" ? Step::Kind::KeyDown : Step::Kind::KeyUp;
    out->push_back(s);
  } else if (verb == "move" || verb == "click") {
    const bool click = verb == "click";
    // The limits are those of a signed 16-bit number, because a mouse message carries each
    // coordinate in 16 bits.
    if (n < 3 || n > (click ? 4u : 3u) || !ParseWhole(w[1], -32768, 32767, &s.x) ||
        !ParseWhole(w[2], -32768, 32767, &s.y))
      return click ? "expected: click X Y [left|right|middle]" : "expected: move X Y";
    s.kind = Step::Kind::Move;
    out->push_back(s);
    if (!click) return "";
    Step button = base;
    // Only a fourth word can fail here, since "left" is in the table, so w[3] exists when the
    // message is built. The Move already pushed does no harm: InputScript_Parse drops its list on
    // any error.
    if (!ParseButton(n == 4 ? w[3] : "left", &button)) return "unknown mouse button " + w[3];
    button.kind = Step::Kind::KeyDown;
    out->push_back(button);
    Step pause = base;
    pause.kind = Step::Kind::WaitFrames;
    pause.number = 1;  // pressed in one step, released in the next, as a hand would
    out->push_back(pause);
    button.kind = Step::Kind::KeyUp;
    out->push_back(button);
  } else if (verb == "wheel") {
    const std::string dir = n == 2 ? Lower(w[1]) : "";
    if (dir != "up" && dir != "down") return "expected: wheel up|down";
    s.kind = Step::Kind::Wheel;
    // A wheel step has no position, so x carries the direction: 1 for up, -1 for down.
    s.x = dir == "up" ? 1 : -1;
    out->push_back(s);
  } else if (verb == "screenshot") {
    if (n != 2) return "expected: screenshot FILE";
    s.kind = Step::Kind::Screenshot;
    s.name = w[1][0] == '"' ? w[1].substr(1, w[1].size() - 2) : w[1];
    out->push_back(s);
  } else if (verb == "quit") {
    if (n != 1) return "expected: quit";
    s.kind = Step::Kind::Quit;
    out->push_back(s);
  } else {
    return "unknown command " + w[0];
  }
  return "";
}

// ---- playing ----

InputScriptState& Script() { return World_State().inputScript; }

// Names are checked against the game's own tables while the script loads, so rooms and objects
// have to be in place before InputScript_Load runs.
const InputScriptNames kGameNames = {[](const char* name) { return Room_Find(name) >= 0; },
                                     [](const char* name) { return Object_Find(name) >= 0; }};

// Gives null for a name without a variable id, for a missing store and for a variable not in that
// store.
const ScriptValue* StoreValue(const CVariableList* store, const std::string& name) {
  const int32_t id = Code_Variable_FindUser(name.c_str());
  const VariableNode* node = id >= 0 && store ? store->Find(id) : nullptr;
  return node ? &node->value : nullptr;
}

// A game global by name: a named slot of compiled code, else the global variable store.
const ScriptValue* GlobalValue(const std::string& name) {
  // Searched by name on each call, so a waiting step finds the variable in the first frame in
  // which it exists.
  for (int32_t k = 0; k < Code_GlobalSlotCount(); ++k) {
    const char* slotName = Code_GlobalSlotName(k);
    if (slotName && name == slotName) return Code_GlobalSlot(k);
  }
  return StoreValue(Variable_GlobalStore(), name);
}

// Instance N of the object in the current room, counting in the order they were made (by id).
CInstance* NthInstance(const std::string& object, int32_t n) {
  const int32_t index = Object_Find(object.c_str());
  const CRoom* room = Room_Current();
  if (index < 0 || !room) return nullptr;
  // Collected afresh on each call, so no instance pointer is kept between frames. Only the exact
  // object counts, not objects derived from it. Once instance 0 is destroyed, the former instance
  // 1 answers to #0.
  std::vector<CInstance*> found;
  for (CInstance* i = room->active.first; i; i = i->next)
    if (i->object_index == index && !i->IsMarkedDestroyed()) found.push_back(i);
  // Checked before nth_element, which needs a position inside the list.
  if (n >= static_cast<int32_t>(found.size())) return nullptr;
  // Puts just the element at position n in its place by id, which is enough here and cheaper than
  // a full sort.
  std::nth_element(found.begin(), found.begin() + n, found.end(),
                   [](const CInstance* a, const CInstance* b) { return a->id < b->id; });
  return found[static_cast<size_t>(n)];
}

// The built-in variables a script may wait on.
struct BuiltinField {
  const char* name;
  double (*read)(const CInstance* i);
};
const BuiltinField kBuiltinFields[] = {
    {"x", [](const CInstance* i) { return double{i->x}; }},
    {"y", [](const CInstance* i) { return double{i->y}; }},
    {"image_index", [](const CInstance* i) { return double{i->image_index}; }},
    {"sprite_index", [](const CInstance* i) { return double(i->sprite_index); }},
};

// A variable of an instance: one of the built-ins above (copied into *scratch), a named slot of
// compiled code, or one of its own variables.
const ScriptValue* InstanceValue(const Step& s, ScriptValue* scratch) {
  // The order of the lookups decides when a name exists twice: a built-in field wins over a
  // compiled slot, and a slot over the variable list. The result may point into *scratch, so the
  // caller has to keep that alive while it uses the value.
  CInstance* i = NthInstance(s.object, s.instance);
  if (!i) return nullptr;
  for (const BuiltinField& f : kBuiltinFields) {
    if (s.name == f.name) {
      *scratch = ScriptValue_Real(f.read(i));
      return scratch;
    }
  }
  for (int32_t k = 0; k < i->value_slot_count; ++k) {
    const char* slotName = Code_InstanceSlotName(k);
    if (slotName && s.name == slotName) return &i->value_slots[k];
  }
  return StoreValue(i->variable_list, s.name);
}

// The element the step names, or the whole value; null when there is no such element.
const ScriptValue* Element(const ScriptValue* v, const Step& s) {
  if (!v || s.column < 0) return v;
  // Asking for an element of something that is not an array gives null, as does a row or column
  // past its end. For a[1,4] with a row 1 of length 3 the result is null, so only a != comparison
  // holds.
  if (ScriptValue_Kind(*v) != VALUE_ARRAY || !v->arr || s.row >= v->arr->rowCount) return nullptr;
  const ScriptArrayRow& row = v->arr->rows[s.row];
  return s.column < row.length ? &row.items[s.column] : nullptr;
}

template <typename T>
bool Compared(Step::Compare c, const T& a, const T& b) {
  switch (c) {
    case Step::Compare::Eq: return a == b;
    // Written as the negation of ==, so exactly one of the two holds even for a NaN, for which the
    // four ordering comparisons are false.
    case Step::Compare::Ne: return !(a == b);
    case Step::Compare::Lt: return a < b;
    case Step::Compare::Le: return a <= b;
    case Step::Compare::Gt: return a > b;
    case Step::Compare::Ge: return a >= b;
  }
  return false;
}

// A variable not yet made, or of the other kind than the value, never matches but for !=.
bool VariableHolds(const Step& s) {
  // Holds a built-in field's value while it is compared, since InstanceValue may return a pointer
  // to it.
  ScriptValue position{};
  const ScriptValue* v = Element(s.kind == Step::Kind::WaitGlobal ? GlobalValue(s.name) : InstanceValue(s, &position), s);
  if (!v) return s.compare == Step::Compare::Ne;
  const uint32_t kind = ScriptValue_Kind(*v);
  // Both sides are std::string, so the text itself is compared and not its address. Ordering goes
  // byte by byte, which puts "10" before "9".
  if (s.valueIsText && kind == VALUE_STRING) return Compared(s.compare, std::string(ScriptValue_Text(*v)), s.value);
  // Reals are compared exactly: a variable that reached 0.3 as 0.1 + 0.2 does not equal a 0.3 in
  // the script. Use < or > for values that are computed.
  if (!s.valueIsText && kind == VALUE_REAL) return Compared(s.compare, v->real, s.number);
  return s.compare == Step::Compare::Ne;
}

// Mouse buttons become mouse messages and other codes are injected as keys. The button messages
// carry no position; a click sends its position in the Move step before it.
void PostKey(const Step& s, bool down) {
  switch (s.key) {
    case VK_LBUTTON: Window_PostMessage(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, 0); return;
    case VK_RBUTTON: Window_PostMessage(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, 0); return;
    case VK_MBUTTON: Window_PostMessage(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0, 0); return;
    default: Window_InjectKey(s.key, down, s.keyParam);
  }
}

// The last frame shown, as a PNG file, through the runner's own screen_save.
void SaveScreen(const std::string& path) {
  int32_t id = -1;
  // The function is looked up by name on each call, and no picture is written if it is not
  // registered.
  if (!Code_Function_Lookup("screen_save", &id)) return;
  ScriptValue name = ScriptValue_String(path.c_str()), result{};
  ScriptValue* args[] = {&name};
  // Called without a self or other instance. Both values are freed here afterwards, the result
  // included.
  VM_CallBuiltin(id, nullptr, nullptr, &result, 1, args);
  ScriptValue_Free(&name);
  ScriptValue_Free(&result);
}

// True when the step is done and the next one may follow in this frame.
bool Play(Step& s) {
  InputScriptState& st = Script();
  switch (s.kind) {
    case Step::Kind::WaitRoom:
      // Room_Current is tested first, so the name is not looked up while no room is running.
      return Room_Current() && s.name == Room_Name(g_RunState.current_room_index);
    case Step::Kind::WaitGlobal:
    case Step::Kind::WaitInstance:
      return VariableHolds(s);
    case Step::Kind::WaitFile:
      // The reader is a temporary that closes at the end of the statement. The wait ends once the
      // file can be opened; its contents are not looked at.
      return platform::FileReader().Open(s.name.c_str());
    case Step::Kind::WaitFrames:
      // A negative count means no countdown is running. For N = 1 the first frame sets 1, lowers
      // it to 0 and stops; the next frame finds 0, puts back -1 for the next wait and goes on. N =
      // 0 passes in the same frame.
      if (st.framesLeft < 0) st.framesLeft = static_cast<int32_t>(s.number);
      if (st.framesLeft == 0) {
        st.framesLeft = -1;
        return true;
      }
      --st.framesLeft;
      return false;
    case Step::Kind::KeyDown: PostKey(s, true); return true;
    case Step::Kind::KeyUp: PostKey(s, false); return true;
    case Step::Kind::Move: Window_PostMessage(WM_MOUSEMOVE, 0, MakePointParam(s.x, s.y)); return true;
    case Step::Kind::Wheel: {
      // The wheel message carries its distance in the high word of wParam. Going through uint16_t
      // keeps the minus sign of a downward turn out of the bits above: -120 becomes 65416, and
      // only then is it shifted.
      const uint16_t delta = static_cast<uint16_t>(static_cast<int16_t>(s.x * WHEEL_DELTA));
      Window_PostMessage(WM_MOUSEWHEEL, uint64_t{delta} << 16, 0);
      return true;
    }
    case Step::Kind::Screenshot: SaveScreen(s.name); return true;
    // The close request is only posted, so steps after a quit can still play in this frame before
    // the game handles it.
    case Step::Kind::Quit: Window_PostMessage(WM_CLOSE, 0, 0); return true;
  }
  return true;
}

}  // namespace

bool InputScript_Parse(const std::string& text, std::vector<InputScriptStep>* steps, std::string* error,
                       const InputScriptNames& checks) {
  // Steps gather in a local list and move to *steps only after the last line has passed, so on
  // failure the caller's list stays as it was.
  std::vector<Step> out;
  std::istringstream in(text);
  std::string line;
  for (int32_t number = 1; std::getline(in, line); ++number) {
    std::vector<std::string> words;
    std::string why;
    // Refused because the number parsers work on C strings and stop at a NUL, which would hide
    // whatever follows it.
    if (line.find('\0') != std::string::npos) why = "a NUL byte";
    else if (!SplitWords(line, &words)) why = "a quote is not closed";
    // A line skipped here still counts, as the loop raises number on continue, so messages give
    // the line as an editor shows it. An error found above must not be skipped, even if the line
    // has no words.
    if (why.empty() && words.empty()) continue;
    Step base;
    base.line = number;
    base.text = line;
    if (why.empty()) why = ParseLine(words, base, &out, checks);
    if (!why.empty()) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  *steps = std::move(out);
  return true;
}

bool InputScript_Load() {
  // The state is reset before the path is looked at, so a missing or refused script leaves no
  // steps of an earlier one to play.
  Script() = InputScriptState{};
  const std::string& path = TestSeams_Get().inputScript;
  if (path.empty()) return true;
  platform::FileReader in;
  std::string text;
  const bool readable = in.Open(path.c_str());
  if (readable) {
    // one byte past the limit is enough to refuse a larger file
    text.resize(static_cast<size_t>(std::min<int64_t>(in.Size(), kMaxScriptBytes + 1)));
    // Cuts the text to the bytes really read, in case the read comes back short.
    text.resize(in.Read(text.data(), text.size()));
  }
  std::string error;
  if (!readable) error = "cannot be read";
  else if (text.size() > kMaxScriptBytes) error = "is larger than 1 MiB";
  else if (!InputScript_Parse(text, &Script().steps, &error, kGameNames)) Script().steps.clear();
  if (error.empty()) {
    // Reached only with a loaded script; with no script path or a bad script this call is not
    // made.
    Window_SetPointerScripted(true);  // the script's moves are the only pointer
    return true;
  }
  Core_ErrorLog()->Output("The input script %s %s\n", path.c_str(), error.c_str());
  return false;
}

void InputScript_Frame() {
  InputScriptState& st = Script();
  // Steps run on within one frame until one has to wait, so presses on neighbouring lines reach
  // the game together. A script that needs them in separate steps has to put a "wait frames"
  // between them.
  while (st.next < st.steps.size()) {
    Step& s = st.steps[st.next];
    // next is not raised here, so the same step is asked again in the next frame.
    if (!Play(s)) return;
    // Logged when the step is done, so a script that hangs is waiting on a line after the last one
    // logged. The four steps of a click share one line number and give a single entry.
    if (s.line != st.loggedLine) Core_GeneralLog()->Output("Input script line %d: %s\n", s.line, s.text.c_str());
    st.loggedLine = s.line;
    ++st.next;
  }
}

#endif  // QV_TEST_SEAMS
