// The server browser: the table of announced hosts, the controller that listens for
// announcements, and the direct-connect and refresh buttons.
//
// The list is not capped at the rows the table shows (17): every announced address is kept and
// drawn, and a row below the table can be picked only where the table reaches.
#include <string>
#include <variant>

#include "core/buffer.h"
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/lan_protocol.h"

namespace game {

namespace {

constexpr double kFirstRowY = 90;
constexpr double kRowHeight = 30;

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

}  // namespace

// An announcement on the discovery listener: a new address joins the list under the name of its
// first packet; a known one changes nothing.
GAME_EVENT(qvs_Object_objServerSelectController_Other_68) {
  const Value load = Get(self, var::async_load);
  if (!Eq(Call(self, other, fn::ds_map_find_value, load, "id"), Value(G(global::broadcastServer)))) return;
  const Value ip = Call(self, other, fn::ds_map_find_value, load, "ip");
  std::string name;
  if (!ip.IsString() || !AnnouncedName(Call(self, other, fn::ds_map_find_value, load, "buffer").Real(), &name))
    return;
  I(self, inst::name) = name.c_str();
  if (Call(self, other, fn::ds_list_find_index, G(global::serverList), ip).Real() >= 0) return;
  Call(self, other, fn::ds_list_add, G(global::serverList), ip);
  Call(self, other, fn::ds_list_add, G(global::serverNames), name.c_str());
  ShowDebugMessage(Add(Add(Add("New server found at: ", ip), "   called: "), name.c_str()));
}

// Never set by any code.
GAME_EVENT(qvs_Object_objServerSelectController_Alarm_0) {}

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
