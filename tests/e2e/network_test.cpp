// Two runners talk over loopback: a host game with a TCP server that echoes what it gets and
// announces itself by UDP broadcast, and a client game that connects through the handshake,
// sends packets (one larger than a receive block) and hears the announcement on a UDP server.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_socket.h"
#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/free_port.h"
#include "support/run_program.h"

namespace {

using qvtest::FreePort;

using qvtest::On;

using qvtest::RunProgram;
using qvtest::RunResult;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

// The events carry source text, so writeCode is off; a file that claims bytecode but holds only
// text is refused at load. lastInstanceId stays above the placed id 100001.
qvpack::GameData OneObjectGame(const std::string& name) {
  qvpack::GameData g;
  g.header.gameName = name;
  g.header.roomOrder = {0};
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = name;
  g.rooms.resize(1);
  g.rooms[0].name = "room0";
  g.rooms[0].speed = 60;
  qvpack::RoomInstance i;
  i.object = 0;
  i.id = 100001;
  g.rooms[0].instances = {i};
  g.header.lastInstanceId = 100010;
  return g;
}

qvpack::GameData HostGame(int tcpPort, int udpPort) {
  qvpack::GameData g = OneObjectGame("host");
  qvpack::Object& o = g.objects[0];
  // Creation order decides the ids: the server comes first and gets 0, which the "host server 0"
  // check relies on.
  On(&o, 0, 0,
     "global.server = network_create_server(0, " + std::to_string(tcpPort) + ", 4);"
     "global.bcast = network_create_socket(1);"
     "global.msg = buffer_create(16, 1, 1);"
     "buffer_write(global.msg, 11, \"announce\");"
     "global.steps = 0;"
     "show_debug_message(\"host server \" + string(global.server));");
  // The 9 bytes are the eight letters of "announce" plus the string's terminator. Repeating every
  // tenth step, up to 24 times in 240 frames, lets a client that starts late still hear one.
  On(&o, 3, 0,
     "global.steps += 1;"
     "if (global.steps mod 10 == 0) network_send_broadcast(global.bcast, " + std::to_string(udpPort) + ", global.msg, 9);");
  On(&o, 7, 68,
     "t = ds_map_find_value(async_load, \"type\");"
     "if (t == 1) show_debug_message(\"host connect \" + string(ds_map_find_value(async_load, \"socket\")) + \" \" + ds_map_find_value(async_load, \"ip\"));"
     "if (t == 3) {"
     "  n = ds_map_find_value(async_load, \"size\");"
     "  show_debug_message(\"host data \" + string(n));"
     "  network_send_packet(ds_map_find_value(async_load, \"id\"), ds_map_find_value(async_load, \"buffer\"), n);"
     "}");
  return g;
}

qvpack::GameData ClientGame(int tcpPort, int udpPort) {
  qvpack::GameData g = OneObjectGame("client");
  qvpack::Object& o = g.objects[0];
  On(&o, 0, 0,
     "global.udp = network_create_server(1, " + std::to_string(udpPort) + ", 4);"
     "global.sock = network_create_socket(0);"
     "global.connected = 0;"
     "show_debug_message(\"client udp \" + string(global.udp) + \" socket \" + string(global.sock));");
  // The client may start before the host listens, so a failed connect leaves the flag at 0 and the
  // next step tries again. Once set, the flag keeps the packets from being sent twice.
  On(&o, 3, 0,
     "if (global.connected == 0) {"
     "  if (network_connect(global.sock, \"127.0.0.1\", " + std::to_string(tcpPort) + ") == 0) {"
     "    global.connected = 1;"
     "    show_debug_message(\"client connected\");"
     "    small = buffer_create(5, 0, 1);"
     "    big = buffer_create(70000, 0, 1);"
     "    network_send_packet(global.sock, small, 5);"
     "    network_send_packet(global.sock, big, 70000);"
     "  }"
     "}");
  // Announcements and echoes arrive in the same event; only the receiving socket's id tells them
  // apart.
  On(&o, 7, 68,
     "if (ds_map_find_value(async_load, \"type\") == 3) {"
     "  if (ds_map_find_value(async_load, \"id\") == global.udp) {"
     "    show_debug_message(\"client announce from \" + ds_map_find_value(async_load, \"ip\"));"
     "  } else {"
     "    show_debug_message(\"client echo \" + string(ds_map_find_value(async_load, \"size\")));"
     "  }"
     "}");
  return g;
}

// The settings go through env because both runs start from threads of one process, where setenv
// would be shared and the frame counts would clash.
RunResult RunGame(const std::string& file, int frames) {
  return RunProgram({"/usr/bin/env", "QV_VIRTUAL_CLOCK=0", "QV_STOP_AFTER_FRAMES=" + std::to_string(frames),
                     "QV_BROADCAST_ADDR=127.255.255.255", kRunner, "-game", file});
}

TEST(NetworkE2E, HostAndClientExchangePacketsAndAnnouncements) {
  const int tcpPort = FreePort(false), udpPort = FreePort(true);
  qvtest::WriteGameFile(HostGame(tcpPort, udpPort), "net_host.win");
  qvtest::WriteGameFile(ClientGame(tcpPort, udpPort), "net_client.win");
  RunResult host, client;
  // The host runs 90 frames longer, about 1.5 seconds at speed 60, so it is still there to echo
  // while the client finishes. Each thread writes only its own result, read after the joins.
  std::thread hostThread([&] { host = RunGame("net_host.win", 240); });
  std::thread clientThread([&] { client = RunGame("net_client.win", 150); });
  hostThread.join();
  clientThread.join();

  EXPECT_EQ(host.exitCode, 0) << host.output;
  EXPECT_EQ(client.exitCode, 0) << client.output;
  // Ids: the client's UDP server 0 and socket 1; the host's server 0, broadcast socket 1, and the
  // accepted connection 2.
  EXPECT_NE(host.output.find("host server 0"), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("Client(2) Conected: 127.0.0.1"), std::string::npos) << host.output;
  // On a loaded machine the client's first handshake can time out; its retry is then connection 3.
  EXPECT_TRUE(host.output.find("host connect 2 127.0.0.1") != std::string::npos ||
              host.output.find("host connect 3 127.0.0.1") != std::string::npos)
      << host.output;
  // The newline pins the whole number: without it, a size such as 512 would also match.
  EXPECT_NE(host.output.find("host data 5\n"), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("host data 70000\n"), std::string::npos) << host.output;
  EXPECT_NE(client.output.find("client udp 0 socket 1"), std::string::npos) << client.output;
  EXPECT_NE(client.output.find("client connected"), std::string::npos) << client.output;
  EXPECT_NE(client.output.find("client echo 5\n"), std::string::npos) << client.output;
  EXPECT_NE(client.output.find("client echo 70000\n"), std::string::npos) << client.output;
  EXPECT_NE(client.output.find("client announce from 127.0.0.1"), std::string::npos) << client.output;
}

}  // namespace
