// The host's begin step in a round of ten players: held keys applied to every player and the
// game-data packet written and sent to ten loop-back connections. The players' own movement
// events are recorded, not run (the world of tests/support/lan_world.h): this is the network
// controller's share of the step. The target is at most 1 ms of
// CPU per step (0.06 of a 60 Hz frame), taken as the minimum of several runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "net/net_manager.h"
#include "tests/support/lan_world.h"

using namespace game;

namespace {

constexpr int kPlayers = 10;
constexpr double kTargetMs = 1.0;

qvtest::LanWorld& World() {
  static qvtest::LanWorld world;
  static bool ready = [] {
    std::string error;
    if (!world.Load(QV_BINARY_DIR "/game/traitor-house.win", &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return true;
  }();
  (void)ready;
  return world;
}

// A host controller with a real server on a free loop-back port and ten real connections to it,
// in a round with every player holding right and run.
CInstance* RoundOfTen() {
  World().Reset();
  CInstance* host = World().MakeController(true);
  double server = -1;
  int port = 19150;
  for (; port < 19250; ++port) {
    server = Call(host, host, fn::network_create_server, 0, port, kPlayers).Real();
    if (server >= 0) break;
  }
  I(host, inst::server) = server;
  // Each connect waits for the handshake, in which this process's server accepts and the host's
  // connect event lists the connection.
  for (int n = 0; n < kPlayers; ++n)
    Call(host, host, fn::network_connect, Call(host, host, fn::network_create_socket, 0), "127.0.0.1", port);
  for (int n = 0; n < kPlayers; ++n) {
    CInstance* player = World().Make(objPlayer, 100 + 50 * n, 400);
    I(player, inst::mHealth) = 4;
    I(player, inst::mAmITheTraitor) = n == 0;
    for (int k = 0; k <= KEY_SHIFT; ++k) G(global::Keys).SetAt(n, k, k == KEY_D || k == KEY_SHIFT);
  }
  G(global::gameState) = CMD_GAME;
  return host;
}

void BM_HostRoundStep(benchmark::State& state) {
  static CInstance* host = RoundOfTen();  // one round for every repetition
  const double listed = Call(host, host, fn::ds_list_size, I(host, inst::socketlist)).Real();
  if (listed != kPlayers) {
    state.SkipWithError(("only " + std::to_string(listed) + " loop-back connections were made").c_str());
    return;
  }
  int steps = 0;
  for (auto _ : state) {
    World().BeginStep();
    if (++steps % 64 == 0) {
      // The clients' side reads what arrived, outside the host's step.
      state.PauseTiming();
      Network_Tick();
      qvtest::LanWorld::raised().clear();
      state.ResumeTiming();
    }
  }
  state.counters["players"] = kPlayers;
}
BENCHMARK(BM_HostRoundStep)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(false);

// Prints the minimum over the runs against the target.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        const double ms = r.GetAdjustedCPUTime() / 1000.0;
        if (best_ < 0 || ms < best_) best_ = ms;
      }
  }
  double best_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("host round step, %d players: %.3f ms CPU per step (minimum of runs); target <= %.1f ms: %s\n", kPlayers,
              reporter.best_, kTargetMs, reporter.best_ >= 0 && reporter.best_ <= kTargetMs ? "met" : "NOT met");
  World().Reset();
  return 0;
}
