// The game's packet decoders fed arbitrary bytes, as a host and as a client: they never read past
// what they were given, and whatever they accept is what the writers would send for the record
// they made (so nothing outside the layouts gets through): the same bytes for packets without
// names; for those with names, bytes that decode to the same record again, every name kept as at
// most 64 bytes of valid UTF-8 without control bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/buffer.h"
#include "core/text_helpers.h"
#include "game/logic/lan_protocol.h"

namespace lan = game::lan;

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Write>
Bytes Written(Write write) {
  Buffer_Standard buff(2048, BUFFER_GROW, 1);
  const int32_t size = write(&buff);
  return Bytes(buff.Data(), buff.Data() + size);
}

// The writers' bytes for an accepted packet (receiver numbers patched as the host does).
Bytes Rewrite(const lan::FromHost& p) {
  if (const auto* s = std::get_if<lan::LobbyStatePacket>(&p)) {
    return Written([&](IBuffer* b) {
      std::vector<lan::LobbyEntry> players;
      for (const lan::LobbyPacket& e : s->players) players.push_back({e.ready ? 1.0 : 0.0, e.name});
      const int32_t size = lan::WriteLobbyState(b, players);
      lan::PatchReceiver(b, lan::kLobbyStateReceiverAt, s->receiver);
      return size;
    });
  }
  if (const auto* s = std::get_if<lan::StartPacket>(&p))
    return Written([&](IBuffer* b) { return lan::WriteStart(b, s->count, s->receiver, s->seed, s->traitor); });
  if (const auto* d = std::get_if<lan::GameDataPacket>(&p)) {
    return Written([&](IBuffer* b) {
      std::vector<lan::PlayerState> players;
      for (const lan::PlayerRecord& r : d->players)
        players.push_back({double(r.x), double(r.y), double(r.sprite), double(r.xscale), double(r.blend), double(r.health),
                           double(r.weapon)});
      const int32_t size = lan::WriteGameData(b, players);
      lan::PatchReceiver(b, lan::kGameReceiverAt, d->receiver);
      return size;
    });
  }
  if (const auto* t = std::get_if<lan::TrapPacket>(&p)) return Written([&](IBuffer* b) { return lan::WriteTrap(b, t->instanceId); });
  const auto& o = std::get<lan::GameOverPacket>(p);
  return Written([&](IBuffer* b) { return lan::WriteGameOver(b, o.traitorWon); });
}

Bytes Rewrite(const lan::FromClient& p) {
  if (const auto* l = std::get_if<lan::LobbyPacket>(&p)) return Written([&](IBuffer* b) { return lan::WriteLobby(b, l->ready, l->name); });
  const auto& k = std::get<lan::KeyPacket>(p);
  return Written([&](IBuffer* b) { return lan::WriteKey(b, k.key, k.pressed); });
}

void CheckName(const std::string& name) {
  if (name.size() > lan::kNameLimit || Text_ValidUTF8(name.c_str()) != name) __builtin_trap();
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) __builtin_trap();
}

// Names a packet carries (none for most kinds).
std::vector<std::string> Names(const lan::FromHost& p) {
  std::vector<std::string> names;
  if (const auto* s = std::get_if<lan::LobbyStatePacket>(&p))
    for (const lan::LobbyPacket& e : s->players) names.push_back(e.name);
  return names;
}
std::vector<std::string> Names(const lan::FromClient& p) {
  if (const auto* l = std::get_if<lan::LobbyPacket>(&p)) return {l->name};
  return {};
}

// An accepted packet: written back, the same bytes when it has no names; with names, bytes that
// decode and write back to themselves.
template <typename Packet, typename Decode>
void Check(const Bytes& in, const Packet& p, Decode decode) {
  const Bytes out = Rewrite(p);
  const std::vector<std::string> names = Names(p);
  for (const std::string& name : names) CheckName(name);
  if (names.empty()) {
    if (out != in) __builtin_trap();
    return;
  }
  const Packet again = decode(out);
  if (std::holds_alternative<lan::Rejection>(again) || Rewrite(again) != out) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An owned copy, so that a read past the end is caught.
  const Bytes in(data, data + size);
  const lan::FromHost fromHost = lan::DecodeFromHost(in);
  if (!std::holds_alternative<lan::Rejection>(fromHost)) Check(in, fromHost, lan::DecodeFromHost);
  const lan::FromClient fromClient = lan::DecodeFromClient(in);
  if (!std::holds_alternative<lan::Rejection>(fromClient)) Check(in, fromClient, lan::DecodeFromClient);
  const auto name = lan::DecodeAnnouncement(in);
  if (const auto* s = std::get_if<std::string>(&name)) CheckName(*s);
  return 0;
}
