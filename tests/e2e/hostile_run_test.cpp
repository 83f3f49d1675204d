// Hostile input that reaches a running game: depths that are not numbers, damaged saved games,
// room orders and collision boxes from a damaged file, a file of empty chunks, run-time errors in
// running code, a peer that never reads, a full disk (the file-size limit) and containers a game
// never frees. Each ends in a clear refusal or goes on unharmed, under the sanitizers.
// qv-test-link-target: qvpack_writer
// qv-test-link: net
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/net_framing.h"
#include "platform/platform_socket.h"
#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/json_reader.h"
#include "support/free_port.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

using qvtest::FreePort;

using qvtest::ControllerGame;
using qvtest::On;
using qvtest::RunProgram;
using qvtest::RunResult;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

RunResult RunGame(const qvpack::GameData& g, const std::string& file, const std::string& frames = "3") {
  qvtest::WriteGameFile(g, file);
  setenv("QV_STOP_AFTER_FRAMES", frames.c_str(), 1);
  RunResult r = RunProgram({kRunner, "-game", file});
  unsetenv("QV_STOP_AFTER_FRAMES");
  return r;
}

void ExpectClean(const RunResult& r) {
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("runtime error:"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
}

// A 4 x 4 sprite of two frames.
qvpack::Sprite FramedSprite() {
  qvpack::Sprite s;
  s.name = "framed";
  s.width = s.height = 4;
  s.bboxRight = s.bboxBottom = 3;
  s.frames = {-1, -1};
  return s;
}

// ---- depths that are not numbers ----

TEST(HostileRun, AnInstanceWhoseDepthIsNotANumberIsDrawnWithAndWithoutTiles) {
  for (int tiles : {0, 1, 2}) {
    qvpack::GameData g = ControllerGame("NanDepth");
    On(&g.objects[0], 0, 0, "var big; big = power(10, 308) * 100; depth = big - big;");
    On(&g.objects[0], 8, 0, "draw_rectangle(0, 0, 4, 4, false);");
    g.rooms[0].tiles.resize(static_cast<size_t>(tiles));
    SCOPED_TRACE(tiles);
    ExpectClean(RunGame(g, "nan_depth.win"));
  }
}

// Frame indices a script may set, drawn as the instance's own sprite (no draw event of its own)
// and by the draw action.
TEST(HostileRun, AnInstanceWhoseFrameIsNotANumberOrHugeIsDrawn) {
  for (const char* index : {"big - big", "big", "-big", "power(10, 30)", "-power(10, 30)"}) {
    SCOPED_TRACE(index);
    qvpack::GameData g = ControllerGame("NanFrame");
    g.sprites.push_back(FramedSprite());
    g.objects[0].sprite = 0;
    g.objects.resize(2);
    g.objects[1].name = "drawer";
    On(&g.objects[0], 0, 0,
       std::string("var big; big = power(10, 308) * 100; image_speed = 0; image_index = ") + index +
           "; global.f = image_index; instance_create(0, 0, drawer);");
    On(&g.objects[1], 8, 0, "action_draw_sprite(0, 0, 0, global.f);");
    ExpectClean(RunGame(g, "nan_frame.win"));
  }
}

// ---- damaged saved games ----

// A game with a tile at depth 777 and an instance at depth 4321. In "save" mode the first step
// saves; in "load" mode it loads the file; in "none" mode it does neither. The dump after the
// last frame tells whether anything changed.
qvpack::GameData SaveGame(const std::string& mode) {
  qvpack::GameData g = ControllerGame("Damaged");
  g.objects.resize(2);
  g.objects[1].name = "thing";
  g.objects[1].depth = 4321;
  g.sprites.push_back(FramedSprite());
  g.objects[1].sprite = 0;
  qvpack::RoomInstance t;
  t.object = 1;
  t.id = 100002;
  t.x = 12;
  g.rooms[0].instances.push_back(t);
  qvpack::RoomTile tile;
  tile.depth = 777;
  g.rooms[0].tiles = {tile};
  std::string step = "global.k += 1;";
  if (mode == "save") step += "if (global.k == 1) game_save(\"slot.sav\");";
  if (mode == "load") step += "if (global.k == 1) game_load(\"slot.sav\");";
  On(&g.objects[0], 0, 0, "global.k = 0;");
  On(&g.objects[1], 0, 0, "image_speed = 0; image_index = 1.625;");
  On(&g.objects[0], 3, 0, step + "with (thing) x += 1;");
  return g;
}

// Sets the 32-bit word that holds the float `value` (its first occurrence) to all ones, which as a
// float is not a number.
bool DamageFloat(const std::string& path, float value) {
  std::string bytes = qvtest::ReadTextFile(path);
  char pattern[4];
  std::memcpy(pattern, &value, 4);
  const size_t at = bytes.find(std::string(pattern, 4));
  if (at == std::string::npos) return false;
  std::memset(&bytes[at], 0xFF, 4);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return true;
}

TEST(HostileRun, DamagedSavedGamesAreRefusedAndTheGameGoesOn) {
  setenv("QV_STATE_DUMP", "damaged_dump.json", 1);
  ExpectClean(RunGame(SaveGame("none"), "damaged.win", "5"));
  const std::string unchanged = qvtest::ReadTextFile("damaged_dump.json");
  // A tile's depth, an instance's depth, an instance's frame index.
  for (float word : {777.0f, 4321.0f, 1.625f}) {
    SCOPED_TRACE(word);
    ExpectClean(RunGame(SaveGame("save"), "damaged.win", "2"));
    // The save lands in the game's save area; find it wherever that is.
    std::string saved;
    for (const auto& e : fs::recursive_directory_iterator(std::getenv("XDG_DATA_HOME")))
      if (e.path().filename() == "slot.sav") saved = e.path();
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(DamageFloat(saved, word));
    const RunResult r = RunGame(SaveGame("load"), "damaged.win", "5");
    ExpectClean(r);
    EXPECT_EQ(qvtest::JsonWithout(qvtest::ReadTextFile("damaged_dump.json"), {"counters"}), qvtest::JsonWithout(unchanged, {"counters"}));
  }
  unsetenv("QV_STATE_DUMP");
}

// ---- damaged game data ----

TEST(HostileRun, ARoomOrderNamingNoRoomOfTheFileIsRefusedAtLoad) {
  for (int32_t first : {5, INT32_MAX, -3}) {
    qvpack::GameData g = ControllerGame("RoomOrder");
    g.header.roomOrder = {first};
    const RunResult r = RunGame(g, "room_order.win");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Bad game data: the room order names room " + std::to_string(first)), std::string::npos)
        << r.output;
  }
}

TEST(HostileRun, CollisionBoxesOutsideTheFrameAndFarInstancesEndTheirChecks) {
  qvpack::GameData g = ControllerGame("Boxes");
  qvpack::Sprite s;
  s.name = "box";
  s.width = s.height = 8;
  s.bboxLeft = 1 << 29;
  s.bboxRight = INT_MAX;
  s.bboxTop = 0;
  s.bboxBottom = INT_MIN;
  s.frames = {-1};
  s.masks.push_back(std::vector<uint8_t>(8, 0xFF));
  g.sprites.push_back(s);
  g.objects.resize(2);
  g.objects[1].name = "block";
  g.objects[1].sprite = 0;
  On(&g.objects[0], 0, 0,
     "a = instance_create(10, 10, block); b = instance_create(10, 10, block);"
     "far = instance_create(3000000000, 3000000000, block); far2 = instance_create(3000000000, 3000000000, block);");
  On(&g.objects[0], 3, 0,
     "with (a) show_debug_message(\"meet \" + string(place_meeting(x, y, block)));"
     "with (far) show_debug_message(\"far \" + string(place_meeting(x, y, block)));"
     "show_debug_message(\"box \" + string(sprite_get_bbox_left(0)) + \" \" + string(sprite_get_bbox_bottom(0)));");
  const RunResult r = RunGame(g, "boxes.win");
  ExpectClean(r);
  EXPECT_NE(r.output.find("meet 1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("box 7 0"), std::string::npos) << r.output;  // clamped into the 8 x 8 frame
}

// The peak resident memory of this test's children.
long ChildrenPeakKiB() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_maxrss;
}

TEST(HostileRun, AFileOfEmptyChunksIsRefusedAtItsFirstUnknownChunk) {
  // 128 MiB of chunks with tag 0 and no body: millions of chunk headers.
  constexpr uint32_t kBody = 128u << 20;
  std::vector<uint8_t> bytes(8 + kBody, 0);
  std::memcpy(bytes.data(), "FORM", 4);
  std::memcpy(bytes.data() + 4, &kBody, 4);
  std::ofstream("empty_chunks.win", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes = {};
  const RunResult r = RunProgram({kRunner, "-game", "empty_chunks.win"});
  EXPECT_EQ(r.exitCode, 1) << r.output.substr(0, 2000);
  // One line for the one chunk looked at, not one per chunk.
  EXPECT_LT(r.output.size(), 20000u) << r.output.substr(0, 2000);
  // The file once in memory and the runner's own needs, not a list of every chunk.
  EXPECT_LT(ChildrenPeakKiB(), (128 + 300) * 1024L);
}

// A container of the right length whose first chunk is no header: an all-zero body just under
// the 2 GiB a file may have (sparse, so it costs no disk). Refused from its first bytes, without
// reading the rest.
TEST(HostileRun, AFileWhoseFirstChunkIsNoHeaderIsRefusedWithoutReadingIt) {
  constexpr uint64_t kSize = (uint64_t{1} << 31) - 16;
  {
    std::ofstream f("zero_body.win", std::ios::binary);
    const uint32_t length = static_cast<uint32_t>(kSize - 8);
    f.write("FORM", 4);
    f.write(reinterpret_cast<const char*>(&length), 4);
  }
  fs::resize_file("zero_body.win", kSize);
  const RunResult r = RunProgram({kRunner, "-game", "zero_body.win"});
  fs::remove("zero_body.win");
  EXPECT_EQ(r.exitCode, 1) << r.output.substr(0, 2000);
  EXPECT_NE(r.output.find("its first chunk is"), std::string::npos) << r.output.substr(0, 2000);
  EXPECT_NE(r.output.find("not the header (GEN8)"), std::string::npos) << r.output.substr(0, 2000);
  EXPECT_LT(ChildrenPeakKiB(), 512 * 1024L) << "the file was read";
}

// ---- run-time errors in running code ----

TEST(HostileRun, ARunTimeErrorEndsTheRunThroughItsShutdown) {
  const fs::path tmp = fs::absolute("runtime_error_tmp");
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  const std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  qvpack::GameData g = ControllerGame("RuntimeError");
  On(&g.objects[0], 3, 0, "global.m = ds_map_create(); global.s = \"text\"; x = global.s - 1;");
  const RunResult r = RunGame(g, "runtime_error.win", "10");
  if (oldTmp.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", oldTmp.c_str(), 1);
  EXPECT_NE(r.output.find("Cannot operate on string type"), std::string::npos) << r.output;
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("LeakSanitizer"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::is_empty(tmp)) << "the run's temporary folder was left behind";
}

// ---- containers a game never frees ----

TEST(HostileRun, ContainersAndBuffersAGameNeverFreedEndWithTheRun) {
  qvpack::GameData g = ControllerGame("Leaky");
  On(&g.objects[0], 0, 0,
     "m = ds_map_create(); ds_map_add(m, \"k\", \"v\"); l = ds_list_create(); ds_list_add(l, 1); ds_list_add(l, \"two\");"
     "ds_map_add(m, \"l\", ds_list_create()); g = ds_grid_create(4, 4); q = ds_queue_create();"
     "ds_queue_enqueue(q, \"x\"); b = buffer_create(64, buffer_grow, 1); buffer_write(b, buffer_u32, 7);");
  const RunResult r = RunGame(g, "leaky.win");
  ExpectClean(r);
}

// ---- a full disk ----

TEST(HostileRun, ASaveThatPassesTheFileSizeLimitFailsAndKeepsTheEarlierSave) {
  qvpack::GameData g = ControllerGame("SizeLimit");
  g.objects.resize(2);
  g.objects[1].name = "thing";
  On(&g.objects[0], 0, 0, "global.k = 0;");
  On(&g.objects[0], 3, 0,
     "global.k += 1;"
     "if (global.k == 1) game_save(\"slot.sav\");"
     "if (global.k == 2) repeat (2000) instance_create(1, 1, thing);"
     "if (global.k == 3) game_save(\"slot.sav\");"
     "if (global.k == 5) show_debug_message(\"still running\");");
  qvtest::WriteGameFile(g, "size_limit.win");
  setenv("QV_STOP_AFTER_FRAMES", "6", 1);
  // 64 KiB: the first save fits, the one with 2000 more instances does not.
  const RunResult r = RunProgram({"/bin/sh", "-c", "ulimit -f 128 && exec " + kRunner + " -game size_limit.win"});
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("still running"), std::string::npos) << r.output;
  std::string saved;
  int leftovers = 0;
  for (const auto& e : fs::recursive_directory_iterator(std::getenv("XDG_DATA_HOME"))) {
    if (e.path().filename() == "slot.sav") saved = e.path();
    if (e.path().filename().string().find(".qvtmp") != std::string::npos) ++leftovers;
  }
  ASSERT_FALSE(saved.empty());
  EXPECT_LT(fs::file_size(saved), 64u * 1024u);
  EXPECT_EQ(leftovers, 0);
}

// ---- a peer that never reads ----

bool ReadExactly(int fd, size_t n) {
  std::vector<uint8_t> b(n);
  size_t got = 0;
  while (got < n) {
    ssize_t r = recv(fd, b.data() + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// An echo server on `port` that ends the game when its first peer goes, saying how long after
// that peer came.
qvpack::GameData EchoGame(int port) {
  qvpack::GameData g = ControllerGame("Echo");
  g.rooms[0].speed = 60;
  On(&g.objects[0], 0, 0,
     "global.server = network_create_server(0, " + std::to_string(port) + ", 8); global.t0 = 0;"
     "show_debug_message(\"listening\");");
  On(&g.objects[0], 7, 68,
     "var t; t = ds_map_find_value(async_load, \"type\");"
     "if (t == 1) global.t0 = get_timer();"
     "if (t == 2) { show_debug_message(\"peer gone after \" + string((get_timer() - global.t0) / 1000000)); game_end(); }"
     "if (t == 3) network_send_packet(ds_map_find_value(async_load, \"id\"), ds_map_find_value(async_load, \"buffer\"),"
     "  ds_map_find_value(async_load, \"size\"));");
  return g;
}

// A raw peer that connected and answered the greeting; -1 when the host never listened.
int HandshakenPeer(int port) {
  int fd = -1;
  for (int attempt = 0; attempt < 600 && fd < 0; ++attempt) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (fd < 0) return -1;
  uint8_t answer[netproto::kAnswerLength];
  netproto::AnswerBytes(answer);
  if (!ReadExactly(fd, netproto::kGreetingLength) ||
      send(fd, answer, sizeof answer, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof answer) ||
      !ReadExactly(fd, netproto::kConfirmLength)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends all of `bytes`; false once the host closed the connection.
bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t r = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return true;
}

TEST(HostileRun, APeerThatNeverReadsIsClosedWithoutStallingTheFrames) {
  const int port = FreePort();
  qvtest::WriteGameFile(EchoGame(port), "echo.win");
  setenv("QV_STOP_AFTER_FRAMES", "3600", 1);  // a minute at room speed, if the peer is never closed
  setenv("QV_VIRTUAL_CLOCK", "0", 1);
  RunResult host;
  std::thread hostThread([&] { host = RunProgram({kRunner, "-game", "echo.win"}); });

  // The peer sends framed packets and never reads.
  const int fd = HandshakenPeer(port);
  if (fd < 0) {
    hostThread.join();
    unsetenv("QV_STOP_AFTER_FRAMES");
    unsetenv("QV_VIRTUAL_CLOCK");
  }
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> packet(netproto::kHeaderLength + 64 * 1024, 'p');
  netproto::WriteHeader(packet.data(), 64 * 1024);
  size_t sent = 0;
  while (sent < (64u << 20)) {  // far more than the host keeps for a peer
    ssize_t r = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    if (r <= 0) break;  // the host closed the connection
    sent += static_cast<size_t>(r);
  }
  hostThread.join();
  close(fd);
  unsetenv("QV_STOP_AFTER_FRAMES");
  unsetenv("QV_VIRTUAL_CLOCK");
  ExpectClean(host);
  EXPECT_NE(host.output.find("does not read; closing it"), std::string::npos) << host.output;
  const size_t at = host.output.find("peer gone after ");
  ASSERT_NE(at, std::string::npos) << host.output;
  // Waiting on the peer would take 0.12 s for every echo past the first few megabytes, minutes
  // in all; the frames go on instead. (A generous bound: this is not a benchmark.)
  EXPECT_LT(std::stod(host.output.substr(at + 16)), 30.0) << host.output;
}

TEST(HostileRun, PeersHoldingUnfinishedFramesAreClosedPastTheCap) {
  const int port = FreePort();
  qvtest::WriteGameFile(EchoGame(port), "held.win");
  setenv("QV_STOP_AFTER_FRAMES", "3600", 1);
  setenv("QV_VIRTUAL_CLOCK", "0", 1);
  RunResult host;
  std::thread hostThread([&] { host = RunProgram({kRunner, "-game", "held.win"}); });
  // Each peer announces a frame of the largest size and sends all of it but one megabyte.
  std::vector<uint8_t> partial(netproto::kHeaderLength + (15u << 20), 'h');
  netproto::WriteHeader(partial.data(), static_cast<uint32_t>(netproto::kMaxFramePayload));
  // Five such peers hold 75 MiB: the fifth passes the 64 MiB all connections may hold.
  std::vector<int> peers;
  for (int k = 0; k < 5; ++k) {
    const int fd = HandshakenPeer(port);
    if (fd < 0) break;
    peers.push_back(fd);
    if (!SendAll(fd, partial)) break;
  }
  hostThread.join();
  for (int fd : peers) close(fd);
  unsetenv("QV_STOP_AFTER_FRAMES");
  unsetenv("QV_VIRTUAL_CLOCK");
  ExpectClean(host);
  EXPECT_NE(host.output.find("unfinished frames hold more than"), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("peer gone after"), std::string::npos) << host.output;
}

}  // namespace
