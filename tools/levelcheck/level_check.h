// The level validator: refuses a house the player could not play. It works on the collision
// geometry in room pixels, as the player's probes meet it, with limits taken from the player's
// movement (scale 0.25, room speed 60):
//
// - kMaxClimb 63: walking tests a point 64 pixels above the feet (the middle of the 128-pixel
//   standing sprite) at the column ahead; a rise of 64 or more there is a wall.
// - kHeadroom 148: the tallest sprites a moving player shows (crouch and jump, 589 x 0.25 =
//   147.25 pixels) must fit between a floor and the ceiling above it.
// - kMinFloor 48: a falling player moves its speed in pixels per step and lands when a foot
//   probe is inside the floor; a floor at least as thick as the fastest landing speed always
//   catches it. 48 pixels per step is reached after a fall of 48 x 49 / 2 = 1176 pixels, so
//   kMaxFall limits every drop plus the 210 pixels a jump rises to that.
// - kMinCeiling 21: a jump rises at most 20 pixels per step and stops when the head point is
//   inside the house; a thinner ceiling (solid with nothing above it) can be jumped through.
// - kMinWall 13: the wall probe moves at most 13 pixels per step (running); a wall at least
//   that thick is always met.
// - kSnap 40: a player whose feet are within 40 pixels above a floor is placed on it.
//
// Reachability is on foot: walking left and right over steps of at most kMaxClimb, with the
// head room above every place stood on, dropping off edges, and going through doors. Jumps are
// not used. A door leads to another door with the same picture, and the pictures are dealt at
// random each round, so the doors count as one network: a player who reaches any door can come
// out at every door. Every room, door, the fire axe and every spawn point must be reachable so
// from every spawn point.
#pragma once

#include <string>
#include <vector>

#include "level.h"

namespace th_levelcheck {

constexpr int kPlayerHalfHeight = 64;
constexpr int kMaxClimb = 63;
constexpr int kHeadroom = 148;
constexpr int kMinFloor = 48;
constexpr int kMaxFall = 48 * 49 / 2;
constexpr int kJumpRise = 210;
constexpr int kMinCeiling = 21;
constexpr int kMinWall = 13;
constexpr int kSnap = 40;

// Every problem found, each naming its place in room pixels; empty when the level is playable.
std::vector<std::string> CheckLevel(const th_assets::Level& level);

}  // namespace th_levelcheck
