// Frees what the round's instances own; each owner adds its part here.
#include "game/logic/round_teardown.h"

#include "game/logic/handlers.h"

namespace game {

namespace {

// Destroys the list held in slot s of self once; the slot then reads -1.
void FreeList(CInstance* self, CInstance* other, inst::Slot s) {
  if (Lt(I(self, s), 0)) return;
  Call(self, other, fn::ds_list_destroy, I(self, s));
  I(self, s) = -1;
}

}  // namespace

void TearDownRound(CInstance* self, CInstance* other) {
  // The players' weapon lists, the doors' partner lists and the controller's colour list (each
  // slot reads -1 once freed, so a second teardown frees nothing twice).
  With(self, other, objPlayer, [](CInstance* self, CInstance* other) { FreeList(self, other, inst::mWeaponList); });
  With(self, other, objDoor, [](CInstance* self, CInstance* other) { FreeList(self, other, inst::Partner); });
  With(self, other, objController, [](CInstance* self, CInstance* other) { FreeList(self, other, inst::mColourList); });
  // The blood's particle system and type, as its destroy event would.
  With(self, other, objBlood, [](CInstance* self, CInstance* other) { qvs_Object_objBlood_Destroy_0(self, other); });
}

}  // namespace game
