// qvdump FILE.win: prints what a game-data file holds, read through the runner's own checked
// view: the chunks, the header, the options, the entry counts of the list chunks, the sprites,
// backgrounds, sounds, objects (with their events) and rooms (with their views and instances),
// the code and the string tables.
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

// Prints a game-data file as text, chunk by chunk, in file order. main walks the chunk headers
// twice: the first pass learns the format version and whether a CODE chunk exists, which decide
// how object and script records read, and the second pass prints. For list chunks it gathers the
// entry offsets, and DumpResources reads the records behind them with a Cursor. A Cursor's ok flag
// stays false after a failed read and is passed outward, through DumpResources' result, to the
// exit status.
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
  // The three constant vectors run in parallel, so index i must exist in each. A constant without
  // a value prints "(none)", which keeps it apart from one whose value is empty.
  for (size_t i = 0; i < o.constantNames.size(); ++i)
    std::printf("  constant %s = %s\n", o.constantNames[i].c_str(),
                o.constantHasValue[i] ? o.constantValues[i].c_str() : "(none)");
}

// A reader of records that stops at the first word outside the file.
struct Cursor {
  const GameDataView& f;
  // File offset of the next word. It moves on even when a read fails; only ok tells whether the
  // values mean anything.
  uint32_t at;
  bool ok = true;
  int32_t I() {
    int32_t v = 0;
    // Once ok is false the short circuit skips the read, so later calls return 0 and a caller may
    // read a whole record before testing ok once.
    ok = ok && f.I32(at, &v);
    at += 4;
    return v;
  }
  uint32_t U() { return static_cast<uint32_t>(I()); }
  float F() {
    float v = 0;
    ok = ok && f.F32(at, &v);
    at += 4;
    return v;
  }
  // Follows a reference to text stored elsewhere: the cursor moves by the 4-byte reference, not by
  // the text's length.
  std::string S() {
    const char* text = nullptr;
    uint32_t ref = U();
    if (!ok || !f.String(ref, &text) || text == nullptr) {
      ok = false;
      return std::string();
    }
    return text;
  }
  // Reads a count and that many words, leaving the cursor behind the table.
  std::vector<uint32_t> List() {
    std::vector<uint32_t> out;
    uint32_t n = U();
    // The whole table must fit before the loop trusts n. The product is taken in 64 bits because a
    // count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
    if (!ok || !f.Contains(at, uint64_t{n} * 4)) {
      ok = false;
      return out;
    }
    for (uint32_t i = 0; i < n; ++i) out.push_back(U());
    return out;
  }
};

