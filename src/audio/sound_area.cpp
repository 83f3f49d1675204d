/*
 * Creates the shared audio record on first use, then returns it.
 */
#include "audio/sound_area.h"

#include "audio/audio_ogg.h"

SoundArea& Sound_Area() {
  static SoundArea area;
  return area;
}
