// Doors and the level set-up controller. Every machine deals the door pictures and the player
// colours from the round's seed with nothing else drawing from the generator in between, so the
// host and every client agree on the pairing without sending it.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/surfaces.h"

namespace game {

namespace {

// n numbers dealt in turn 0, 1, ..., top, 0, 1, ... into list.
void DealInTurn(CInstance* self, CInstance* other, const Value& list, double n, double top) {
  double p = 0;
  for (double k = 0; k < n; ++k) {
    Call(self, other, fn::ds_list_add, list, p);
    p = p + 1;
    if (p > top) p = 0;
  }
}

}  // namespace

// A door never animates; its partners are filled by the controller.
GAME_EVENT(qvs_Object_objDoor_Create_0) {
  Set(self, var::image_speed, 0);
  I(self, inst::Partner) = Call(self, other, fn::ds_list_create);
}

// Depth 14: after the house has cleared `Surface` and painted itself into it.
GAME_EVENT(qvs_Object_objDoor_Draw_0) { DrawSelfIntoViewSurface(self, other, global::Surface, 16777215); }

// Runs after every door's Create (the controller is placed after the doors). Nothing may draw
// from the generator between the seeding and the last shuffle.
GAME_EVENT(qvs_Object_objController_Create_0) {
  I(self, inst::mColourList) = Call(self, other, fn::ds_list_create);
  Call(self, other, fn::random_set_seed, G(global::seed));
  I(self, inst::mDoorList) = Call(self, other, fn::ds_list_create);

  // Four pictures dealt in turn, shuffled, then handed out in door instance order.
  DealInTurn(self, other, I(self, inst::mDoorList), InstanceNumber(self, other, objDoor), 3);
  Call(self, other, fn::ds_list_shuffle, I(self, inst::mDoorList));
  for (I(self, inst::i) = 0; I(self, inst::i).Real() < InstanceNumber(self, other, objDoor); I(self, inst::i) += 1) {
    const Value door = Call(self, other, fn::instance_find, objDoor, I(self, inst::i));
    SetOn(door.Real(), var::image_index, Call(self, other, fn::ds_list_find_value, I(self, inst::mDoorList), I(self, inst::i)));
  }

  // Each door lists every other door with its picture, in door instance order.
  With(self, other, objDoor, [](CInstance* self, CInstance* other) {
    for (I(self, inst::i) = 0; I(self, inst::i).Real() < InstanceNumber(self, other, objDoor); I(self, inst::i) += 1) {
      const double d = Call(self, other, fn::instance_find, objDoor, I(self, inst::i)).Real();
      if (Eq(GetOn(d, var::image_index), Get(self, var::image_index)) && Ne(GetOn(d, var::id), Get(self, var::id)))
        Call(self, other, fn::ds_list_add, I(self, inst::Partner), GetOn(d, var::id));
    }
  });
  Call(self, other, fn::ds_list_destroy, I(self, inst::mDoorList));
  I(self, inst::mDoorList) = -1;

  // Nine colours dealt in turn, one per player; each player takes the first at its creation.
  DealInTurn(self, other, I(self, inst::mColourList), G(global::playerTotal).Real(), 8);
  Call(self, other, fn::ds_list_shuffle, I(self, inst::mColourList));
}

}  // namespace game
