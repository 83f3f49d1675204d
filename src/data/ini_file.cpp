// INI parsing, editing and saving.
#include "data/ini_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "data/file_sandbox.h"

namespace {

char* Dup(const char* s, size_t n) {
  char* out = static_cast<char*>(QV_ALLOC(n + 1));
  if (out != nullptr && n > 0) std::memcpy(out, s, n);
  return out;
}

// A null text becomes an allocated empty string, so a null value given to WriteString is stored as
// "".
char* Dup(const char* s) { return Dup(s != nullptr ? s : "", s != nullptr ? std::strlen(s) : 0); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsComment(char c) { return c == '#' || c == ';'; }

// Frees the whole chain from k onwards. To free one key, first unlink it and clear its next
// pointer, as DeleteKey does.
void FreeKeys(IniKey* k) {
  while (k != nullptr) {
    IniKey* next = k->next;
    QV_FREE(k->key);
    QV_FREE(k->value);
    QV_FREE(k);
    k = next;
  }
}

}  // namespace

IniFile::IniFile(const char* fileName, bool load) {
  fileName_ = fileName != nullptr ? Dup(fileName) : nullptr;
  // Logging has to come before Parse, which frees text_ when it is done.
  if (load && LoadText() && Core_GeneralLog() != nullptr)
    Core_GeneralLog()->Output("%s file contents: %s\n", fileName_, text_);
  Parse();
}

IniFile::~IniFile() {
  FreeAll();
  QV_FREE(fileName_);
}

// Leaves fileName_ alone; the destructor and InitEmpty free that themselves.
void IniFile::FreeAll() {
  for (IniSection* s = sections_; s != nullptr;) {
    IniSection* next = s->next;
    FreeKeys(s->keys);
    QV_FREE(s->name);
    QV_FREE(s);
    s = next;
  }
  sections_ = nullptr;
  QV_FREE(text_);
  text_ = nullptr;
  textSize_ = 0;
}

void IniFile::InitEmpty() {
  FreeAll();
  QV_FREE(fileName_);
  fileName_ = nullptr;
  dirty_ = false;
}

// Because Dup turns null into an empty text, text_ is set even for a null argument, and Parse does
// not fall back to reading the file.
void IniFile::LoadFromString(const char* text) {
  QV_FREE(text_);
  textSize_ = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
  text_ = Dup(text);
  Parse();
}

// The text, with a terminating zero so that it can be logged.
bool IniFile::LoadText() {
  if (fileName_ == nullptr) return false;
  int32_t size = 0;
  // A file in the save area hides the bundled one of the same name. If it exists but can't be
  // read, the bundled file is not tried.
  uint8_t* data = LoadSave_SaveFileExists(fileName_) ? LoadSave_ReadSaveFile(fileName_, &size)
                                                      : LoadSave_ReadBundleFile(fileName_, &size);
  if (data == nullptr) return false;
  QV_FREE(text_);
  text_ = Dup(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  textSize_ = size;
  QV_FREE(data);
  return text_ != nullptr;
}

// Passes white space and comments, counting line ends (CR LF, LF or a lone CR each count once).
void IniFile::SkipSpaceAndComments() {
  while (!AtEnd()) {
    char c = At(position_);
    if (c == '\n') {
      ++line_;
      ++position_;
    } else if (c == '\r') {
      // The CR of a CR LF pair is passed uncounted, and the LF on the next round adds the one
      // line.
      if (position_ + 1 >= textSize_ || At(position_ + 1) != '\n') ++line_;
      ++position_;
    } else if (IsSpace(c)) {
      ++position_;
    } else if (IsComment(c)) {
      while (!AtEnd() && At(position_) != '\r' && At(position_) != '\n') ++position_;
    } else {
      return;
    }
  }
}

// Skips whatever stands before the next '[', so keys ahead of the first section are dropped. The
// new section goes to the head of sections_, where Parse picks it up as the current one.
bool IniFile::ParseSection() {
  SkipSpaceAndComments();
  while (!AtEnd() && At(position_) != '[') ++position_;
  if (AtEnd()) return false;
  int32_t start = position_ + 1;
  int32_t end = start;
  while (end < textSize_ && At(end) != ']') ++end;
  // A header without its ']' moves the position to the end of the text, which also ends the loop
  // in Parse.
  if (end >= textSize_) {
    position_ = textSize_;
    return false;
  }
  auto* s = static_cast<IniSection*>(QV_ALLOC(sizeof(IniSection)));
  s->name = Dup(text_ + start, static_cast<size_t>(end - start));
  s->keys = nullptr;
  s->next = sections_;
  sections_ = s;
  position_ = end + 1;
  return true;
}

// Null does not always mean the end. The call has then reached the end, stopped at a '[' or moved
// past an '=', so Parse can call again without getting stuck.
IniKey* IniFile::ParseKeyValue() {
  SkipSpaceAndComments();
  if (AtEnd() || At(position_) == '[') return nullptr;
  int32_t start = position_;
  int32_t eq = start;
  while (eq < textSize_ && At(eq) != '=') {
    // Line ends passed on the way to the '=' are counted too, so that line_ is right for the
    // comparison made after it.
    if (At(eq) == '\n' || (At(eq) == '\r' && (eq + 1 >= textSize_ || At(eq + 1) != '\n'))) ++line_;
    ++eq;
  }
  if (eq >= textSize_) {
    position_ = textSize_;
    return nullptr;
  }
  int32_t keyEnd = eq;
  while (keyEnd > start && (IsSpace(At(keyEnd - 1)) || IsComment(At(keyEnd - 1)))) --keyEnd;
  int32_t lineAtEquals = line_;
  position_ = eq + 1;
  SkipSpaceAndComments();
  // For "a=" followed by "b=2" on the next line, line_ goes from 0 to 1 while white space is
  // skipped. No key a is made, and position_ rests on b, where the next call reads b=2.
  if (line_ != lineAtEquals) return nullptr;  // the value would begin on a later line

  // At the very end of the text the value is empty, as it is before a line end.
  char quote = AtEnd() ? '\0' : At(position_);
  bool quoted = quote == '"' || quote == '\'';
  int32_t vStart = quoted ? position_ + 1 : position_;
  int32_t vEnd = vStart;
  while (vEnd < textSize_) {
    char c = At(vEnd);
    if (c == '\r' || c == '\n') break;
    // A quoted value ends at the same kind of quote and may hold '#' and ';'. An unquoted one ends
    // at a comment: "12 ;x" gives "12" once the trailing blank is trimmed.
    if (quoted ? c == quote : IsComment(c)) break;
    ++vEnd;
  }
  // Noted before the trim below moves vEnd. After a closing quote the rest of the line is thrown
  // away; an unclosed value runs to the line end and loses its opening quote.
  bool closed = quoted && vEnd < textSize_ && At(vEnd) == quote;
  position_ = vEnd;
  while (vEnd > vStart && (At(vEnd - 1) == ' ' || At(vEnd - 1) == '\t')) --vEnd;
  if (closed) {
    while (!AtEnd() && At(position_) != '\r' && At(position_) != '\n') ++position_;
  }
  auto* k = static_cast<IniKey*>(QV_ALLOC(sizeof(IniKey)));
  k->key = Dup(text_ + start, static_cast<size_t>(keyEnd - start));
  k->value = Dup(text_ + vStart, static_cast<size_t>(vEnd - vStart));
  k->next = nullptr;
  return k;
}

bool IniFile::Parse() {
  if (text_ == nullptr && !LoadText()) return false;
  position_ = 0;
  line_ = 0;
  // Steps over a UTF-8 byte-order mark at the start of the text.
  if (textSize_ > 2 && static_cast<uint8_t>(text_[0]) == 0xEF && static_cast<uint8_t>(text_[1]) == 0xBB &&
      static_cast<uint8_t>(text_[2]) == 0xBF)
    position_ = 3;
  if (ParseSection()) {
    IniSection* current = sections_;
    while (!AtEnd()) {
      IniKey* k = ParseKeyValue();
      if (k != nullptr) {
        // Putting each key in front is what makes a repeated key resolve to its last value, since
        // FindKey stops at the first match.
        k->next = current->keys;
        current->keys = k;
      } else if (!AtEnd() && At(position_) == '[') {
        if (!ParseSection()) break;
        current = sections_;
      }
    }
  }
  // The raw text is not needed after parsing. With text_ null again, a later Parse reads the file
  // anew.
  QV_FREE(text_);
  text_ = nullptr;
  textSize_ = 0;
  return true;
}

IniSection* IniFile::FindSection(const char* name) const {
  if (name == nullptr) return nullptr;
  for (IniSection* s = sections_; s != nullptr; s = s->next)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) const {
  IniSection* s = FindSection(section);
  if (s == nullptr || key == nullptr) return nullptr;
  for (IniKey* k = s->keys; k != nullptr; k = k->next)
    if (std::strcmp(k->key, key) == 0) return k;
  return nullptr;
}

// The result is the stored string itself, not a copy. It is valid until that key is written or
// deleted or the object is emptied; def is returned as given.
const char* IniFile::ReadString(const char* section, const char* key, const char* def) const {
  IniKey* k = FindKey(section, key);
  return k != nullptr ? k->value : def;
}

// The default covers a missing key, not a bad number: "12abc" reads as 12 and "abc" as 0.
int32_t IniFile::ReadInt(const char* section, const char* key, int32_t def) const {
  IniKey* k = FindKey(section, key);
  return k != nullptr ? std::atoi(k->value) : def;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value) {
  // Set before the flush command is looked at, so that Save writes the file even if nothing else
  // has changed.
  dirty_ = true;
  if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
    // The SYSTEM_COMMAND section is a command channel and is not stored. Save returns a new block
    // that nobody needs here, so it is freed at once.
    if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
        std::strcmp(value, "NOW") == 0)
      QV_FREE(Save());
    return true;
  }
  if (section == nullptr || key == nullptr) return false;
  IniKey* k = FindKey(section, key);
  if (k == nullptr) {
    IniSection* s = FindSection(section);
    if (s == nullptr) {
      s = static_cast<IniSection*>(QV_ALLOC(sizeof(IniSection)));
      s->name = Dup(section);
      s->keys = nullptr;
      s->next = sections_;
      sections_ = s;
    }
    k = static_cast<IniKey*>(QV_ALLOC(sizeof(IniKey)));
    k->key = Dup(key);
    // Null lets new and existing keys share the replacement code below.
    k->value = nullptr;
    k->next = s->keys;
    s->keys = k;
  }
  QV_FREE(k->value);
  k->value = Dup(value);
  return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
  IniSection* s = FindSection(section);
  if (s == nullptr || key == nullptr) return false;
  // link points at the pointer that leads to the key, so the head of the list needs no special
  // case. Only the newest match goes: after "a=1" and "a=2", deleting a makes the older 1 visible.
  for (IniKey** link = &s->keys; *link != nullptr; link = &(*link)->next) {
    if (std::strcmp((*link)->key, key) == 0) {
      IniKey* k = *link;
      *link = k->next;
      k->next = nullptr;
      FreeKeys(k);
      dirty_ = true;
      return true;
    }
  }
  return false;
}

