// Frees what the round's instances own; each owner adds its part here.
#include "game/logic/round_teardown.h"

#include <set>

#include "game/logic/handlers.h"

namespace game {

namespace {

// The lists the round's instances own, by owner and slot.
struct OwnedList {
  int32_t object;
  inst::Slot slot;
};
constexpr OwnedList kRoundLists[] = {
    {objPlayer, inst::mWeaponList}, {objDoor, inst::Partner}, {objController, inst::mColourList}};

// Destroys the list held in slot s of self once; the slot then reads -1.
void FreeList(CInstance* self, CInstance* other, inst::Slot s) {
  if (Lt(I(self, s), 0)) return;
  Call(self, other, fn::ds_list_destroy, I(self, s));
  I(self, s) = -1;
}

// The lists of a round that was left, until the end room frees them.
std::set<double>& SetAside() {
  static std::set<double> lists;
  return lists;
}

}  // namespace

void TearDownRound(CInstance* self, CInstance* other) {
  // Each slot reads -1 once freed, so a second teardown frees nothing twice.
  for (const OwnedList& owned : kRoundLists)
    With(self, other, owned.object, [&](CInstance* s, CInstance* o) { FreeList(s, o, owned.slot); });
  // The blood's particle system and type, as its destroy event would.
  With(self, other, objBlood, [](CInstance* self, CInstance* other) { qvs_Object_objBlood_Destroy_0(self, other); });
}

void LeaveRound(CInstance* self, CInstance* other, bool traitorWon) {
  With(self, other, objBlood, [](CInstance* s, CInstance*) { InstanceDestroy(s); });
  G(global::gameState) = CMD_LOBBY;
  for (const OwnedList& owned : kRoundLists)
    With(self, other, owned.object, [&](CInstance* s, CInstance*) {
      if (!Lt(I(s, owned.slot), 0)) SetAside().insert(I(s, owned.slot).Real());
    });
  Call(self, other, fn::room_goto, traitorWon ? TraitorWin : TraitorLose);
}

void FreeLeftRound(CInstance* self, CInstance* other) {
  for (double list : SetAside()) Call(self, other, fn::ds_list_destroy, list);
  SetAside().clear();
}

}  // namespace game
