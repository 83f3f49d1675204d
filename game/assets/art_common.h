// Shared drawing helpers of the game's art and the declarations of every drawing routine; the
// tables that pair names with routines live in art_tables.cpp.
#pragma once

#include "art.h"

#include <cairo.h>

#include <cstdint>

namespace th_assets::art {

// A sprite drawing: frame `frame` of the sprite described by `spec`, on a cleared surface.
using SpriteDrawFn = void (*)(const SpriteSpec& spec, int frame, cairo_t* cr);
using BackgroundDrawFn = void (*)(int width, int height, cairo_t* cr);
using SoundFn = void (*)(Pcm& out);

struct SpriteEntry {
  const char* name;
  SpriteDrawFn draw;
};
struct BackgroundEntry {
  const char* name;
  BackgroundDrawFn draw;
};
struct SoundEntry {
  const char* name;
  SoundFn synthesize;
};

// The tables (art_tables.cpp); each ends at its count.
const SpriteEntry* SpriteTable(int* count);
const BackgroundEntry* BackgroundTable(int* count);
const SoundEntry* SoundTable(int* count);

// --- colours and shapes ------------------------------------------------------------------------

// 0xRRGGBB with an alpha.
void SetHex(cairo_t* cr, uint32_t rgb, double alpha = 1.0);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// Scales the drawing so that a design of designW x designH fills the sprite's surface.
void ScaleTo(cairo_t* cr, double targetW, double targetH, double designW, double designH);
// A vertical two-colour gradient filling the current path.
void FillVertical(cairo_t* cr, double y0, uint32_t top, double y1, uint32_t bottom, double alpha = 1.0);

// --- text --------------------------------------------------------------------------------------

// Selects DejaVu Sans (bold or book) with options that do not depend on the screen, so the same
// sources give the same pixels.
void SelectFont(cairo_t* cr, bool bold, double size);
// The font size at which `text` fits in maxW x maxH (never above `maxSize`).
double FitFontSize(cairo_t* cr, const char* text, bool bold, double maxW, double maxH, double maxSize);
// Draws `text` centred on (cx, cy) in the current source; with `outline` > 0 a dark rim first.
void TextCentred(cairo_t* cr, const char* text, double cx, double cy, bool bold, double size,
                 uint32_t colour, double outline = 0.0, uint32_t outlineColour = 0x000000);
// Left-aligned text with its baseline at (x, y).
void TextAt(cairo_t* cr, const char* text, double x, double y, bool bold, double size, uint32_t colour);

// --- deterministic noise -----------------------------------------------------------------------

uint32_t Hash32(uint32_t x);
// A value in [0, 1) from a seed and an index.
double Noise01(uint32_t seed, uint32_t i);

// --- widgets used by several screens -----------------------------------------------------------

enum class ButtonTone { Wood, Green, Red, Blue, Grey, Gold };
// A finished-looking button of w x h design pixels with a centred label, at `fontSize` or, when
// that is 0, at the largest size that fits.
void DrawButton(cairo_t* cr, double w, double h, const char* label, ButtonTone tone, double fontSize = 0);
double ButtonLabelSize(cairo_t* cr, double w, double h, const char* label);

// --- scenery shared by the menu and the end screens ---------------------------------------------

// A dark house on its ground line at (cx, ground), lit windows in `window`.
void HouseSilhouette(cairo_t* cr, double cx, double ground, double scale, uint32_t body,
                     uint32_t window, double windowAlpha);
void BareTree(cairo_t* cr, double x, double ground, double h, uint32_t colour, uint32_t seed);
void Stars(cairo_t* cr, double w, double h, int count, uint32_t seed);

// --- the routines (art_players.cpp, art_ui.cpp, art_props.cpp, art_sounds.cpp) ------------------

void DrawFatalFront(const SpriteSpec&, int, cairo_t*);
void DrawKnifeAttack(const SpriteSpec&, int, cairo_t*);
void DrawAxeAttack(const SpriteSpec&, int, cairo_t*);
void DrawPlayerIdle(const SpriteSpec&, int, cairo_t*);
void DrawPlayerRunning(const SpriteSpec&, int, cairo_t*);
void DrawDamageFront(const SpriteSpec&, int, cairo_t*);
void DrawFatalBack(const SpriteSpec&, int, cairo_t*);
void DrawDamageBack(const SpriteSpec&, int, cairo_t*);
void DrawPlayerCrouch(const SpriteSpec&, int, cairo_t*);
void DrawPlayerJump(const SpriteSpec&, int, cairo_t*);

void DrawTraitorBanner(const SpriteSpec&, int, cairo_t*);
void DrawInnocentBanner(const SpriteSpec&, int, cairo_t*);
void DrawTimer(const SpriteSpec&, int, cairo_t*);
void DrawServerTable(const SpriteSpec&, int, cairo_t*);
void DrawRefreshButton(const SpriteSpec&, int, cairo_t*);
void DrawDirectConnectButton(const SpriteSpec&, int, cairo_t*);
void DrawUnreadyButton(const SpriteSpec&, int, cairo_t*);
void DrawStartGameButton(const SpriteSpec&, int, cairo_t*);
void DrawShowIpButton(const SpriteSpec&, int, cairo_t*);
void DrawReadyUpButton(const SpriteSpec&, int, cairo_t*);
void DrawInfoPanel(const SpriteSpec&, int, cairo_t*);
void DrawStartServerButton(const SpriteSpec&, int, cairo_t*);
void DrawBrowseServersButton(const SpriteSpec&, int, cairo_t*);
void DrawMenuBackdrop(const SpriteSpec&, int, cairo_t*);
void DrawHelpButton(const SpriteSpec&, int, cairo_t*);
void DrawHelpNext(const SpriteSpec&, int, cairo_t*);
void DrawHelpScreen(const SpriteSpec&, int, cairo_t*);
void DrawHelpBack(const SpriteSpec&, int, cairo_t*);
void DrawHelpMainMenu(const SpriteSpec&, int, cairo_t*);
void DrawLogo(const SpriteSpec&, int, cairo_t*);
void DrawSoundToggle(const SpriteSpec&, int, cairo_t*);
void DrawMusicToggle(const SpriteSpec&, int, cairo_t*);
void DrawHolder(const SpriteSpec&, int, cairo_t*);
void DrawAxeIcon(const SpriteSpec&, int, cairo_t*);
void DrawKnifeIcon(const SpriteSpec&, int, cairo_t*);

void DrawViewCone(const SpriteSpec&, int, cairo_t*);
void DrawDoor(const SpriteSpec&, int, cairo_t*);
void DrawChandelier(const SpriteSpec&, int, cairo_t*);
void DrawFireAxe(const SpriteSpec&, int, cairo_t*);

void DrawLobbyBackground(int, int, cairo_t*);
void DrawTraitorWinBackground(int, int, cairo_t*);
void DrawTraitorLoseBackground(int, int, cairo_t*);

void SynthAxe1(Pcm&);
void SynthAxe2(Pcm&);
void SynthAxe3(Pcm&);
void SynthAxe4(Pcm&);
void SynthAxe5(Pcm&);
void SynthScream1(Pcm&);
void SynthScream2(Pcm&);
void SynthScream3(Pcm&);
void SynthMusic1(Pcm&);
void SynthMusic2(Pcm&);
void SynthMusic3(Pcm&);

}  // namespace th_assets::art
