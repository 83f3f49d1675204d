// Writes the seeds of the LAN fuzz targets (fuzz/corpus/lan_decode and fuzz/corpus/lan_handlers)
// with the game's own packet writers. Built by hand when the packets change, from a test build:
//   clang++ -std=c++20 -fsanitize=address,undefined -I src -I . fuzz/seed_writers/write_lan_seeds.cpp \
//       game/logic/lan_protocol.cpp build/test/libqv_core.a build/test/libqv_platform.a -o /tmp/write_lan_seeds
//   /tmp/write_lan_seeds fuzz/corpus
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "game/logic/constants.h"
#include "game/logic/lan_protocol.h"

namespace lan = game::lan;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Written(const std::function<int32_t(IBuffer*)>& write) {
  Buffer_Standard buff(2048, BUFFER_GROW, 1);
  const int32_t size = write(&buff);
  return Bytes(buff.Data(), buff.Data() + size);
}

void Save(const std::string& path, const Bytes& b) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

// One handler-sequence step that delivers a packet: op, socket, length, bytes.
void Deliver(Bytes* seq, uint8_t op, uint8_t socket, const Bytes& packet) {
  seq->push_back(op);
  seq->push_back(socket);
  seq->push_back(static_cast<uint8_t>(packet.size()));
  seq->insert(seq->end(), packet.begin(), packet.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  const std::vector<lan::PlayerState> three = {{100, 200, 3, 1, 16777215, 4, 1}, {1999, 0, 4, -1, 255, 2, 2}, {0, 65535, 9, 1, 0, 0, 1}};
  const std::vector<std::pair<const char*, Bytes>> packets = {
      {"announcement", Written([](IBuffer* b) { return lan::WriteAnnouncement(b, "Den"); })},
      {"lobby", Written([](IBuffer* b) { return lan::WriteLobby(b, 1, "Ann"); })},
      {"lobby_state", Written([](IBuffer* b) { return lan::WriteLobbyState(b, {{1, "Host"}, {0, "Ann"}}); })},
      {"start", Written([](IBuffer* b) { return lan::WriteStart(b, 3, 1, 4321, 0); })},
      {"game_data", Written([&](IBuffer* b) {
         const int32_t size = lan::WriteGameData(b, three);
         lan::PatchReceiver(b, lan::kGameReceiverAt, 1);
         return size;
       })},
      {"key", Written([](IBuffer* b) { return lan::WriteKey(b, game::KEY_D, 1); })},
      {"trap", Written([](IBuffer* b) { return lan::WriteTrap(b, 100001); })},
      {"game_over", Written([](IBuffer* b) { return lan::WriteGameOver(b, 1); })},
  };
  for (const auto& [name, bytes] : packets) Save(dir + "/lan_decode/" + name, bytes);

  // Host: three connect (op 0), lobby packets (op 2), a step (op 3), a round (op 4) with keys.
  Bytes host = {0};
  for (uint8_t s : {0, 1, 2}) host.insert(host.end(), {0, s});
  Deliver(&host, 2, 1, packets[1].second);
  host.insert(host.end(), {3, 0, 4, 0, 1, 2, 3});
  Deliver(&host, 2, 2, packets[5].second);
  host.insert(host.end(), {1, 1, 0, 3, 3, 0, 4, 0, 3, 0});
  Save(dir + "/lan_handlers/host_round", host);

  // Client: a lobby state, a start, the game room (op 2), game data, a trap (op 3) and the end.
  Bytes client = {1};
  auto fromHost = [&](const Bytes& p) {
    client.push_back(0);
    client.push_back(static_cast<uint8_t>(p.size()));
    client.insert(client.end(), p.begin(), p.end());
  };
  fromHost(packets[2].second);
  fromHost(packets[3].second);
  client.push_back(2);
  fromHost(packets[4].second);
  client.push_back(3);
  fromHost(packets[6].second);
  fromHost(packets[7].second);
  Save(dir + "/lan_handlers/client_round", client);
  return 0;
}
