// The level check's second half: the game's own player, run headless on the house.
//
// The game's logic is linked in and one objPlayer in rmGame is driven through its real user
// events and Step, with the held keys applied each step as the host's network controller does
// (jump, left, right, run). On that player:
// - from every spawn point the player lands within kLandingSteps steps and stays in the room;
// - from every door's position the player lands the same way;
// - a search over real inputs (walk and run both ways, jump, jump while walking or running
//   both ways) from each spawn point reaches a standing place at a door (instance_position
//   finds the door). Doors are dealt their partners at random each round, so reaching one door
//   reaches the landing place of every door, and the search goes on from there;
// - on every simulated step the feet never pass through a floor they were above (the three
//   foot columns are scanned between the feet before and after the step), including the jumps
//   from the highest place reached;
// - the fire axe can be taken (instance_place finds it from a standing place reached) and the
//   zone of every chandelier (where the traitor's interact fires it) holds a standing place.
//
// A standing place is one where a step without keys leaves the player where it is with no
// vertical speed. Places are told apart at 5-pixel columns; jumps are tried from every place
// where walking is blocked, rises or falls, and from every 40th pixel column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level.h"

namespace th_levelcheck {

constexpr int kLandingSteps = 600;

// Every failure of the player on the game data, each naming its place in room pixels; empty
// when the player plays. A game data that does not load is one failure.
std::vector<std::string> CheckPlayer(std::vector<uint8_t> gameData);
// The same on game data built from a level description.
std::vector<std::string> CheckPlayerOnLevel(const th_assets::Level& level);

}  // namespace th_levelcheck
