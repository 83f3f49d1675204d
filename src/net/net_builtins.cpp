/*
 * Lets scripts create, connect, use and destroy sockets and servers by slot id. Each built-in
 * first sets a default result, then checks the argument kinds, and only after that reads the
 * arguments, so an early return leaves the script a defined value. Ids are looked up in the slot
 * table on every call and no pointer is kept between calls. What a socket or server does with the
 * data is left to its own class.
 */
#include "net/net_builtins.h"

#include <algorithm>

#include "core/buffer.h"
#include "core/builtin_args.h"
#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "net/net_manager.h"
#include "net/net_server.h"
#include "net/net_socket.h"

namespace {

constexpr uint32_t R = VALUE_REAL;
constexpr uint32_t S = VALUE_STRING;
// One more than the largest value of UDP's 16-bit length field, so any single datagram fits.
constexpr size_t kScriptReceiveBlock = 65536;

using qv::TruncToInt32;

// Returns void, so a built-in can report and leave in one statement, as in return Fail(...).
void Fail(const char* message) { Error_ReportRuntime(message, false); }

// Reads the number without looking at the kind; call it only after CheckArgumentKinds has accepted
// the argument as a real.
int32_t Int(const ScriptValue& v) { return TruncToInt32(v.real); }

// A string value may carry a null pointer; callers get an empty text instead and need no check of
// their own.
const char* Text(const ScriptValue& v) { return v.str ? v.str : ""; }

// A script socket (not a connection a server accepted).
zqSocket* ScriptSocketArg(const ScriptValue& v) {
  zqSocket* socket = Network_SlotSocket(Int(v));
  return socket && !socket->IsConnection() ? socket : nullptr;
}

// A socket scripts may send on: a server's connection only once its handshake is done, so that
// nothing of the game's reaches a peer before the confirmation.
zqSocket* SendingSocketArg(const ScriptValue& v) {
  zqSocket* socket = Network_SlotSocket(Int(v));
  return socket && (!socket->IsConnection() || socket->state == SOCKET_CONNECTED) ? socket : nullptr;
}

// The socket of the slot, or the server's own socket.
zqSocket* SocketOrServerArg(const ScriptValue& v) {
  // The socket is tried first, then the server. The result can be null in either case, so callers
  // must test it.
  if (zqSocket* socket = Network_SlotSocket(Int(v))) return socket;
  zqServer* server = Network_SlotServer(Int(v));
  return server ? server->mainSocket : nullptr;
}

// The first bytes of a buffer to send: the size clamped to 0..the buffer's size.
size_t SendSize(const IBuffer* buffer, const ScriptValue& size) {
  // For a buffer of 100 bytes, a size of -5 gives 0, 40 gives 40 and 250 gives 100. The clamp must
  // come before the cast, because a negative number cast to size_t would become a huge length.
  int32_t n = Int(size);
  return static_cast<size_t>(std::clamp(n, 0, buffer->Size()));
}

void ReportBluetooth() { Fail("Error: Bluetooth not yet implemented"); }

void F_NetworkCreateSocket(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R})) return;
  int32_t type = Int(args[0]);
  if (type == SOCKET_BLUETOOTH) ReportBluetooth();
  // The slot is taken before the socket is made, so a full table returns -1 with nothing to
  // release.
  int32_t id = Network_AllocSlot();
  if (id < 0) return;
  auto* socket = new zqSocket(type);
  socket->slotId = id;
  socket->AllocReceiveBuffer(kScriptReceiveBlock);
  // UDP sends without connecting first, so its handle has to exist now; for the other types none
  // is made here.
  if (type == SOCKET_UDP) socket->CreateHandle();
  Network_SetSlotSocket(id, socket);
  result.real = id;
}

void F_NetworkCreateServer(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R, R, R})) return;
  double clients = args[2].real;
  // Written as a negated range so that NaN is refused too; testing for below 1 or above the limit
  // would let it through. The test uses the untruncated number, so 0.5 is refused here.
  if (!(clients >= 1 && clients <= kMaxServerClients)) return Fail("Illegal number of clients for server");
  int32_t type = Int(args[0]);
  if (type == SOCKET_BLUETOOTH) ReportBluetooth();
  int32_t id = Network_AllocSlot();
  if (id < 0) return;
  auto* server = new zqServer();
  // The server enters its slot before Start, so a failed start is undone by destroying the slot,
  // and the id becomes free again.
  Network_SetSlotServer(id, server);
  if (server->Start(type, Int(args[1]), Int(args[2]), false) != 0) {
    Network_DestroySlot(id);
    return;
  }
  // Reached only after a successful start; until then the script's result stays -1.
  server->SetSlot(id);
  result.real = id;
}

