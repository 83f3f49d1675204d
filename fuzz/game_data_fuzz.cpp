// Reads arbitrary bytes as each file of a game's data: the game-data file (both passes), the
// debug file and "options.ini". Every outcome is fine except a crash, a sanitizer report or a
// hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "audio/legacy_sound.h"
#include "core/memory_manager.h"
#include "data/data_hooks.h"
#include "data/extensions.h"
#include "data/game_data.h"
#include "data/ini_file.h"
#include "data/resource_loaders.h"
#include "data/shader_chunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  static const bool registered = (Resources_RegisterChunkLoaders(), true);
  (void)registered;
  static const bool sounds = (Sound_RegisterChunkLoaders(), true);  // SOND and AUDO of both systems
  (void)sounds;
  static const bool extensions = (GameData_RegisterChunkLoader(ChunkTag("EXTN"), Extension_Load, Extension_Free), true);
  (void)extensions;
  // Shaders: every text a record names is read whole, as the graphics layer would copy it.
  static const bool shaders = (Data_SetHook(&DataHooks::createShader, [](const ShaderChunkRecord& r) {
                                 size_t n = std::strlen(r.name);
                                 for (const char* s : r.sources) n += s ? std::strlen(s) : 0;
                                 for (const char* a : r.attributes) n += std::strlen(a);
                                 (void)n;
                               }),
                               GameData_RegisterChunkLoader(ChunkTag("SHDR"), Shader_Load, nullptr), true);
  (void)shaders;
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for the address sanitizer
  const uint32_t n = static_cast<uint32_t>(copy.size());
  // The same bytes as a debug file too, read first so that the header pass checks it against
  // the code it loads.
  LoadDebugInfo(copy.data(), n);
  if (Code_Load(copy.data(), n)) LoadGameData_ProcessChunks(copy.data(), n);
  Resources_ReleaseAll();
  Extension_Free();
  GameData_Release();
  Audio_Reset();
  Sound_End();

  std::string text(copy.begin(), copy.end());
  IniFile ini;
  ini.LoadFromString(text.c_str());
  ini.ReadString("DEFAULT", "Debug", "");
  ini.WriteString("DEFAULT", "k", "v");
  QV_FREE(ini.Save());
  return 0;
}
