// The qvpack manifest: a JSON description of a game's data, with image and sound files named
// relative to the manifest's folder. docs/game-data.md describes its keys.
//
// LoadManifest reads a manifest file; ParseManifest reads manifest text, taking the files it
// names from `folder` (with no folder, a manifest that names a file is refused). With
// Media::Skip the pictures and sounds are left unread: each sprite takes its size from its
// "size" key and has no picture and no mask (it collides by its box, which is its "bbox" or
// else the whole sprite), backgrounds have no picture and sounds no audio. A model of the game
// without its media, for running the game's code headless.
#pragma once

#include <string>

#include "qvpack/model.h"

namespace qvpack {

enum class Media { Read, Skip };

bool LoadManifest(const std::string& path, GameData* out, std::string* error);
bool ParseManifest(const std::string& text, const std::string& folder, Media media, GameData* out, std::string* error);

}  // namespace qvpack
