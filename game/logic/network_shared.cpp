#include "game/logic/network_shared.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "game/logic/lan_protocol.h"
#include "net/net_manager.h"

namespace game {
namespace {

struct NetworkScriptState {
  std::vector<double> departed;  // sockets that left during the round, in order of leaving
};

NetworkScriptState& State() {
  static NetworkScriptState state;
  return state;
}

int32_t Id(const Value& v) { return v.IsReal() ? static_cast<int32_t>(v.Real()) : -1; }

}  // namespace

Value AsyncValue(CInstance* self, CInstance* other, const char* key) {
  return Call(self, other, fn::ds_map_find_value, Get(self, var::async_load), key);
}

std::span<const uint8_t> ReceivedBytes(CInstance* self, CInstance* other) {
  IBuffer* b = Buffer_Get(Id(AsyncValue(self, other, "buffer")));
  if (!b || b->Size() <= 0) return {};
  return {b->Data(), static_cast<size_t>(b->Size())};
}

IBuffer* BufferIn(CInstance* inst, inst::Slot slot) { return Buffer_Get(Id(I(inst, slot))); }

void SendToEveryConnection(CInstance* self, CInstance* other, int32_t receiverAt, int32_t size) {
  IBuffer* buff = BufferIn(self, inst::buff);
  if (!buff) return;
  const Value list = I(self, inst::socketlist), map = I(self, inst::clients), buffId = I(self, inst::buff);
  for (double k = 0; k < Call(self, other, fn::ds_list_size, list).Real(); ++k) {
    const Value socket = Call(self, other, fn::ds_list_find_value, list, k);
    lan::PatchReceiver(buff, receiverAt, Call(self, other, fn::ds_map_find_value, map, socket).Real());
    Call(self, other, fn::network_send_packet, socket, buffId, size);
  }
}

void RemoveConnection(CInstance* self, CInstance* other, double socket) {
  const Value list = I(self, inst::socketlist), map = I(self, inst::clients);
  const double at = Call(self, other, fn::ds_list_find_index, list, socket).Real();
  if (at < 0) return;
  Call(self, other, fn::ds_list_delete, list, at);
  Call(self, other, fn::ds_map_delete, map, socket);
  const double size = Call(self, other, fn::ds_list_size, list).Real();
  for (double k = at; k < size; ++k) {
    const Value moved = Call(self, other, fn::ds_list_find_value, list, k);
    Call(self, other, fn::ds_map_delete, map, moved);
    Call(self, other, fn::ds_map_add, map, moved, k);
    I(self, inst::ready).SetAt(k, I(self, inst::ready).At(k + 1));
    I(self, inst::name).SetAt(k, I(self, inst::name).At(k + 1));
  }
  I(self, inst::ready).SetAt(size, false);
  I(self, inst::name).SetAt(size, "");
}

void HoldDeparture(double socket) {
  std::vector<double>& departed = State().departed;
  if (std::find(departed.begin(), departed.end(), socket) == departed.end()) departed.push_back(socket);
}

void ApplyDepartures(CInstance* self, CInstance* other) {
  std::vector<double> departed;
  departed.swap(State().departed);
  for (double socket : departed) RemoveConnection(self, other, socket);
}

void ForgetDepartures() { State().departed.clear(); }

bool HasKeysRow(double n) {
  const ScriptValue& keys = G(global::Keys).Raw();
  return ScriptValue_Kind(keys) == VALUE_ARRAY && keys.arr && n >= 0 && n < keys.arr->rowCount;
}

double HeldKey(double n, int32_t key) {
  if (!HasKeysRow(n)) return 0;
  const ScriptValue& keys = G(global::Keys).Raw();
  if (key >= keys.arr->rows[static_cast<int32_t>(n)].length) return 0;
  return G(global::Keys).At(n, key).Real();
}

void LogRefused(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Network_LogRefusal("LAN: %s\n", line);  // a flooding peer gets a few lines and a count
}

}  // namespace game
