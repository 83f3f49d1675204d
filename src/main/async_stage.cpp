/*
 * Polls the dialog, then lets each finished request raise its events through Raise, which
 * publishes the request's map and afterwards restores the outer one, so nested events unwind
 * correctly.
 */
#include "main/async_stage.h"

#include "data/async_request.h"
#include "lib/dialogs.h"
#include "world/event_dispatch.h"

namespace {

struct AsyncStageState {
  int32_t loadMap = -1;
};
AsyncStageState& State() {
  static AsyncStageState s;
  return s;
}

void Raise(int32_t subtype, int32_t map) {
  const int32_t outer = State().loadMap;
  State().loadMap = map;
  Run_OtherEvents(subtype);
  State().loadMap = outer;
}

}  // namespace

void AsyncStage_Run() {
  Dialog_Poll();
  AsyncRequest_RunStage(Raise);
}

int32_t AsyncStage_LoadMap() { return State().loadMap; }
