// The art's three tables (sprite, background and sound name to routine) and the entry points of
// art.h that look a name up in them.
#include "art_common.h"

#include <cstring>

namespace th_assets {
namespace art {

namespace {

// Names must match exactly, case included, so the lower-case help names are distinct keys. The
// search stops at the first match, so a repeated name would hide its later entry.
constexpr SpriteEntry kSprites[] = {
    // the player (drawn light so that image_blend tints it)
    {"sprFatalFront", DrawFatalFront},
    {"sprPlayerKnifeAttack", DrawKnifeAttack},
    {"sprPlayerAxeAttack", DrawAxeAttack},
    {"sprPlayerIdle", DrawPlayerIdle},
    {"sprPlayerRunning", DrawPlayerRunning},
    {"sprDamageFront", DrawDamageFront},
    {"sprFatalBack", DrawFatalBack},
    {"sprDamageBack", DrawDamageBack},
    {"sprPlayerCrouch", DrawPlayerCrouch},
    {"sprPlayerJump", DrawPlayerJump},
    // round HUD
    {"sprTraitor", DrawTraitorBanner},
    {"sprInnocent", DrawInnocentBanner},
    {"sprTimer", DrawTimer},
    {"sprSound", DrawSoundToggle},
    {"sprMusic", DrawMusicToggle},
    {"sprHolder", DrawHolder},
    {"sprAxe", DrawAxeIcon},
    {"sprKnife", DrawKnifeIcon},
    // the house's props
    {"sprView", DrawViewCone},
    {"sprDoor", DrawDoor},
    {"sprChand", DrawChandelier},
    {"sprFireAxe", DrawFireAxe},
    // browser and lobby
    {"sprServerTable", DrawServerTable},
    {"sprRefreshLobby", DrawRefreshButton},
    {"sprDirectConnect", DrawDirectConnectButton},
    {"sprUnready", DrawUnreadyButton},
    {"sprStartGame", DrawStartGameButton},
    {"sprShowIP", DrawShowIpButton},
    {"sprReadyUp", DrawReadyUpButton},
    {"sprInfo", DrawInfoPanel},
    // main menu and help
    {"sprStartServer", DrawStartServerButton},
    {"sprBrowseServer", DrawBrowseServersButton},
    {"sprBackground", DrawMenuBackdrop},
    {"sprhelp", DrawHelpButton},
    {"sprhelpnext", DrawHelpNext},
    {"sprhelpscreen", DrawHelpScreen},
    {"sprhelpback", DrawHelpBack},
    {"sprhelpmainmenu", DrawHelpMainMenu},
    {"sprLogo", DrawLogo},
};

// These routines take a plain width and height instead of a SpriteSpec, and have no frames.
constexpr BackgroundEntry kBackgrounds[] = {
    {"background0", DrawLobbyBackground},
    {"background1", DrawTraitorWinBackground},
    {"background2", DrawTraitorLoseBackground},
};

constexpr SoundEntry kSounds[] = {
    {"sndAxe1", SynthAxe1},       {"sndAxe2", SynthAxe2},       {"sndAxe3", SynthAxe3},
    {"sndAxe4", SynthAxe4},       {"sndAxe5", SynthAxe5},       {"sndMusic1", SynthMusic1},
    {"sndMusic2", SynthMusic2},   {"sndMusic3", SynthMusic3},   {"sndScream1", SynthScream1},
    {"sndScream2", SynthScream2}, {"sndScream3", SynthScream3},
};

// A linear search that works for all three tables, since each entry type has a name; the array
// length is deduced from the argument. The result points into the static table, so nobody frees
// it.
template <typename Entry, int N>
const Entry* Find(const Entry (&table)[N], const char* name) {
  // strcmp must not be given null, so a null name counts as not found.
  if (name == nullptr) return nullptr;
  for (const Entry& e : table)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

}  // namespace

// Gives the table in its written order and stores its length in count, which must not be null. The
// table lives as long as the program.
const SpriteEntry* SpriteTable(int* count) {
  *count = static_cast<int>(sizeof kSprites / sizeof kSprites[0]);
  return kSprites;
}
const BackgroundEntry* BackgroundTable(int* count) {
  *count = static_cast<int>(sizeof kBackgrounds / sizeof kBackgrounds[0]);
  return kBackgrounds;
}
const SoundEntry* SoundTable(int* count) {
  *count = static_cast<int>(sizeof kSounds / sizeof kSounds[0]);
  return kSounds;
}

}  // namespace art

// Returns false without drawing for an unknown name, a null context, an empty size or a frame out
// of range; with 4 frames, 0 to 3 are accepted.
bool Art_DrawSpriteFrame(const SpriteSpec& spec, int frame, cairo_t* cr) {
  const art::SpriteEntry* e = art::Find(art::kSprites, spec.name);
  if (e == nullptr || cr == nullptr || spec.width <= 0 || spec.height <= 0 || spec.frames <= 0 ||
      frame < 0 || frame >= spec.frames)
    return false;
  // The routines scale the context and change its line settings; save and restore keep that from
  // leaking into the caller's later drawing.
  cairo_save(cr);
  e->draw(spec, frame, cr);
  cairo_restore(cr);
  // A cairo context keeps its first error, so one check at the end covers the whole drawing, and
  // also a context that arrived already in error.
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

bool Art_DrawBackground(const char* name, int width, int height, cairo_t* cr) {
  const art::BackgroundEntry* e = art::Find(art::kBackgrounds, name);
  if (e == nullptr || cr == nullptr || width <= 0 || height <= 0) return false;
  cairo_save(cr);
  e->draw(width, height, cr);
  cairo_restore(cr);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

// An unknown name returns false and leaves out as it was.
bool Art_SynthesizeSound(const char* name, Pcm& out) {
  const art::SoundEntry* e = art::Find(art::kSounds, name);
  if (e == nullptr) return false;
  // Clears earlier contents, so the routine starts from a fresh Pcm.
  out = Pcm{};
  e->synthesize(out);
  return !out.samples.empty();
}

}  // namespace th_assets
