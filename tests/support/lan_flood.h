// A flooding peer of the runner's TCP protocol on raw POSIX sockets, and the steps per second of
// a process read from its state dump: shared by the flood process tests and the flood benchmark.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/net_framing.h"
#include "support/game_processes.h"
#include "support/traitor_house.h"

namespace qvtest::flood {

using Clock = std::chrono::steady_clock;

inline bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t r = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (r <= 0) return false;
    at += static_cast<size_t>(r);
  }
  return true;
}

inline bool ReceiveExactly(int fd, size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t got = 0; got < n;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) < 1) return false;
    const ssize_t r = recv(fd, b.data() + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(netproto::kHeaderLength);
  netproto::WriteHeader(f.data(), static_cast<uint32_t>(payload.size()));
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

inline std::vector<uint8_t> Named(std::vector<uint8_t> head, const std::string& name) {
  head.insert(head.end(), name.begin(), name.end());
  head.push_back(0);
  return head;
}

// One block of frames with 1-byte payloads, the smallest packets there are.
inline std::vector<uint8_t> TinyFrames() {
  std::vector<uint8_t> block;
  for (int i = 0; i < 5000; ++i) {
    const std::vector<uint8_t> f = Frame({9});
    block.insert(block.end(), f.begin(), f.end());
  }
  return block;
}

// Sends `block` again and again for `seconds` without ever waiting long for the peer; reads and
// drops whatever the peer sends meanwhile. The bytes sent.
inline size_t Flood(int fd, const std::vector<uint8_t>& block, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  size_t sent = 0, at = 0;
  std::vector<uint8_t> sink(65536);
  while (Clock::now() < end) {
    pollfd p{fd, POLLOUT | POLLIN, 0};
    if (poll(&p, 1, 50) < 1) continue;
    if (p.revents & POLLIN) {
      if (recv(fd, sink.data(), sink.size(), MSG_DONTWAIT) == 0) break;  // closed
    }
    if (p.revents & (POLLERR | POLLHUP)) break;
    if (!(p.revents & POLLOUT)) continue;
    const ssize_t r = send(fd, block.data() + at, block.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno != EAGAIN) break;
    if (r > 0) {
      sent += static_cast<size_t>(r);
      at = (at + static_cast<size_t>(r)) % block.size();
    }
  }
  return sent;
}

// A TCP connection to 127.0.0.1:port from the loopback address `from` (its own peer address in
// the host's log), through the runner's handshake; -1 when it fails.
inline int Join(const char* from, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, from, &a.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  uint8_t answer[netproto::kAnswerLength];
  netproto::AnswerBytes(answer);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 || !ReceiveExactly(fd, netproto::kGreetingLength) ||
      !SendAll(fd, std::vector<uint8_t>(answer, answer + sizeof answer)) || !ReceiveExactly(fd, netproto::kConfirmLength)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The moment the dump's step counter moves past `after` (the dump is written every ten frames:
// timing from such a moment, not from an arbitrary one, makes a window's count exact to the
// frame). The step and its time; the step stays `after` when none came within ten seconds.
struct StepAt {
  double step;
  Clock::time_point when;
};
inline StepAt NextStep(GameProcess* p, double after) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    const double step = p->Dump()["step"].Number();
    if (step > after || Clock::now() > end) return {step, Clock::now()};
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Steps per second of a process while `during` runs, from its dump's step counter between the
// dump written first once `during` begins and the one written first once it ends.
template <typename During>
double StepsPerSecond(GameProcess* p, During during) {
  const StepAt start = NextStep(p, p->Dump()["step"].Number());
  during();
  const StepAt stop = NextStep(p, p->Dump()["step"].Number());
  const double elapsed = std::chrono::duration<double>(stop.when - start.when).count();
  return elapsed > 0 ? (stop.step - start.step) / elapsed : 0;
}

inline bool InRoom(const JsonValue& dump, const char* room) { return dump["room_name"].text == room; }
inline double Global(const JsonValue& dump, const char* name) { return dump["globals"][name].Number(); }

// A round of three on loopback: the host process, an honest client process A and a raw player M
// from 127.0.0.2 (listed and ready at once). Host and A walk to and fro (thirty times 80 frames)
// from the moment the file `walking` exists (Walk() makes it), so that a calm window and a flood
// window after it see the same play.
struct FloodRound {
  GameProcess* host = nullptr;
  GameProcess* a = nullptr;
  int m = -1;  // M's socket; -1 until the round is reached
  std::string walking;
  void Walk() const { std::ofstream(walking) << "go\n"; }
};

// The round, or the parts reached (m < 0) when a phase failed; the failure is on `game`. Host and
// A run `executable` (a traitor-house built with the test seams).
inline FloodRound StartFloodRound(GameProcesses& game, const std::string& walking,
                                  const std::string& executable = QV_BINARY_DIR "/traitor-house") {
  namespace th = qvtest::th;
  FloodRound r;
  r.walking = walking;
  std::remove(walking.c_str());
  std::string walk = "wait file " + walking + "\n";
  for (int i = 0; i < 30; ++i) walk += "press D\nwait frames 40\nrelease D\npress A\nwait frames 40\nrelease A\n";
  auto player = [&](const char* name, const std::string& script, const std::vector<std::string>& answers) {
    ProcessSpec spec = th::Player(name, script, answers);
    spec.executable = executable;
    return game.Start(spec);
  };
  r.host = player("host", th::HostToLobby() + th::HostStartsWhenAllReady(3) + walk, {"Hostess", "Manor"});
  if (!r.host || !game.WaitUntil("the host's lobby", th::kPhaseSeconds, [&] { return InRoom(r.host->Dump(), "serverLobby"); }))
    return r;
  r.a = player("A", th::ClientToLobbyByAddress() + th::ReadyWhenAllHere(3) + "wait room rmGame\n" + walk,
               {"Alice", "127.0.0.1"});
  if (!r.a || !game.WaitUntil("A in the lobby as player 1", th::kPhaseSeconds, [&] {
        const JsonValue d = r.a->Dump();
        return InRoom(d, "serverLobby") && Global(d, "MyNumber") == 1;
      }))
    return r;
  const int m = Join("127.0.0.2", th::kPlayPort);
  if (m < 0) return r;
  if (!SendAll(m, Frame(Named({0, 1}, "Mallory"))) ||
      !game.WaitAll("all three in a round", th::kPhaseSeconds,
                    [](const JsonValue& d) { return InRoom(d, "rmGame") && Global(d, "gameState") == 1; })) {
    close(m);
    return r;
  }
  r.m = m;
  return r;
}

}  // namespace qvtest::flood