// Reals as the game data holds them: whole numbers plainly, others to six significant digits.
std::string Real(double v) {
  char buf[32];
  // Six digits hide the noise of widening a float: 0.1f prints as 0.1, not 0.10000000149.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// The resources of the list chunks, one line per resource (and per event, view and instance),
// in the form the game's catalogue test compares with.
bool DumpResources(const GameDataView& f, const std::string& tag, const std::vector<uint32_t>& entries, int version) {
  bool ok = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    // An offset of 0 marks an absent entry. It prints nothing but still uses up its index, so the
    // numbers shown remain list positions.
    if (entries[i] == 0) continue;
    Cursor c{f, entries[i]};
    std::string name = c.S();
    if (tag == "SPRT") {
      // Declarators are evaluated left to right, so these reads follow the record's order; as
      // arguments of one call their order would be unspecified. The box is stored with bottom
      // ahead of top.
      int32_t w = c.I(), h = c.I(), left = c.I(), right = c.I(), bottom = c.I(), top = c.I();
      // Words that are not printed must still be read, or every later field would shift.
      c.U(), c.U(), c.U();
      int32_t mode = c.I(), precise = c.I(), ox = c.I(), oy = c.I();
      size_t frames = c.List().size();
      std::printf("  sprite %zu %s: %d x %d, origin %d %d, %zu frames, box %d %d %d %d, box mode %d, precise %d\n", i,
                  name.c_str(), w, h, ox, oy, frames, left, top, right, bottom, mode, precise);
    } else if (tag == "BGND") {
      c.U(), c.U(), c.U();
      uint32_t entry = c.U();
      int16_t bw = 0, bh = 0;
      // The size is two 16-bit values at 16 and 18 bytes into the entry referred to. Without a
      // readable entry the background prints as 0 x 0 and is not counted as cut.
      bool sized = entry != 0 && f.I16(entry + 16, &bw) && f.I16(entry + 18, &bh);
      std::printf("  background %zu %s: %d x %d\n", i, name.c_str(), sized ? bw : 0, sized ? bh : 0);
    } else if (tag == "SOND") {
      const uint32_t kind = c.U();
      const std::string extension = c.S(), file = c.S();
      c.U();
      const float volume = c.F();
      c.F(), c.U();
      const int32_t audio = c.I();
      std::printf("  sound %zu %s: kind %u, extension %s, file %s, volume %g, audio %d\n", i, name.c_str(), kind,
                  extension.c_str(), file.c_str(), static_cast<double>(volume), audio);
    } else if (tag == "OBJT") {
      int32_t sprite = c.I(), visible = c.I();
      c.I();
      int32_t depth = c.I(), persistent = c.I(), parent = c.I();
      c.I();
      // From version 6 on a block of varying length sits before the event lists. The point count
      // is read ahead of the extra 12 bytes of version 9: with 4 points, version 9 skips 32 + 4 +
      // 12 + 32 = 80 bytes and version 8 skips 68.
      if (version >= 6) {
        c.at += 32;
        uint32_t points = c.U();
        if (version >= 9) c.at += 12;
        c.at += points * 8;
      }
      std::printf("  object %zu %s: sprite %d, depth %d, visible %d, persistent %d, parent %d\n", i, name.c_str(), sprite,
                  depth, visible, persistent, parent);
      // Three levels of lists follow: the position in the outer one is the event type, each type
      // lists its events, and each event lists its actions after its subtype.
      std::vector<uint32_t> types = c.List();
      for (size_t t = 0; t < types.size() && c.ok; ++t) {
        Cursor tc{f, types[t]};
        for (uint32_t ev : tc.List()) {
          Cursor ec{f, ev};
          uint32_t subtype = ec.U();
          for (uint32_t action : ec.List()) {
            int32_t code = -1;
            // The code index is 32 bytes into the action; -1 remains when it cannot be read.
            ec.ok = ec.ok && f.I32(action + 32, &code);
            std::printf("    event %zu %u: code %d\n", t, subtype, code);
          }
          tc.ok = tc.ok && ec.ok;
        }
        c.ok = c.ok && tc.ok;
      }
    } else if (tag == "ROOM") {
      c.S();
      int32_t w = c.I(), h = c.I(), speed = c.I();
      c.I();
      uint32_t colour = c.U();
      c.I();
      int32_t code = c.I();
      uint32_t flags = c.U();
      c.U();
      // Both are file offsets of lists, so each gets its own cursor and the words between them
      // need no reading.
      uint32_t views = c.U(), instances = c.U();
      std::printf("  room %zu %s: %d x %d, speed %d, creation code %d, colour %u, flags %u\n", i, name.c_str(), w, h, speed,
                  code, colour, flags);
      Cursor vc{f, views};
      std::vector<uint32_t> list = vc.List();
      for (size_t k = 0; k < list.size() && vc.ok; ++k) {
        Cursor v{f, list[k]};
        // Word 0 switches the view on; words 1 to 13 are printed in stored order.
        int32_t w13[14];
        for (int32_t& x : w13) x = v.I();
        if (v.ok && w13[0] != 0)
          std::printf("    view %zu: %d %d %d %d, port %d %d %d %d, border %d %d, speed %d %d, follows %d\n", k, w13[1], w13[2],
                      w13[3], w13[4], w13[5], w13[6], w13[7], w13[8], w13[9], w13[10], w13[11], w13[12], w13[13]);
        vc.ok = vc.ok && v.ok;
      }
      Cursor ic{f, instances};
      list = ic.List();
      for (size_t k = 0; k < list.size() && ic.ok; ++k) {
        Cursor n{f, list[k]};
        int32_t x = n.I(), y = n.I(), object = n.I(), id = n.I(), cc = n.I();
        float sx = n.F(), sy = n.F();
        n.U();
        float rot = n.F();
        std::printf("    instance %d: object %d at %d %d, scale %s %s, rotation %s, creation code %d\n", id, object, x, y,
                    Real(sx).c_str(), Real(sy).c_str(), Real(rot).c_str(), cc);
        ic.ok = ic.ok && n.ok;
      }
      // A failure in either list marks the whole room as cut, though the lines before it are
      // already printed.
      c.ok = c.ok && vc.ok && ic.ok;
    }
    if (!c.ok) {
      std::printf("  entry %zu: cut record\n", i);
      // The loop goes on after a cut record, since each entry starts from its own offset.
      ok = false;
    }
  }
  return ok;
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
  // Needs 8 readable bytes, so past this point the subtraction of 8 and the four magic characters
  // printed below stay within the file.
  if (!f.U32(4, &length)) {
    std::printf("not a game-data file (%zu bytes)\n", file.size());
    return 1;
  }
  std::printf("%s: %zu bytes, magic \"%.4s\", length word %u (%s)\n", argv[1], file.size(),
              reinterpret_cast<const char*>(file.data()), length,
              length == file.size() - 8 ? "matches" : "DOES NOT MATCH");
  // A chunk with bad contents sets this to 1 and the walk continues, as its length still leads to
  // the next chunk. A cut header or a chunk past the end returns at once.
  int status = 0;
  bool hasCode = false;  // decides how script records read
  int version = 13;      // decides how object and room records read
  // This pass comes first because CODE may stand after the chunk that depends on it. The step is
  // computed in 64 bits and capped at the file size: at pos 8 a length of 0xFFFFFFF8 would wrap
  // back to 8 in 32 bits and loop for ever.
  for (uint32_t pos = 8, tag = 0, n = 0; pos < f.Size() && f.U32(pos, &tag) && f.U32(pos + 4, &n);
       pos = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{pos} + 8 + n, f.Size()))) {
    hasCode |= tag == ChunkTag("CODE");
    uint8_t v = 0;
    // The chunk body starts at pos + 8, so this is its second byte.
    if (tag == ChunkTag("GEN8") && f.U8(pos + 9, &v)) version = v;
  }
  for (uint32_t pos = 8; pos < f.Size();) {
    uint32_t tag = 0, n = 0;
    if (!f.U32(pos, &tag) || !f.U32(pos + 4, &n)) {
      std::printf("  cut chunk header at %u\n", pos);
      return 1;
    }
    std::string text = ChunkTag_Text(tag);
    std::printf("chunk %s at %u, %u bytes", text.c_str(), pos, n);
    // Checked before the body is touched; it also guarantees that the advance at the loop's end
    // cannot wrap.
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
      // Records are 12 bytes with no stored count; a shorter remainder is ignored, so 30 bytes
      // give 2 names.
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
        // List entries point 4 bytes ahead of the characters, whereas the references in other
        // records point at the characters themselves.
        if (entries[i] != 0 && f.String(entries[i] + 4, &t) && t) std::printf("  %zu: \"%s\"\n", i, t);
      }
    } else if (text == "CODE" && GameData_ReadList(f, c, &entries)) {
      std::printf(", %zu entries\n", entries.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t ref = 0, len = 0;
        const char* name = nullptr;
        // An entry with an unreadable name is left out here but still counted in the heading.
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
    } else if (text == "FONT" && n >= 4) {
      uint32_t fonts = 0;
      f.U32(c.offset, &fonts);
      std::printf(", %u fonts\n", fonts);
    } else if (n > 0 && text != "HELP" && text != "FONT" && GameData_ReadList(f, c, &entries)) {
      size_t present = 0;
      // Adds 1 for each non-zero offset, so absent entries show as the difference between the two
      // numbers.
      for (uint32_t e : entries) present += e != 0;
      std::printf(", %zu entries (%zu present)\n", entries.size(), present);
      if ((text == "SPRT" || text == "BGND" || text == "SOND" || text == "OBJT" || text == "ROOM") &&
          !DumpResources(f, text, entries, version))
        status = 1;
    } else {
      std::printf("\n");
    }
    pos = c.offset + n;
  }
  return status;
}