// Three outcomes: 0 when the argument kinds are wrong, -1 when the id is not a script socket,
// otherwise whatever the connect call returns.
void F_NetworkConnect(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, S, R})) return;
  zqSocket* socket = ScriptSocketArg(args[0]);
  result.real = socket ? socket->ConnectWithHandshake(Text(args[1]), Int(args[2])) : -1;
}

void F_NetworkConnectRaw(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, S, R})) return;
  zqSocket* socket = ScriptSocketArg(args[0]);
  result.real = socket ? socket->Connect(Text(args[1]), Int(args[2])) : -1;
}

void F_NetworkSendPacket(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R, R, R})) return;
  zqSocket* socket = SendingSocketArg(args[0]);
  IBuffer* buffer = Buffer_Get(Int(args[1]));
  // A missing socket or buffer gives -1 without a report, unlike the broadcast, which reports a
  // bad buffer.
  if (!socket || !buffer) return;
  result.real = static_cast<double>(socket->SendPacket(buffer->Data(), SendSize(buffer, args[2])));
}

// Differs from F_NetworkSendPacket only in the socket call at the end; keep the checks of the two
// alike.
void F_NetworkSendRaw(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R, R, R})) return;
  zqSocket* socket = SendingSocketArg(args[0]);
  IBuffer* buffer = Buffer_Get(Int(args[1]));
  if (!socket || !buffer) return;
  result.real = static_cast<double>(socket->Send(buffer->Data(), SendSize(buffer, args[2])));
}

// Accepts a server's id as well as a socket's, sending through the server's own socket. The buffer
// is looked up first, so with both ids bad the script still sees the buffer error.
void F_NetworkSendBroadcast(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, R, R, R})) return;
  IBuffer* buffer = Buffer_Get(Int(args[2]));
  if (!buffer) return Fail("Illegal Buffer ID");
  zqSocket* socket = SocketOrServerArg(args[0]);
  if (!socket) return;
  result.real = socket->SendBroadcast(Int(args[1]), buffer->Data(), SendSize(buffer, args[3]));
}

void F_NetworkSendUdp(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R, S, R, R, R})) return;
  zqSocket* socket = SendingSocketArg(args[0]);
  IBuffer* buffer = Buffer_Get(Int(args[3]));
  if (!socket || !buffer) return;
  result.real = socket->SendPacketTo(Text(args[1]), Int(args[2]), buffer->Data(), SendSize(buffer, args[4]));
}

void F_NetworkResolve(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue{};
  // The kind is set before the checks, so a script gets a string even when the name cannot be
  // resolved.
  result.kind = VALUE_STRING;
  if (!CheckArgumentKinds(argc, args, {S})) return;
  uint32_t address = 0;
  if (!Network_ResolveAddress(Text(args[0]), &address)) return;
  char text[16];
  Network_FormatAddress(address, text);
  result = ScriptValue_String(text);
}

void F_NetworkReceivePacket(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, R, R})) return;
  if (!Buffer_Get(Int(args[1]))) Fail("Illegal Buffer ID");
}

void F_NetworkDestroy(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(-1);
  if (!CheckArgumentKinds(argc, args, {R})) return;
  Network_DestroySlot(Int(args[0]));
}

void F_NetworkSetTimeout(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  result = ScriptValue_Real(0);
  if (!CheckArgumentKinds(argc, args, {R, R, R})) return;
  // For a server id the timeouts go to its main socket alone; its accepted connections are not
  // visited here.
  zqSocket* socket = SocketOrServerArg(args[0]);
  if (!socket) return;
  result.real = socket->ApplyTimeouts(Int(args[1]), Int(args[2]));
}

// The number in each row is the argument count and must match the kinds list that the function
// checks.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kFunctions[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_connect", F_NetworkConnect, 3},
    {"network_connect_raw", F_NetworkConnectRaw, 3},
    {"network_send_packet", F_NetworkSendPacket, 3},
    {"network_send_raw", F_NetworkSendRaw, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, 4},
    {"network_send_udp", F_NetworkSendUdp, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_receive_packet", F_NetworkReceivePacket, 3},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
};

}  // namespace

void InitNetworkFunctions() {
  Network_DestroyAll();
  Builtin_RegisterAll(kFunctions);
}
