// The server browser: the table of announced hosts, the controller that listens for
// announcements, and the direct-connect and refresh buttons.
//
// The list holds at most the rows the table shows (17), each one a host that still announces
// itself: a new address finds a row only while one is free (a row never moves under the pointer
// for a newcomer), and a host not heard for kSilentSeconds is dropped. Announcements come once a
// second; the controller's alarm 0, started by the room's creation code, ages the rows once a
// second.
#include <map>
#include <string>
#include <variant>

#include "core/buffer.h"
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/lan_protocol.h"
#include "game/logic/network_shared.h"

namespace game {

namespace {

constexpr double kFirstRowY = 90;
constexpr double kRowHeight = 30;
constexpr double kMaxListed = 17;      // rows of the table, 90..600 of 32..608
constexpr int32_t kSilentSeconds = 5;  // announcements a listed host may miss

struct BrowserState {
  std::map<std::string, int32_t> silentFor;  // seconds since each listed address was heard
};

BrowserState& Browser() {
  static BrowserState state;
  return state;
}

// The server name an announcement carries, when the protocol's decoder accepts the datagram.
bool AnnouncedName(double buffer, std::string* name) {
  IBuffer* b = Buffer_Get(static_cast<int32_t>(buffer));
  if (b == nullptr || b->Size() <= 0) return false;
  auto decoded = lan::DecodeAnnouncement({b->Data(), static_cast<size_t>(b->Size())});
  if (const std::string* text = std::get_if<std::string>(&decoded)) {
    *name = *text;
    return true;
  }
  return false;
}

Value ListEntry(CInstance* self, CInstance* other, global::Slot list, double k) {
  return Call(self, other, fn::ds_list_find_value, G(list), k);
}

// One second on: every listed host not heard for kSilentSeconds leaves both lists. Addresses
// that are no longer listed (a Refresh) are forgotten.
void DropSilentHosts(CInstance* self, CInstance* other) {
  std::map<std::string, int32_t> kept;
  for (double k = Call(self, other, fn::ds_list_size, G(global::serverList)).Real() - 1; k >= 0; --k) {
    const std::string address = TextOf(ListEntry(self, other, global::serverList, k));
    const int32_t silent = Browser().silentFor[address] + 1;
    if (silent <= kSilentSeconds) {
      kept[address] = silent;
      continue;
    }
    Call(self, other, fn::ds_list_delete, G(global::serverList), k);
    Call(self, other, fn::ds_list_delete, G(global::serverNames), k);
    ShowDebugMessage(Add("Server gone silent: ", address.c_str()));
  }
  Browser().silentFor.swap(kept);
}

}  // namespace

// An announcement on the discovery listener: a new address joins the list under the name of its
// first packet while a row is free; a known one is heard again (its name stays).
GAME_EVENT(qvs_Object_objServerSelectController_Other_68) {
  const Value load = Get(self, var::async_load);
  if (!Eq(Call(self, other, fn::ds_map_find_value, load, "id"), Value(G(global::broadcastServer)))) return;
  const Value ip = Call(self, other, fn::ds_map_find_value, load, "ip");
  std::string name;
  if (!ip.IsString() || !AnnouncedName(Call(self, other, fn::ds_map_find_value, load, "buffer").Real(), &name))
    return;
  I(self, inst::name) = name.c_str();
  const bool listed = Call(self, other, fn::ds_list_find_index, G(global::serverList), ip).Real() >= 0;
  if (!listed && Call(self, other, fn::ds_list_size, G(global::serverList)).Real() >= kMaxListed) return;
  Browser().silentFor[TextOf(ip)] = 0;
  if (listed) return;
  Call(self, other, fn::ds_list_add, G(global::serverList), ip);
  Call(self, other, fn::ds_list_add, G(global::serverNames), name.c_str());
  ShowDebugMessage(Add(Add(Add("New server found at: ", ip), "   called: "), name.c_str()));
}

// Once a second from the room's creation code on.
GAME_EVENT(qvs_Object_objServerSelectController_Alarm_0) {
  DropSilentHosts(self, other);
  Set(self, var::alarm, 0, Get(self, var::room_speed));
}

// The rows start aging once a second.
GAME_EVENT(qvs_RoomCC_serverBrowser_107_Create) {
  Browser() = BrowserState{};
  With(self, other, objServerSelectController,
       [](CInstance* s, CInstance*) { Set(s, var::alarm, 0, Get(s, var::room_speed)); });
}

GAME_EVENT(qvs_Object_objServerTable_Draw_64) {
  DrawSetColour(0);
  Call(self, other, fn::draw_text, 64, 60, "Select server");
  Call(self, other, fn::draw_line, 64, 80, 645, 80);
  double y = kFirstRowY;
  for (double i = 0; i < Call(self, other, fn::ds_list_size, G(global::serverList)).Real(); ++i) {
    const Value row = Add(Add(ListEntry(self, other, global::serverList, i), " : "),
                          ListEntry(self, other, global::serverNames, i));
    Call(self, other, fn::draw_text, 64, y, row);
    y += kRowHeight;
  }
}

// A row is picked by its height alone; the lobby follows two steps later. The address and the
// name are taken now, so that a Refresh in between cannot change what is joined.
GAME_EVENT(qvs_Object_objServerTable_Mouse_7) {
  const double n = Call(self, other, fn::ds_list_size, G(global::serverList)).Real();
  const double y = Get(self, var::mouse_y).Real();
  if (!(y > kFirstRowY && y < kFirstRowY + kRowHeight * n)) return;
  const double picked = Call(self, other, fn::floor, (y - kFirstRowY) / kRowHeight).Real();
  I(self, inst::picked) = picked;
  G(global::connectip) = ListEntry(self, other, global::serverList, picked);
  I(self, inst::name) = ListEntry(self, other, global::serverNames, picked);
  Set(self, var::alarm, 0, 2);
}

GAME_EVENT(qvs_Object_objServerTable_Alarm_0) {
  ShowDebugMessage(Add("Joing server ", Value(I(self, inst::name))));
  G(global::haveServer) = 0;
  Call(self, other, fn::room_goto, serverLobby);
}

// A cancelled dialog gives "": the lobby is entered all the same and its connection fails there.
GAME_EVENT(qvs_Object_btnDirectConnect_Mouse_7) {
  G(global::haveServer) = 0;
  G(global::connectip) = Call(self, other, fn::get_string, "IP to connect to:", "127.0.0.1");
  Call(self, other, fn::room_goto, serverLobby);
}

GAME_EVENT(qvs_Object_btnRefreshLobby_Mouse_7) {
  Call(self, other, fn::ds_list_clear, G(global::serverList));
  Call(self, other, fn::ds_list_clear, G(global::serverNames));
}

}  // namespace game
