// th_assetgen LEVEL.json OUTDIR [--contact-sheet FILE.png]
//
// Draws every sprite frame and background and synthesises every sound of the game into OUTDIR
// (PNG and 16-bit PCM WAV files) at the file names the manifest gives them, and writes
// OUTDIR/manifest.json (manifest_text.h: the catalogue's one translation), from which qvpack
// builds the game data. Everything comes from the catalogue, the art code and the level
// description; the output depends on nothing else, so the same sources give the same bytes.
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "art.h"
#include "catalogue.h"
#include "level.h"
#include "level_draw.h"
#include "manifest_text.h"
#include "platform/file_system.h"

namespace fs = std::filesystem;
using namespace th_assets;

namespace {

bool WriteFile(const fs::path& path, const std::string& bytes) {
  FILE* out = platform::Stream_Open(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = platform::Stream_Write(out, bytes.data(), bytes.size()) == bytes.size();
  // The close stands first in the test so that the stream is closed even after a short write. A
  // close that fails counts as a failed write too.
  return platform::Stream_Close(out) && written;
}

// Makes the folder and the parents it lacks; true when it is a folder afterwards.
bool MakeFolders(const fs::path& path) {
  // Grows by one component per turn, so "out/sprites" is tried as "out" and then as "out/sprites".
  fs::path made;
  for (const fs::path& part : path) {
    made /= part;
    // EEXIST is let through because the name may have appeared between the test and the call. If
    // the name turns out to be a plain file, the check after the loop still gives false.
    if (!platform::Path_IsFolder(made.c_str()) && !platform::Folder_Make(made.c_str()) && errno != EEXIST) return false;
  }
  return platform::Path_IsFolder(path.c_str());
}

bool SavePng(cairo_surface_t* surface, const fs::path& path) {
  // Finishes pending drawing before the pixels are read. The surface stays the caller's to
  // destroy.
  cairo_surface_flush(surface);
  return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Appends the low byte first whatever the machine's own byte order, as WAV requires: 0x1234
// becomes 34 12. Bits above the low sixteen are dropped.
void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
// Low half first, so 0x12345678 comes out as 78 56 34 12.
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Builds the whole file in memory: a 44-byte header followed by the samples. The channel count and
// rate go into the header unchecked, so main tests them before it calls this.
std::string Wav(const Pcm& pcm) {
  // The samples of all channels share one vector, so the size is two bytes per value with no
  // factor for channels: 1000 values make 2000 bytes.
  uint32_t data = static_cast<uint32_t>(pcm.samples.size() * 2);
  std::string s = "RIFF";
  // RIFF counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's header make 36, plus the samples.
  Put32(s, 36 + data);
  s += "WAVEfmt ";
  // The format chunk's length, followed by format 1, which is plain PCM.
  Put32(s, 16);
  Put16(s, 1);
  Put16(s, static_cast<uint32_t>(pcm.channels));
  Put32(s, static_cast<uint32_t>(pcm.sampleRate));
  // Bytes per second, then bytes per sample frame: 44100 Hz in stereo gives 176400 and 4.
  Put32(s, static_cast<uint32_t>(pcm.sampleRate * pcm.channels * 2));
  Put16(s, static_cast<uint32_t>(pcm.channels * 2));
  Put16(s, 16);
  s += "data";
  Put32(s, data);
  // The cast keeps the two's complement bits, so -2 is stored as FE FF.
  for (int16_t v : pcm.samples) Put16(s, static_cast<uint16_t>(v));
  return s;
}

// One drawn picture; null on failure (the message is printed).
cairo_surface_t* Draw(int w, int h, const std::string& what, const std::function<bool(cairo_t*)>& draw) {
  // A new ARGB32 surface starts fully transparent, so whatever the callback leaves unpainted stays
  // see-through. On success the caller owns the surface and must destroy it.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // Cairo errors stick to the context, so this one test after drawing also catches a surface that
  // could not be created.
  bool ok = draw(cr) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  if (!ok) {
    platform::Console_Error("th_assetgen: no drawing for %s\n", what.c_str());
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

// One contact sheet cell: the label to print, which may carry a frame number or be a background's
// name, and the picture's path relative to the output folder.
struct Frame {
  std::string sprite;
  std::string file;
};

// The contact sheet: every frame as a thumbnail in a cell with its sprite's name and frame.
bool ContactSheet(const fs::path& out, const fs::path& folder, const std::vector<Frame>& frames) {
  // The thumbnail sits 16 pixels from either side of its cell and 8 from the top, which leaves 24
  // below it for the label.
  const int kCell = 160, kThumb = 128, kColumns = 16;
  // Rounds up so that a part-filled last row gets its space: 17 frames need (17 + 15) / 16 = 2
  // rows.
  int rows = static_cast<int>((frames.size() + kColumns - 1) / kColumns);
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kColumns * kCell, rows * kCell);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.18, 0.18, 0.2);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  for (size_t i = 0; i < frames.size(); ++i) {
    double cx = double(i % kColumns) * kCell, cy = double(i / kColumns) * kCell;
    // A checker shows transparency.
    for (int y = 0; y < kThumb; y += 16)
      for (int x = 0; x < kThumb; x += 16) {
        // Neighbouring squares alternate: (0, 0) gives an even sum and 0.45, (16, 0) an odd one
        // and 0.55.
        double v = ((x + y) / 16) % 2 ? 0.55 : 0.45;
        cairo_set_source_rgb(cr, v, v, v);
        cairo_rectangle(cr, cx + 16 + x, cy + 8 + y, 16, 16);
        cairo_fill(cr);
      }
    // The pictures are read back from disk, so they must all be written before the sheet is made.
    // One that cannot be read leaves its cell with just the checker and the label.
    cairo_surface_t* img = cairo_image_surface_create_from_png((folder / frames[i].file).c_str());
    if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
      int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
      // The smaller ratio keeps the proportions and fits both sides. A 512 by 243 picture gets
      // 0.25 and is drawn 128 by 60.75, centred with 33.625 above and below.
      double s = std::min(double(kThumb) / w, double(kThumb) / h);
      cairo_save(cr);
      cairo_translate(cr, cx + 16 + (kThumb - w * s) / 2, cy + 8 + (kThumb - h * s) / 2);
      cairo_scale(cr, s, s);
      cairo_set_source_surface(cr, img, 0, 0);
      // Must follow the call that sets the source, because the filter belongs to the pattern that
      // call installs.
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    // Needed on the failure path as well, since cairo returns an error surface there and not null.
    cairo_surface_destroy(img);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, cx + 4, cy + kCell - 10);
    std::string label = frames[i].sprite;
    cairo_show_text(cr, label.c_str());
  }
  cairo_destroy(cr);
  bool ok = SavePng(sheet, out);
  cairo_surface_destroy(sheet);
  return ok;
}

}  // namespace

// Exit code 2 means bad arguments or an unusable level, 1 a failure while producing the output.
// Each failure ends the run at once, and files already written stay in place.
int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--contact-sheet") == 0)) {
    platform::Console_Error("usage: th_assetgen LEVEL.json OUTDIR [--contact-sheet FILE.png]\n");
    return 2;
  }
  Level level;
  std::string error;
  if (!LoadLevel(argv[1], &level, &error)) {
    platform::Console_Error("th_assetgen: %s\n", error.c_str());
    return 2;
  }
  const fs::path out = argv[2];
  for (const char* sub : {"sprites", "backgrounds", "sounds"}) {
    if (!MakeFolders(out / sub)) {
      platform::Console_Error("th_assetgen: cannot make %s: %s\n", out.c_str(), std::strerror(errno));
      return 1;
    }
  }
  Catalogue cat = BuildCatalogue(level);
  // Rasterised once and shared by all the level sprites drawn below.
  LevelMask mask = RasteriseMask(level);
  std::vector<Frame> sheet;

  for (const SpriteEntry& s : cat.sprites)
    for (int f = 0; f < s.frames; ++f) {
      const std::string file = SpriteFrameFile(s, f);
      // The level flag picks the source of the picture: the level's own geometry or the art code.
      // Draw runs the callback before it returns, so capturing by reference and lending the name's
      // pointer to spec are both fine.
      cairo_surface_t* surface = Draw(s.width, s.height, s.name + " frame " + std::to_string(f), [&](cairo_t* cr) {
        if (s.level) return Level_DrawSprite(level, mask, s.name, cr);
        SpriteSpec spec{s.name.c_str(), s.width, s.height, s.frames};
        return Art_DrawSpriteFrame(spec, f, cr);
      });
      // Draw has already printed the message.
      if (surface == nullptr) return 1;
      bool saved = SavePng(surface, out / file);
      cairo_surface_destroy(surface);
      if (!saved) {
        platform::Console_Error("th_assetgen: cannot write %s\n", (out / file).c_str());
        return 1;
      }
      // Only sprites with several frames get a number in the label, so the sheet shows "sprAxe"
      // but "sprDoor 2".
      sheet.push_back({s.name + (s.frames > 1 ? " " + std::to_string(f) : ""), file});
    }
  for (const BackgroundEntry& b : cat.backgrounds) {
    const std::string file = BackgroundFile(b);
    cairo_surface_t* surface =
        Draw(b.width, b.height, b.name, [&](cairo_t* cr) { return Art_DrawBackground(b.name.c_str(), b.width, b.height, cr); });
    if (surface == nullptr) return 1;
    bool saved = SavePng(surface, out / file);
    cairo_surface_destroy(surface);
    if (!saved) return 1;
    sheet.push_back({b.name, file});
  }
  for (const th_assets::SoundEntry& snd : cat.sounds) {
    Pcm pcm;
    if (!Art_SynthesizeSound(snd.name.c_str(), pcm) || (pcm.channels != 1 && pcm.channels != 2) || pcm.sampleRate <= 0) {
      platform::Console_Error("th_assetgen: no sound for %s\n", snd.name.c_str());
      return 1;
    }
    if (!WriteFile(out / SoundFile(snd), Wav(pcm))) return 1;
  }
  // Written after every picture and sound, so a run that fails earlier does not write a manifest.
  if (!WriteFile(out / "manifest.json", ManifestText(cat))) {
    platform::Console_Error("th_assetgen: cannot write the manifest\n");
    return 1;
  }
  // The sheet's path is used as given and not placed under OUTDIR.
  if (argc == 5 && !ContactSheet(argv[4], out, sheet)) {
    platform::Console_Error("th_assetgen: cannot write the contact sheet %s\n", argv[4]);
    return 1;
  }
  return 0;
}
