// The registry built-ins (string values under names, kept in memory for the run of the process)
// and the INI built-ins (one open INI document at a time, saved into the save area when it is
// closed or another one opens).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "core/memory_manager.h"
#include "data/ini_file.h"
#include "lib/file_builtins.h"
#include "lib/file_builtins_common.h"

using namespace file_builtin;

namespace {

constexpr char kNoIniRead[] = "Trying to read from undefined INI file";
constexpr char kNoIniChange[] = "Trying to change undefined INI file";

// "%f" keeps six decimals, so 0.1234567 becomes "0.123457". The largest double needs 309 digits
// before the point, which with the decimals still fits the buffer.
std::string RealText(double x) {
  char text[512];
  std::snprintf(text, sizeof text, "%f", x);
  return text;
}

// ---- registry ----

RegistryEntry* FindEntry(const char* name) {
  // Names are compared without regard to case, so "Level" and "LEVEL" are one entry.
  for (RegistryEntry& e : File_State().registry)
    if (strcasecmp(e.name.c_str(), name) == 0) return &e;
  return nullptr;
}

void RegistryWrite(const char* name, const std::string& value) {
  // Replacing the value in place keeps names unique. The entry retains the spelling of its first
  // write.
  if (RegistryEntry* e = FindEntry(name)) {
    e->value = value;
    return;
  }
  File_State().registry.push_back({name, value});
}

FILE_ROUTINE(F_RegistryWriteString) {
  RegistryWrite(Text(argc, args, 0), Text(argc, args, 1));
  SetReal(result, 0);
}

FILE_ROUTINE(F_RegistryWriteReal) {
  RegistryWrite(Text(argc, args, 0), RealText(Real(argc, args, 1)));
  SetReal(result, 0);
}

FILE_ROUTINE(F_RegistryReadString) {
  RegistryEntry* e = FindEntry(Text(argc, args, 0));
  SetText(result, e != nullptr ? e->value : std::string());
}

FILE_ROUTINE(F_RegistryReadReal) {
  RegistryEntry* e = FindEntry(Text(argc, args, 0));
  // Values are stored as text and parsed here: "12abc" reads as 12, and text that does not begin
  // with a number reads as 0, the same as a missing entry.
  SetReal(result, e != nullptr ? std::atof(e->value.c_str()) : 0.0);
}

FILE_ROUTINE(F_RegistryExists) { SetReal(result, FindEntry(Text(argc, args, 0)) != nullptr); }

// The forms that name a root key, and the root itself, have nothing to reach here.
FILE_ROUTINE(F_RegistryNothing) { SetReal(result, 0); }
// Separate from F_RegistryNothing so that a script asking for a string gets an empty string rather
// than the number 0.
FILE_ROUTINE(F_RegistryReadStringExt) { SetText(result, ""); }

// ---- INI ----

IniFile*& OpenIni() { return File_State().ini; }

// The open INI document; null after reporting `message` when none is open.
IniFile* OpenIniOr(const char* message) {
  // Callers must test for null and return, since reporting the message does not by itself supply a
  // document.
  IniFile* ini = OpenIni();
  if (ini == nullptr) ReportError(message);
  return ini;
}

FILE_ROUTINE(F_IniOpenFromString) {
  // Closing first saves and frees the previous document, whose pointer would otherwise be
  // overwritten below.
  Ini_CloseOpen();
  auto* ini = new IniFile();
  ini->LoadFromString(Text(argc, args, 0));
  OpenIni() = ini;
  SetReal(result, 0);
}

FILE_ROUTINE(F_IniOpen) {
  SetReal(result, 0);
  // Checked before Ini_CloseOpen, so a call with bad arguments leaves the document already open
  // untouched.
  if (argc != 1 || !IsText(argc, args, 0)) {
    Error_ReportRuntime("invalid parameter", true);
    return;
  }
  Ini_CloseOpen();
  OpenIni() = new IniFile(Text(argc, args, 0), true);
}

// The script receives the saved document as text, or an empty string when none was open.
FILE_ROUTINE(F_IniClose) { SetText(result, Ini_CloseOpen()); }

FILE_ROUTINE(F_IniReadString) {
  // The result stays the number 0 when no document is open; wrong argument types give an empty
  // string instead.
  SetReal(result, 0);
  IniFile* ini = OpenIniOr(kNoIniRead);
  if (ini == nullptr) return;
  if (!IsText(argc, args, 0) || !IsText(argc, args, 1) || !IsText(argc, args, 2)) {
    ReportError("ini_read_string wrong type of arguments");
    SetText(result, "");
    return;
  }
  const char* value = ini->ReadString(Text(argc, args, 0), Text(argc, args, 1), Text(argc, args, 2));
  SetText(result, value != nullptr ? value : "");
}

FILE_ROUTINE(F_IniReadReal) {
  SetReal(result, 0);
  // Types are checked before the document here, the reverse of F_IniReadString, because the
  // default can be returned only once it is known to be a real.
  if (!IsText(argc, args, 0) || !IsText(argc, args, 1) || !IsReal(argc, args, 2)) {
    ReportError("ini_read_real wrong type of arguments");
    return;
  }
  double def = Real(argc, args, 2);
  IniFile* ini = OpenIniOr(kNoIniRead);
  if (ini == nullptr) {
    // Without an open document the error is reported and the script still gets its default.
    SetReal(result, def);
    return;
  }
  IniKey* key = ini->FindKey(Text(argc, args, 0), Text(argc, args, 1));
  // The default is only for a missing key. A key that exists without a value gives 0, and one
  // holding "12.5" gives 12.5.
  SetReal(result, key == nullptr ? def : key->value != nullptr ? std::atof(key->value) : 0.0);
}

FILE_ROUTINE(F_IniWriteString) {
  SetReal(result, 0);
  IniFile* ini = OpenIniOr(kNoIniRead);
  if (ini == nullptr) return;
  if (!IsText(argc, args, 0) || !IsText(argc, args, 1) || !IsText(argc, args, 2)) {
    ReportError("Wrong argument types for ini_write_string");
    return;
  }
  // Changes the open document; Ini_CloseOpen is what calls Save on it.
  ini->WriteString(Text(argc, args, 0), Text(argc, args, 1), Text(argc, args, 2));
}

FILE_ROUTINE(F_IniWriteReal) {
  SetReal(result, 0);
  IniFile* ini = OpenIniOr(kNoIniRead);
  if (ini == nullptr) return;
  if (!IsText(argc, args, 0) || !IsText(argc, args, 1) || !IsReal(argc, args, 2)) {
    ReportError("Wrong argument types for ini_write_real");
    return;
  }
  // Reals go in as six-decimal text, so ini_read_real may return a rounded number: 0.1234567 comes
  // back as 0.123457.
  ini->WriteString(Text(argc, args, 0), Text(argc, args, 1), RealText(Real(argc, args, 2)).c_str());
}

FILE_ROUTINE(F_IniKeyExists) {
  SetReal(result, 0);
  IniFile* ini = OpenIniOr(kNoIniRead);
  if (ini == nullptr) return;
  // A key counts as existing even when it has no value, since only the lookup is tested.
  SetReal(result, ini->FindKey(Text(argc, args, 0), Text(argc, args, 1)) != nullptr);
}

FILE_ROUTINE(F_IniSectionExists) {
  SetReal(result, 0);
  IniFile* ini = OpenIniOr(kNoIniRead);
  if (ini == nullptr) return;
  SetReal(result, ini->FindSection(Text(argc, args, 0)) != nullptr);
}

FILE_ROUTINE(F_IniKeyDelete) {
  // The result is 0 whether or not the key was there, so a script has to ask ini_key_exists to
  // know.
  SetReal(result, 0);
  IniFile* ini = OpenIniOr(kNoIniChange);
  if (ini == nullptr) return;
  ini->DeleteKey(Text(argc, args, 0), Text(argc, args, 1));
}

FILE_ROUTINE(F_IniSectionDelete) {
  SetReal(result, 0);
  IniFile* ini = OpenIniOr(kNoIniChange);
  if (ini == nullptr) return;
  ini->DeleteSection(Text(argc, args, 0));
}

}  // namespace

