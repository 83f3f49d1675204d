// The game's packets byte for byte: each writer's output against its layout, every writer's
// output accepted by the decoders, and every cut, padded or out-of-range form rejected whole.
// qv-test-link-target: traitor_house_logic
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "game/logic/constants.h"
#include "game/logic/lan_protocol.h"

namespace {

namespace lan = game::lan;
using Bytes = std::vector<uint8_t>;

// Runs a writer on a fresh `buff` (a 2048-byte grow buffer, as the controller makes) and
// returns the bytes it sends.
Bytes Written(const std::function<int32_t(IBuffer*)>& write) {
  // The size is what a writer returns, not the buffer's 2048 bytes. The third argument is an
  // alignment of 1, so fields lie next to each other without padding and the expected bytes can be
  // listed straight through.
  Buffer_Standard buff(2048, BUFFER_GROW, 1);
  int32_t size = write(&buff);
  // Data() is asked for after the write, because a grow can move the storage. The bytes are copied
  // out here since the buffer ends with this function.
  return Bytes(buff.Data(), buff.Data() + size);
}

// Taking ints lets character literals, decimals and hex values share one list; each is narrowed to
// a byte.
Bytes Hex(std::initializer_list<int> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Values picked to strain the fields: a fraction (1999.7), the ends of a 16-bit coordinate (0 and
// 65535), a negative x scale and blends with different bytes set. A record takes 2+2+1+4+4+1+1 =
// 15 bytes, so the three make a packet of 4 + 3*15 = 49.
std::vector<lan::PlayerState> ThreePlayers() {
  return {{100, 200, game::sprPlayerIdle, 1, 16777215, 4, game::KNIFE},
          {1999.7, 0, game::sprPlayerRunning, -1, 255, 2, game::AXE},
          {0, 65535, game::sprPlayerJump, 1, 65280, 0, game::KNIFE}};
}

// The packet of kind T, or T's default after a failure.
template <typename T, typename V>
T As(const V& v) {
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // has to return one. On a Rejection the message carries the decoder's own reason.
  EXPECT_TRUE(std::holds_alternative<T>(v)) << (std::holds_alternative<lan::Rejection>(v)
                                                    ? std::get<lan::Rejection>(v).why
                                                    : "another packet kind");
  // The default keeps std::get from throwing on the wrong alternative, so a failed test goes on
  // and reports the fields as well.
  return std::holds_alternative<T>(v) ? std::get<T>(v) : T{};
}

// A packet of any kind counts as accepted here, even one of another kind than the test meant. This
// and the next function share a signature so a table can choose between them with its fromHost
// flag.
bool RejectedFromHost(const Bytes& b) { return std::holds_alternative<lan::Rejection>(lan::DecodeFromHost(b)); }
bool RejectedFromClient(const Bytes& b) { return std::holds_alternative<lan::Rejection>(lan::DecodeFromClient(b)); }

}  // namespace

TEST(LanProtocol, WritersPutTheLayoutsBytes) {
  // Multi-byte numbers go out lowest byte first: seed 4321 is 0x10E1 and becomes E1 10 00 00, and
  // trap 100123 is 0x1871B and becomes 1B 87 01 00. In the game-data case y 70000 keeps its low 16
  // bits, 70000 - 65536 = 4464 = 0x1170, so 70 11. The ready value 0.5 is truncated to 0.
  struct Case {
    const char* what;
    Bytes written, expected;
  } cases[] = {
      {"announcement", Written([](IBuffer* b) { return lan::WriteAnnouncement(b, "Den"); }), Hex({'D', 'e', 'n', 0})},
      {"lobby, not ready", Written([](IBuffer* b) { return lan::WriteLobby(b, 0, "Ann"); }), Hex({0, 0, 'A', 'n', 'n', 0})},
      {"lobby, ready", Written([](IBuffer* b) { return lan::WriteLobby(b, 1, ""); }), Hex({0, 1, 0})},
      // The host alone: 5 + the name's bytes, receiver 0.
      {"lobby-state of the host alone", Written([](IBuffer* b) { return lan::WriteLobbyState(b, {{0, "Host"}}); }),
       Hex({0, 1, 0, 0, 'H', 'o', 's', 't', 0})},
      {"lobby-state of two", Written([](IBuffer* b) { return lan::WriteLobbyState(b, {{1, "A"}, {0.5, "B"}}); }),
       Hex({0, 2, 0, 1, 'A', 0, 0, 'B', 0})},
      {"start", Written([](IBuffer* b) { return lan::WriteStart(b, 3, 2, 4321, 1); }),
       Hex({1, 2, 3, 2, 0xE1, 0x10, 0, 0, 1})},
      {"key: KEY_D released", Written([](IBuffer* b) { return lan::WriteKey(b, game::KEY_D, 0); }), Hex({1, 4, 3, 0})},
      {"key: KEY_SHIFT pressed", Written([](IBuffer* b) { return lan::WriteKey(b, game::KEY_SHIFT, 1); }), Hex({1, 4, 8, 1})},
      {"trap", Written([](IBuffer* b) { return lan::WriteTrap(b, 100123); }), Hex({1, 5, 0x1B, 0x87, 0x01, 0})},
      {"game over, traitor won", Written([](IBuffer* b) { return lan::WriteGameOver(b, 1); }), Hex({1, 6, 1})},
      {"game over, traitor lost", Written([](IBuffer* b) { return lan::WriteGameOver(b, 0); }), Hex({1, 6, 0})},
      // Integers are truncated and cut to their low bits: x 1999.7 is 1999, blend and health -1
      // are all ones; the x scale is a float.
      {"game-data of one", Written([](IBuffer* b) { return lan::WriteGameData(b, {{1999.7, 70000, 4, -1, -1, -1, 2.9}}); }),
       Hex({1, 3, 1, 0, 0xCF, 0x07, 0x70, 0x11, 4, 0, 0, 0x80, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2})},
  };
  // Vector equality compares the lengths too, so a missing or surplus byte fails as a wrong one
  // does.
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

TEST(LanProtocol, PerReceiverCopiesDifferOnlyInTheReceiverByte) {
  Buffer_Standard buff(2048, BUFFER_GROW, 1);
  // Four bytes of head and three records of 15. Every offset below depends on this size, hence the
  // ASSERT.
  const int32_t size = lan::WriteGameData(&buff, ThreePlayers());
  ASSERT_EQ(size, 49);
  std::vector<Bytes> copies;
  for (int receiver = 0; receiver < 3; ++receiver) {
    // The packet is written once and patched in place for each receiver, so a copy has to be taken
    // before the next patch overwrites the byte.
    lan::PatchReceiver(&buff, lan::kGameReceiverAt, receiver);
    copies.emplace_back(buff.Data(), buff.Data() + size);
  }
  for (int receiver = 0; receiver < 3; ++receiver) {
    Bytes expected = copies[0];
    // The head is 1, 3, count, receiver, which puts the receiver at offset 3. Any other byte
    // changed by the patch makes the comparison with copy 0 fail.
    expected[3] = static_cast<uint8_t>(receiver);
    EXPECT_EQ(copies[receiver], expected);
    const auto p = As<lan::GameDataPacket>(lan::DecodeFromHost(copies[receiver]));
    EXPECT_EQ(p.receiver, receiver);
  }
  // The lobby-state packet carries its receiver at offset 2.
  lan::WriteLobbyState(&buff, {{0, "a"}, {1, "b"}});
  // The same buffer has been written again from its start. The lobby state takes 3 bytes of head
  // and two records of 3 (flag, letter, zero), the 9 bytes decoded below; receiver 1 is valid
  // because the count is 2.
  lan::PatchReceiver(&buff, lan::kLobbyStateReceiverAt, 1);
  EXPECT_EQ(As<lan::LobbyStatePacket>(lan::DecodeFromHost(Bytes(buff.Data(), buff.Data() + 9))).receiver, 1);
}

TEST(LanProtocol, DecodersReadBackWhatTheWritersWrote) {
  const auto state = As<lan::LobbyStatePacket>(lan::DecodeFromHost(
      Written([](IBuffer* b) { return lan::WriteLobbyState(b, {{1, "Ann"}, {0, "Bo"}, {1, ""}}); })));
  EXPECT_EQ(state.count, 3);
  // ASSERT, since the lines below index the vector and would read past its end if records were
  // missing.
  ASSERT_EQ(state.players.size(), 3u);
  EXPECT_TRUE(state.players[0].ready);
  EXPECT_EQ(state.players[0].name, "Ann");
  EXPECT_FALSE(state.players[1].ready);
  EXPECT_EQ(state.players[1].name, "Bo");
  // An empty name is a lone zero byte on the wire and still makes a full record.
  EXPECT_EQ(state.players[2].name, "");

  const auto start = As<lan::StartPacket>(lan::DecodeFromHost(Written([](IBuffer* b) { return lan::WriteStart(b, 4, 3, 4999, 1); })));
  EXPECT_EQ(start.count, 4);
  // Receivers count from 0, so 3 is the highest that a count of 4 allows.
  EXPECT_EQ(start.receiver, 3);
  EXPECT_EQ(start.seed, 4999u);
  EXPECT_TRUE(start.traitor);

  const auto data = As<lan::GameDataPacket>(lan::DecodeFromHost(Written([](IBuffer* b) { return lan::WriteGameData(b, ThreePlayers()); })));
  ASSERT_EQ(data.players.size(), 3u);
  // The writer dropped the fraction of 1999.7, so the decoder sees a whole number.
  EXPECT_EQ(data.players[1].x, 1999);
  EXPECT_EQ(data.players[1].sprite, game::sprPlayerRunning);
  EXPECT_EQ(data.players[1].xscale, -1.0f);
  EXPECT_EQ(data.players[1].health, 2);
  EXPECT_EQ(data.players[1].weapon, game::AXE);
  // The top of the 16-bit range comes back as 65535 and not -1: coordinates are read unsigned.
  EXPECT_EQ(data.players[2].y, 65535);
  EXPECT_EQ(data.players[0].blend, 16777215u);

  EXPECT_EQ(As<lan::TrapPacket>(lan::DecodeFromHost(Written([](IBuffer* b) { return lan::WriteTrap(b, 100123); }))).instanceId, 100123u);
  EXPECT_TRUE(As<lan::GameOverPacket>(lan::DecodeFromHost(Written([](IBuffer* b) { return lan::WriteGameOver(b, 1); }))).traitorWon);

  const auto lobby = As<lan::LobbyPacket>(lan::DecodeFromClient(Written([](IBuffer* b) { return lan::WriteLobby(b, 1, "Zoë"); })));
  EXPECT_TRUE(lobby.ready);
  EXPECT_EQ(lobby.name, "Zoë");
  const auto key = As<lan::KeyPacket>(lan::DecodeFromClient(Written([](IBuffer* b) { return lan::WriteKey(b, game::KEY_SHIFT, 1); })));
  EXPECT_EQ(key.key, game::KEY_SHIFT);
  EXPECT_TRUE(key.pressed);

  auto announced = lan::DecodeAnnouncement(Written([](IBuffer* b) { return lan::WriteAnnouncement(b, "Den"); }));
  EXPECT_EQ(As<std::string>(announced), "Den");
}

TEST(LanProtocol, EveryCutOrPaddedFormIsRejected) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool fromHost;
  } cases[] = {
      {"lobby", Written([](IBuffer* b) { return lan::WriteLobby(b, 1, "Ann"); }), false},
      {"key", Written([](IBuffer* b) { return lan::WriteKey(b, game::KEY_D, 1); }), false},
      {"lobby-state", Written([](IBuffer* b) { return lan::WriteLobbyState(b, {{1, "Ann"}, {0, "Bo"}}); }), true},
      {"start", Written([](IBuffer* b) { return lan::WriteStart(b, 2, 1, 77, 0); }), true},
      {"game-data", Written([](IBuffer* b) { return lan::WriteGameData(b, ThreePlayers()); }), true},
      {"trap", Written([](IBuffer* b) { return lan::WriteTrap(b, 100200); }), true},
      {"game-over", Written([](IBuffer* b) { return lan::WriteGameOver(b, 0); }), true},
  };
  for (const Case& c : cases) {
    // Both names become pointers to functions of one type, so the loop body is the same for
    // packets of either side.
    auto rejected = c.fromHost ? RejectedFromHost : RejectedFromClient;
    // The whole packet has to pass first; if it were refused, the rejections below would prove
    // nothing about cutting and padding.
    EXPECT_FALSE(rejected(c.bytes)) << c.what;
    // Runs from the empty packet to one byte short. The lobby packet 0, 1, 'A', 'n', 'n', 0 is
    // tried at 0 to 5 bytes, and its longest cut loses just the name's closing zero.
    for (size_t n = 0; n < c.bytes.size(); ++n)
      EXPECT_TRUE(rejected(Bytes(c.bytes.begin(), c.bytes.begin() + static_cast<long>(n)))) << c.what << " cut to " << n;
    // A surplus zero could pass for a string's end and a 1 for a flag, so the padding is tried
    // with different values.
    for (uint8_t pad : {0, 1, 255}) {
      Bytes padded = c.bytes;
      padded.push_back(pad);
      EXPECT_TRUE(rejected(padded)) << c.what << " padded with " << int(pad);
    }
  }
  // The announcement: a name that ends inside the datagram, and nothing after it.
  EXPECT_TRUE(std::holds_alternative<lan::Rejection>(lan::DecodeAnnouncement(Hex({'D', 'e', 'n'}))));
  EXPECT_TRUE(std::holds_alternative<lan::Rejection>(lan::DecodeAnnouncement(Hex({'D', 0, 0}))));
  EXPECT_TRUE(std::holds_alternative<lan::Rejection>(lan::DecodeAnnouncement(Bytes{})));
}

TEST(LanProtocol, FieldsOutsideTheirRangeRejectThePacket) {
  const float inf = std::numeric_limits<float>::infinity();
  // One record whose other fields are in range, so a rejection can come from the sprite or the x
  // scale alone. The writer puts both out unchecked; the decoder does the refusing.
  auto record = [](double sprite, double xscale) {
    return Written([=](IBuffer* b) { return lan::WriteGameData(b, {{1, 2, sprite, xscale, 0, 4, 1}}); });
  };
  struct Case {
    const char* what;
    Bytes bytes;
    bool fromHost;
    // The kind the Rejection must name. Once the leading bytes are recognised it is that packet's
    // kind; a command meant for the other side, or no readable command, gives "unknown".
    const char* kind;
  } cases[] = {
      {"key 9", Hex({1, 4, 9, 1}), false, "key"},
      {"key pressed 2", Hex({1, 4, 0, 2}), false, "key"},
      {"lobby ready 2", Hex({0, 2, 'A', 0}), false, "lobby"},
      {"lobby of one byte", Hex({0}), false, "lobby"},
      {"lobby name without its zero", Hex({0, 1, 'A', 'B'}), false, "lobby"},
      {"a host's command from a client", Hex({1, 2, 1, 0, 0, 0, 0, 0, 0}), false, "unknown"},
      {"sub-command 7", Hex({1, 7}), false, "unknown"},
      {"command 2", Hex({2, 0, 0}), false, "unknown"},
      {"empty", Bytes{}, false, "unknown"},
      {"lobby-state count 0", Hex({0, 0, 0}), true, "lobby-state"},
      {"lobby-state count 11", Written([](IBuffer* b) { return lan::WriteLobbyState(b, std::vector<lan::LobbyEntry>(11)); }), true, "lobby-state"},
      {"lobby-state receiver = count", Hex({0, 1, 1, 0, 'A', 0}), true, "lobby-state"},
      {"lobby-state ready 7", Hex({0, 1, 0, 7, 'A', 0}), true, "lobby-state"},
      {"start count 11", Hex({1, 2, 11, 0, 0, 0, 0, 0, 0}), true, "start"},
      {"start receiver 3 of 3", Hex({1, 2, 3, 3, 0, 0, 0, 0, 0}), true, "start"},
      {"start traitor 2", Hex({1, 2, 3, 1, 0, 0, 0, 0, 2}), true, "start"},
      {"game-data sprite 10", record(10, 1), true, "game-data"},
      {"game-data x scale infinite", record(3, inf), true, "game-data"},
      {"game-data x scale NaN", record(3, std::nan("")), true, "game-data"},
      {"game-data count 0", Hex({1, 3, 0, 0}), true, "game-data"},
      {"game-over won 2", Hex({1, 6, 2}), true, "game-over"},
      {"a client's key at a client", Hex({1, 4, 3, 0}), true, "unknown"},
      {"sub-command alone", Hex({1}), true, "unknown"},
  };
  for (const Case& c : cases) {
    // The rejection is itself the wanted alternative here: if the decoder accepts the packet, As
    // reports it and hands back a default Rejection.
    lan::Rejection r = c.fromHost ? As<lan::Rejection>(lan::DecodeFromHost(c.bytes)) : As<lan::Rejection>(lan::DecodeFromClient(c.bytes));
    EXPECT_STREQ(r.kind, c.kind) << c.what;
    EXPECT_FALSE(r.why.empty()) << c.what;
  }
}

TEST(LanProtocol, LongNamesGrowTheBufferAndAreCutOnReceipt) {
  // Ten players with names of 300 characters: more than the 2048 bytes of `buff`, sent whole.
  std::vector<lan::LobbyEntry> players(10, lan::LobbyEntry{1, std::string(300, 'n')});
  Bytes b = Written([&](IBuffer* buff) { return lan::WriteLobbyState(buff, players); });
  // Three bytes of head, then for each player a flag, 300 letters and a zero: 3 + 10 * 302 = 3023.
  EXPECT_EQ(b.size(), 3u + 10 * 302);
  EXPECT_EQ(b.back(), 0);
  const auto state = As<lan::LobbyStatePacket>(lan::DecodeFromHost(b));
  ASSERT_EQ(state.players.size(), 10u);
  // Each name is cut to 64 bytes, yet the reader still moves past its real end: the 236 letters
  // left over would otherwise be taken for the next record's flag and name.
  for (const lan::LobbyPacket& p : state.players) EXPECT_EQ(p.name, std::string(64, 'n'));

  // The cut never splits a UTF-8 sequence: 63 bytes then a two-byte letter keeps 63.
  struct Case {
    // The limit counts bytes, not letters. The é takes two: after 62 letters it ends at 64 and
    // stays, after 63 it would end at 65 and goes. The € takes three, 62 + 3 = 65, and goes; the
    // emoji takes four, 60 + 4 = 64, and stays while the b behind it is dropped.
    std::string sent, kept;
  } cases[] = {
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::string(64, 'a')},
      {std::string(63, 'a') + "é", std::string(63, 'a')},
      {std::string(62, 'a') + "é", std::string(62, 'a') + "é"},
      {std::string(62, 'a') + "€", std::string(62, 'a')},
      {std::string(60, 'a') + "😀" + "b", std::string(60, 'a') + "😀"},
  };
  for (const Case& c : cases) {
    const auto lobby = As<lan::LobbyPacket>(lan::DecodeFromClient(Written([&](IBuffer* buff) { return lan::WriteLobby(buff, 0, c.sent); })));
    EXPECT_EQ(lobby.name, c.kept) << c.sent.size();
  }
}