bool IniFile::DeleteSection(const char* section) {
  if (section == nullptr) return false;
  for (IniSection** link = &sections_; *link != nullptr; link = &(*link)->next) {
    if (std::strcmp((*link)->name, section) == 0) {
      IniSection* s = *link;
      *link = s->next;
      // The keys and the name belong to the section, so they are freed before it.
      FreeKeys(s->keys);
      QV_FREE(s->name);
      QV_FREE(s);
      dirty_ = true;
      return true;
    }
  }
  return false;
}

// Sections and keys come out in list order, newest first.
char* IniFile::Save() {
  std::string text;
  for (IniSection* s = sections_; s != nullptr; s = s->next) {
    text += "[";
    text += s->name;
    text += "]\r\n";
    for (IniKey* k = s->keys; k != nullptr; k = k->next) {
      text += k->key;
      text += "=";
      text += k->value != nullptr ? k->value : "";
      text += "\r\n";
    }
  }
  // A write that fails keeps the document dirty, so the next save tries again.
  if (dirty_ && fileName_ != nullptr &&
      !LoadSave_WriteFile(fileName_, text.data(), static_cast<int32_t>(text.size()))) {
    if (Core_ErrorLog() != nullptr) Core_ErrorLog()->Output("Unable to save the INI file %s\n", fileName_);
  } else {
    // Also reached when the object was clean or has no file name; nothing is written then, and the
    // flag is still cleared.
    dirty_ = false;
  }
  return Dup(text.data(), text.size());
}
