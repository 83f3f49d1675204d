// qvdump FILE.win: prints what a game-data file holds, read through the runner's own checked
// view: the chunks, the header, the options, and the entry counts of the list chunks, the code
// and the string tables.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/game_data.h"
#include "data/game_data_view.h"
#include "data/game_header.h"

namespace {

void DumpHeader(const GameHeader& h) {
  std::printf("header: version %d, debug-off %d, game \"%s\", file \"%s\", config \"%s\"\n", h.version,
              h.debugOff, h.gameName.c_str(), h.fileName.c_str(), h.configName.c_str());
  std::printf("  window %d x %d, info flags 0x%X, caption \"%s\", game id %d, steam app %d\n", h.windowWidth,
              h.windowHeight, h.infoFlags, Header_Caption(h), h.gameId, h.steamAppId);
  std::printf("  last instance id %d, last tile id %d, option flags 0x%llX\n", h.lastInstanceId, h.lastTileId,
              static_cast<unsigned long long>(h.optionFlags));
  std::printf("  room order:");
  for (int32_t r : h.roomOrder) std::printf(" %d", r);
  std::printf("\n");
}

void DumpOptions(const GameOptions& o) {
  std::printf("options: full screen %d, new audio %d, cursor %d, colour 0x%06X, alt+enter %d, freeze %d, "
              "errors fatal %d, version %d.%d\n",
              o.fullScreen, o.newAudio, o.showCursor, o.windowColour, o.altEnter, o.freezeOnLostFocus,
              o.allErrorsFatal, o.versionMajor, o.versionMinor);
  for (size_t i = 0; i < o.constantNames.size(); ++i)
    std::printf("  constant %s = %s\n", o.constantNames[i].c_str(),
                o.constantHasValue[i] ? o.constantValues[i].c_str() : "(none)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvdump FILE.win\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qvdump: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  std::vector<uint8_t> file(s.begin(), s.end());
  GameDataView f(file.data(), static_cast<uint32_t>(file.size()));
  uint32_t length = 0;
  if (!f.U32(4, &length)) {
    std::printf("not a game-data file (%zu bytes)\n", file.size());
    return 1;
  }
  std::printf("%s: %zu bytes, magic \"%.4s\", length word %u (%s)\n", argv[1], file.size(),
              reinterpret_cast<const char*>(file.data()), length,
              length == file.size() - 8 ? "matches" : "DOES NOT MATCH");
  int status = 0;
  bool hasCode = false;  // decides how script records read
  for (uint32_t pos = 8, tag = 0, n = 0; pos < f.Size() && f.U32(pos, &tag) && f.U32(pos + 4, &n);
       pos = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{pos} + 8 + n, f.Size())))
    hasCode |= tag == ChunkTag("CODE");
  for (uint32_t pos = 8; pos < f.Size();) {
    uint32_t tag = 0, n = 0;
    if (!f.U32(pos, &tag) || !f.U32(pos + 4, &n)) {
      std::printf("  cut chunk header at %u\n", pos);
      return 1;
    }
    std::string text = ChunkTag_Text(tag);
    std::printf("chunk %s at %u, %u bytes", text.c_str(), pos, n);
    if (uint64_t{pos} + 8 + n > f.Size()) {
      std::printf(" -- RUNS PAST THE END\n");
      return 1;
    }
    GameDataChunk c{tag, pos + 8, n};
    std::vector<uint32_t> entries;
    if (text == "GEN8" || text == "GEN7" || text == "GENL") {
      std::printf("\n");
      GameHeader h;
      std::string error;
      if (Header_Read(f, c.offset, c.length, &h, &error)) DumpHeader(h);
      else {
        std::printf("  bad header: %s\n", error.c_str());
        status = 1;
      }
    } else if (text == "OPTN") {
      std::printf("\n");
      GameOptions o;
      Option_SetDefaults(&o);
      std::string error;
      if (Option_Read(f, c.offset, c.length, false, &o, &error)) DumpOptions(o);
      else {
        std::printf("  bad options: %s\n", error.c_str());
        status = 1;
      }
    } else if (text == "VARI" || text == "FUNC") {
      std::printf(", %u names\n", n / 12);
      for (uint32_t r = 0; r + 12 <= n; r += 12) {
        uint32_t ref = 0, count = 0, first = 0;
        const char* name = nullptr;
        f.U32(c.offset + r, &ref);
        f.U32(c.offset + r + 4, &count);
        f.U32(c.offset + r + 8, &first);
        std::printf("  %s: %u references from %u\n", f.String(ref, &name) && name ? name : "(bad name)", count, first);
      }
    } else if (text == "STRG" && GameData_ReadList(f, c, &entries)) {
      std::printf(", %zu strings\n", entries.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        const char* t = nullptr;
        if (entries[i] != 0 && f.String(entries[i] + 4, &t) && t) std::printf("  %zu: \"%s\"\n", i, t);
      }
    } else if (text == "CODE" && GameData_ReadList(f, c, &entries)) {
      std::printf(", %zu entries\n", entries.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t ref = 0, len = 0;
        const char* name = nullptr;
        if (entries[i] != 0 && f.U32(entries[i], &ref) && f.U32(entries[i] + 4, &len) && f.String(ref, &name) && name)
          std::printf("  %zu: %s, %u bytes\n", i, name, len);
      }
    } else if (text == "SCPT" && GameData_ReadList(f, c, &entries)) {
      // The second word is a code index when the file has CODE, else a reference to the text.
      std::printf(", %zu scripts\n", entries.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t ref = 0, code = 0;
        const char* name = nullptr;
        const char* source = nullptr;
        if (entries[i] == 0 || !f.U32(entries[i], &ref) || !f.U32(entries[i] + 4, &code) || !f.String(ref, &name) || !name)
          continue;
        if (hasCode)
          std::printf("  %zu: %s, code %d\n", i, name, static_cast<int32_t>(code));
        else if (f.String(code, &source) && source)
          std::printf("  %zu: %s, text \"%.60s\"\n", i, name, source);
        else
          std::printf("  %zu: %s, bad text reference %u\n", i, name, code);
      }
    } else if (n > 0 && text != "HELP" && text != "FONT" && GameData_ReadList(f, c, &entries)) {
      size_t present = 0;
      for (uint32_t e : entries) present += e != 0;
      std::printf(", %zu entries (%zu present)\n", entries.size(), present);
    } else {
      std::printf("\n");
    }
    pos = c.offset + n;
  }
  return status;
}
