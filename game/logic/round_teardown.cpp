// Frees what the round's instances own; each owner adds its part here.
#include "game/logic/round_teardown.h"

namespace game {

void TearDownRound(CInstance* self, CInstance* other) {
  (void)self;
  (void)other;
}

}  // namespace game
