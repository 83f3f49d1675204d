// Stand-in art until the real drawings land: a tinted box with the sprite's outline, a flat
// background and a short tone, so the generator and the game data can be built end to end.
#include "art.h"

#include <cmath>

namespace th_assets {

bool Art_DrawSpriteFrame(const SpriteSpec& spec, int frame, cairo_t* cr) {
  double shade = spec.frames > 1 ? 0.4 + 0.5 * frame / (spec.frames - 1) : 0.7;
  cairo_set_source_rgba(cr, shade, 0.3, 0.3, 1.0);
  cairo_rectangle(cr, 0, 0, spec.width, spec.height);
  cairo_fill(cr);
  return true;
}

bool Art_DrawBackground(const char*, int width, int height, cairo_t* cr) {
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  return true;
}

bool Art_SynthesizeSound(const char*, Pcm& out) {
  out.samples.resize(out.sampleRate / 4);
  for (size_t i = 0; i < out.samples.size(); ++i)
    out.samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / out.sampleRate));
  return true;
}

}  // namespace th_assets
