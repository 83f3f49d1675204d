// The game's compiled code run headless: the runner's world without sound, drawing nowhere, to
// a recording device or to a window, on game data read from a file or built from a level description. The level
// check and the game's tests drive the real objPlayer through it.
//
// One GameSim at a time: the runner is connected once per process, and each GameSim loads its
// game data afresh into the runner's one world.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue.h"
#include "level.h"

class CInstance;

namespace th_sim {

// Game data for the simulation, built from a level description: the shipped game's manifest
// (manifest_text.h), read by qvpack's own reader without its pictures and sounds, so the
// simulation runs the game the generator ships. Then its differences: sprites collide by their
// boxes, but the house mask per pixel; a house of fewer than 32 rooms is padded with pieces of
// one pixel. `mask` replaces the mask drawn from the level when given (fixtures draw their own).
// With plainPlayers, every frame of the player's ten sprites is a plain white picture of the
// sprite's size, so that drawn players show where and in what colour they stand. Empty when the
// manifest is refused (the message is printed).
std::vector<uint8_t> SimulationData(const th_assets::Level& level, const th_assets::LevelMask* mask = nullptr,
                                    bool plainPlayers = false);

// Where a simulation draws.
enum class Drawing {
  None,      // nowhere: the pictures are not even made, so a large game data loads quickly
  Recorded,  // a recording device: draw events and surfaces work, nothing is shown
  Window,    // the OpenGL device on a window of the game's size (a display is needed)
};

class GameSim {
 public:
  // Loads the game data with the game's code bound; ok() tells whether it loaded. The device of
  // the first GameSim that draws serves every later one of the process.
  explicit GameSim(std::vector<uint8_t> data, Drawing drawing = Drawing::None);
  ~GameSim();
  GameSim(const GameSim&) = delete;
  GameSim& operator=(const GameSim&) = delete;

  bool ok() const { return ok_; }
  const std::string& log() const { return log_; }

  // Enters rmGame as a lone host: this copy hosts one player (number 0, not the traitor), sound
  // and music muted. The room's placed instances and creation code run as in the game. What the
  // house, the doors' controller and the room's creation code set up for the player is made sure
  // of here as well, so the player runs the same whether or not those handlers are filled: the
  // house collides through sprHouseMask, and there is one objPlayer at the first spawn point.
  // Returns the player.
  CInstance* EnterGameRoomAsHost();
  // Ends the runner as its entry point does, once no GameSim is left (at the end of a program
  // or a test program; static objects of the runner must still exist).
  static void Disconnect();

  // One step of the world (every stage but drawing; the views follow as in a frame).
  void Step();

 private:
  std::vector<uint8_t> data_;
  std::string log_;
  bool ok_ = false;
};

// The instances of an object in the current room, in instance order.
std::vector<CInstance*> InstancesOf(int32_t object);

}  // namespace th_sim
