// Frees what the round's instances own; each owner adds its part here.
#include "game/logic/round_teardown.h"

namespace game {

void TearDownRound(CInstance* self, CInstance* other) {
  // The players' weapon lists (-1 once freed, so a second teardown frees nothing twice).
  With(self, other, objPlayer, [](CInstance* player, CInstance* caller) {
    if (Lt(I(player, inst::mWeaponList), 0)) return;
    Call(player, caller, fn::ds_list_destroy, I(player, inst::mWeaponList));
    I(player, inst::mWeaponList) = -1;
  });
}

}  // namespace game
