// The catalogue as a qvpack manifest: the one translation of the catalogue into game data.
//
// th_assetgen draws a picture or sound at each file name below and writes this text beside them;
// qvpack reads it into its model and packs the shipped game data. The level check's simulation
// parses the same text with the same reader, leaving the pictures and sounds unread, and then
// applies its own few differences to the model (game_sim.h). A field added to the catalogue is
// therefore added here, once, and both games carry it.
//
// The text depends on the catalogue alone, so the same catalogue gives the same bytes.
#pragma once

#include <string>

#include "catalogue.h"

namespace th_assets {

// The files the manifest names, relative to its folder.
std::string SpriteFrameFile(const SpriteEntry& sprite, int frame);
std::string BackgroundFile(const BackgroundEntry& background);
std::string SoundFile(const SoundEntry& sound);

std::string ManifestText(const Catalogue& cat);

}  // namespace th_assets
