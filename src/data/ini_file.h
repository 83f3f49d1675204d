// One INI text in memory: sections of key/value strings. Lists are newest first (a repeated
// section or key: the last one in the text wins), look-ups are exact and case-sensitive, and the
// saved text uses CR LF line ends.
#pragma once

#include <cstdint>

struct IniKey {
  IniKey* next;
  char* key;
  char* value;
};

struct IniSection {
  IniSection* next;
  IniKey* keys;
  char* name;
};

class IniFile {
 public:
  // Keeps the name; with `load` reads the file (save area first, then the game folder) and
  // parses it. A missing file leaves the object empty.
  IniFile(const char* fileName, bool load);
  IniFile() { InitEmpty(); }
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  void InitEmpty();
  void LoadFromString(const char* text);
  bool Parse();

  IniSection* FindSection(const char* name) const;
  IniKey* FindKey(const char* section, const char* key) const;
  const char* ReadString(const char* section, const char* key, const char* def) const;
  int32_t ReadInt(const char* section, const char* key, int32_t def) const;
  bool WriteString(const char* section, const char* key, const char* value);
  bool DeleteKey(const char* section, const char* key);
  bool DeleteSection(const char* section);
  // The whole text (new tracked block, caller frees); written into the save area when the
  // object is dirty and has a file name. Clears the dirty flag.
  char* Save();

  const char* FileName() const { return fileName_; }
  bool Dirty() const { return dirty_; }
  IniSection* Sections() const { return sections_; }

 private:
  void FreeAll();
  bool LoadText();
  void SkipSpaceAndComments();
  bool ParseSection();
  IniKey* ParseKeyValue();
  bool AtEnd() const { return position_ >= textSize_; }
  char At(int32_t i) const { return text_[i]; }

  char* fileName_ = nullptr;
  char* text_ = nullptr;
  int32_t textSize_ = 0;
  int32_t position_ = 0;
  int32_t line_ = 0;
  IniSection* sections_ = nullptr;
  bool dirty_ = false;
};