// Names are cleaned as they are decoded, whoever sent them (a client's lobby packet, the host's
// lobby state, an announcement): what is kept is valid UTF-8 without control or reordering marks.
TEST(LanProtocol, NamesAreRepairedAndStrippedOnReceipt) {
  const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD, for each byte that starts no valid sequence
  // Some literals are split, as in "\xC3" "B", because a hex escape takes in every hex digit that
  // follows and B is one. Bad bytes are replaced one by one: the overlong slash gives two marks,
  // the surrogate three. Of a colour code just the ESC goes, leaving [31m as text. Cleaning comes
  // before the cut: 70 BELs vanish and 64 of the 70 x remain, while 62 letters and a three-byte
  // mark make 65, so the mark is dropped whole.
  struct Case {
    const char* what;
    std::string sent, kept;
  } cases[] = {
      {"plain", "Zoë 😀", "Zoë 😀"},
      {"a lone lead byte", "A\xC3" "B", "A" + kBad + "B"},
      {"a stray continuation byte", "A\x80" "B", "A" + kBad + "B"},
      {"an overlong slash", "A\xC0\xAF" "B", "A" + kBad + kBad + "B"},
      {"a surrogate", "A\xED\xA0\x80" "B", "A" + kBad + kBad + kBad + "B"},
      {"beyond U+10FFFF", "A\xF4\x90\x80\x80", "A" + kBad + kBad + kBad + kBad},
      {"ESC and a colour", "\x1B[31mRed", "[31mRed"},
      {"BEL, CR, LF, TAB, DEL", "A\x07\r\nB\t\x7F" "C", "ABC"},
      {"C1 controls", "A\xC2\x85\xC2\x9B" "B", "AB"},
      {"a right-to-left override", "evil\xE2\x80\xAEgpj.exe", "evilgpj.exe"},
      {"isolates and marks", "\xE2\x81\xA6" "a\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C" "b\xE2\x80\xA8", "ab"},
      {"only controls", "\x1B\x07", ""},
      {"cut after cleaning", std::string(70, '\x07') + std::string(70, 'x'), std::string(64, 'x')},
      {"repairs cut whole", std::string(62, 'a') + "\xFF", std::string(62, 'a')},
  };
  for (const Case& c : cases) {
    // Each name travels by all three routes, so a decoder that skipped the cleaning would show up
    // by itself.
    const auto lobby =
        As<lan::LobbyPacket>(lan::DecodeFromClient(Written([&](IBuffer* b) { return lan::WriteLobby(b, 1, c.sent); })));
    EXPECT_EQ(lobby.name, c.kept) << c.what;
    const auto state = As<lan::LobbyStatePacket>(
        lan::DecodeFromHost(Written([&](IBuffer* b) { return lan::WriteLobbyState(b, {{1, c.sent}}); })));
    ASSERT_EQ(state.players.size(), 1u);
    EXPECT_EQ(state.players[0].name, c.kept) << c.what;
    const auto announced = lan::DecodeAnnouncement(Written([&](IBuffer* b) { return lan::WriteAnnouncement(b, c.sent); }));
    EXPECT_EQ(As<std::string>(announced), c.kept) << c.what;
  }
}
