// The game's own variables: 29 global slots and 45 slots on every instance. A slot number is
// the same on every object (`name` is instance slot 4 on the network controller and on the
// server browser alike); a slot nobody wrote reads as the real 0.
//
// The slots follow the order in which the names first appear in the game's code. The few slots
// whose variables are written but never read keep their place under an "unused" name, so the
// numbering of every later slot stays as the game data's other copies expect.
#pragma once

#include <cstdint>

namespace game {

#define GAME_GLOBAL_SLOTS(X)                                                                     \
  X(MyNumber) X(playerName) X(gameState) X(Keys) X(playerTotal) X(seed) X(traitor) X(ntwk)       \
  X(soundMute) X(haveServer) X(ServerType) X(client) X(connectip) X(serverName) X(serverNames)  \
  X(serverList) X(unusedGlobal16) X(unusedGlobal17) X(broadcastServer) X(traitorNum)            \
  X(playerList) X(playerNames) X(Server) X(InitObject) X(SurfaceActive) X(Surface) X(View)      \
  X(Mask) X(musicMute)

#define GAME_INSTANCE_SLOTS(X)                                                                   \
  X(buff) X(ready) X(client) X(clients) X(name) X(mHealth) X(mCurrentWeapon) X(socketlist)      \
  X(count) X(blood_ps) X(blood_p) X(broadcast_buffer) X(server) X(mWeaponSprite)                \
  X(mPlayerRunning) X(mAmITheTraitor) X(picked) X(unusedInstance17) X(unusedInstance18)         \
  X(myPlayerNameClient) X(myPlayerNameServer) X(myServerNameServer) X(unusedInstance22)         \
  X(mJumpSpeed) X(mFacingRight) X(mCanAttack) X(unusedInstance26) X(unusedInstance27)           \
  X(unusedInstance28) X(unusedInstance29) X(mWeaponList) X(mListPointer) X(mColour)             \
  X(mColourList) X(Partner) X(beenActivated) X(used) X(mDoorList) X(i) X(width) X(height)       \
  X(mTimer) X(secs) X(mins) X(canContinue)

// Global slots: G(MyNumber) in handlers (frame.h).
namespace global {
enum Slot : int32_t {
#define GAME_ENUM_ENTRY(name) name,
  GAME_GLOBAL_SLOTS(GAME_ENUM_ENTRY)
#undef GAME_ENUM_ENTRY
  Count
};
}  // namespace global

// Instance slots: I(self, mHealth) in handlers (frame.h).
namespace inst {
enum Slot : int32_t {
#define GAME_ENUM_ENTRY(name) name,
  GAME_INSTANCE_SLOTS(GAME_ENUM_ENTRY)
#undef GAME_ENUM_ENTRY
  Count
};
}  // namespace inst

constexpr int32_t kGlobalSlotCount = 29;
constexpr int32_t kInstanceSlotCount = 45;
static_assert(global::Count == kGlobalSlotCount);
static_assert(inst::Count == kInstanceSlotCount);

const char* GlobalSlotName(int32_t slot);    // null outside the slots
const char* InstanceSlotName(int32_t slot);  // null outside the slots

}  // namespace game