// Does nothing and returns an empty string when no document is open, so the open routines can call
// it unconditionally.
std::string Ini_CloseOpen() {
  // A reference to the shared pointer, so setting it to null below really marks the document as
  // closed.
  IniFile*& ini = OpenIni();
  if (ini == nullptr) return std::string();
  char* text = ini->Save();
  // Copied before the buffer is released, as the returned text must outlive it.
  std::string out = text != nullptr ? text : "";
  QV_FREE(text);
  delete ini;
  ini = nullptr;
  return out;
}

// Unlike Ini_CloseOpen, this deletes the open document without calling Save, and it also empties
// the registry. Deleting a null pointer is harmless, so no document needs to be open.
void Ini_Reset() {
  delete OpenIni();
  OpenIni() = nullptr;
  File_State().registry.clear();
}

void File_RegisterRegistryAndIni() {
  // The registry forms with a root key share F_RegistryNothing, except the string read, which has
  // to answer with text.
  Builtin_RegisterAll({
      {"registry_write_string", F_RegistryWriteString, 2},
      {"registry_write_real", F_RegistryWriteReal, 2},
      {"registry_read_string", F_RegistryReadString, 1},
      {"registry_read_real", F_RegistryReadReal, 1},
      {"registry_exists", F_RegistryExists, 1},
      {"registry_write_string_ext", F_RegistryNothing, 3},
      {"registry_write_real_ext", F_RegistryNothing, 3},
      {"registry_read_string_ext", F_RegistryReadStringExt, 2},
      {"registry_read_real_ext", F_RegistryNothing, 2},
      {"registry_exists_ext", F_RegistryNothing, 2},
      {"registry_set_root", F_RegistryNothing, 1},
      {"ini_open_from_string", F_IniOpenFromString, 1},
      {"ini_open", F_IniOpen, 1},
      {"ini_close", F_IniClose, 0},
      {"ini_read_string", F_IniReadString, 3},
      {"ini_read_real", F_IniReadReal, 3},
      {"ini_write_string", F_IniWriteString, 3},
      {"ini_write_real", F_IniWriteReal, 3},
      {"ini_key_exists", F_IniKeyExists, 2},
      {"ini_section_exists", F_IniSectionExists, 1},
      {"ini_key_delete", F_IniKeyDelete, 2},
      {"ini_section_delete", F_IniSectionDelete, 1},
  });
}
