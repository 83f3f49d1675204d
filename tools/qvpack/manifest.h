// The qvpack manifest: a JSON description of a game's data, with image and sound files named
// relative to the manifest's folder. docs/game-data.md describes its keys.
#pragma once

#include <string>

#include "qvpack/model.h"

namespace qvpack {

bool LoadManifest(const std::string& path, GameData* out, std::string* error);

}  // namespace qvpack
