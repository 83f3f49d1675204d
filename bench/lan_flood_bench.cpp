// A listed player floods a real traitor-house host on loopback for 10 s with the smallest framed
// packets while an honest client plays a round with it: the host's steps per second under the
// flood against its calm rate (the mean of the 5 s just before and just after). Target: the
// flooded rate is at least 0.8 of the calm one, on a quiet machine.
//
// The host is driven through the test seams (input script, dialog answers, state dump), which the
// benchmark build leaves out: QV_FLOOD_GAME names a traitor-house built with them, by default
// the one `make bench` builds in build/bench-seams (or this build's own when it has the seams).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/game_processes.h"
#include "support/lan_flood.h"

using namespace qvtest::flood;

namespace {

constexpr double kCalmSeconds = 5;
constexpr double kFloodSeconds = 10;
constexpr double kTarget = 0.8;

}  // namespace

int main() {
  const char* fromEnv = std::getenv("QV_FLOOD_GAME");
  const std::string game = fromEnv && *fromEnv ? fromEnv : QV_FLOOD_GAME;
  if (!std::filesystem::exists(game)) {
    std::printf("LAN flood: no traitor-house with the test seams at %s (set QV_FLOOD_GAME): skipped\n", game.c_str());
    return 0;
  }
  qvtest::GameProcesses processes("lan_flood_bench");
  const FloodRound round =
      StartFloodRound(processes, std::filesystem::temp_directory_path().string() + "/qv-flood-walking-" + std::to_string(getpid()), game);
  if (round.m < 0) {
    std::printf("LAN flood: the round of three was not reached\n%s\n", processes.Report().c_str());
    return 1;
  }
  round.Walk();
  auto calmWindow = [] { std::this_thread::sleep_for(std::chrono::duration<double>(kCalmSeconds)); };
  const double before = StepsPerSecond(round.host, calmWindow);
  size_t sent = 0;
  const double flooded = StepsPerSecond(round.host, [&] { sent = Flood(round.m, TinyFrames(), kFloodSeconds); });
  close(round.m);
  const double after = StepsPerSecond(round.host, calmWindow);
  std::remove(round.walking.c_str());
  const bool alive = round.host->Running() && round.a->Running();
  const double calm = (before + after) / 2;
  const double ratio = calm > 0 ? flooded / calm : 0;
  std::printf("LAN flood: host %.1f steps/s under a %.0f s flood of %.1f MB of 1-byte packets, %.1f calm (%.1f before, %.1f "
              "after): %.2f of calm; target >= %.1f: %s\n",
              flooded, kFloodSeconds, static_cast<double>(sent) / 1e6, calm, before, after, ratio, kTarget,
              alive && ratio >= kTarget ? "met" : "NOT met");
  if (!alive) std::printf("%s\n", processes.Report().c_str());
  return 0;
}
