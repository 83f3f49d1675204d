// The script engine against Lua 5.4 on whole programs. Each program of bench/programs is written
// once in the script language (NAME.qvs, run by qvscript on the bytecode machine and with
// -oldexec on the tree interpreter) and once in Lua (NAME.lua, run by the lua5.4 program). The
// three run interleaved over several passes; the least CPU time (user + system, from the
// process's own accounting) of each is kept, so other work on a shared machine counts as little
// as it can. Start-up is the time of the empty program, shown apart and taken off the run
// column; it lasts a few milliseconds, in which a neighbour's burst or a page-cache miss weighs
// a lot, so each pass runs it kStartupRuns times on each side. Every answer is checked against
// Lua's: a mismatch, or a program that fails, fails the run (exit status 1). Below the table, each
// ratio column's geometric mean and its worst program.
//
//   bench_vm [--passes N] [--no-tree] [--qvscript PATH] [--reference PATH] [PROGRAM...]
// (--qvscript runs another build's driver instead of this build's. --reference runs a second
// driver too, interleaved with the others, and prints its ratio against Lua beside this build's,
// the change between the two, and each program that got more than 5% slower: two builds
// compared on one machine in one run, so that the machine's load weighs on both alike.)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "platform/platform_services.h"

namespace {

const char* const kPrograms[] = {
    "int_mod",     "real_muladd", "fib",        "string_append", "array_2d",    "floor_calls",
    "ds_map_10k",  "ds_map_100k", "ds_map_1m",  "ds_list",       "string_funcs", "instance_vars",
    "with_loop",   "tokenizer",   "flood_fill", "nbody",         "qsort_list",  "qsort_array",
    "helpers",     "priority",    "life",       "global_vars",   "inst_fields", "with_move",
    "call1",       "call3",       "call4",      "call4_local", "call_global", "expr_parser",
    "state_machine", "dijkstra"};

constexpr int kStartupRuns = 20;

struct Run {
  bool ok = false;
  double seconds = 0;  // CPU time of the process
  std::string output;
};

// Runs argv[0] (looked up in PATH) with its output on a pipe.
Run Spawn(const std::vector<std::string>& args) {
  Run run;
  bench::Child child;
  if (!bench::StartWithPipe(args, false, &child)) return run;
  char buffer[4096];
  for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<size_t>(n));
  close(child.out);
  int status = 0;
  rusage usage{};
  if (wait4(child.pid, &status, 0, &usage) != child.pid) return run;
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  run.seconds = secs(usage.ru_utime) + secs(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == '\r')) run.output.pop_back();
  // The answer is the last line (the engine's general log may write before it).
  const size_t line = run.output.rfind('\n');
  if (line != std::string::npos) run.output.erase(0, line + 1);
  return run;
}

enum Side { kVM, kTree, kLua, kReference, kSides };
const char* const kSideNames[] = {"vm", "tree", "lua", "reference"};

// A program this much slower on this build than on the reference build is reported.
constexpr double kSlowerLimit = 1.05;

struct Result {
  double best[kSides] = {1e30, 1e30, 1e30, 1e30};
  std::string answer[kSides];
  bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  int passes = 3;
  bool tree = true;
  std::vector<std::string> names;
  std::string driver = Platform_ExecutableFolder() + "/qvscript";
  std::string reference;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) passes = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--no-tree") == 0) tree = false;
    else if (std::strcmp(argv[i], "--qvscript") == 0 && i + 1 < argc) driver = argv[++i];
    else if (std::strcmp(argv[i], "--reference") == 0 && i + 1 < argc) reference = argv[++i];
    else if (argv[i][0] != '-') names.emplace_back(argv[i]);
  }
  if (names.empty()) names.assign(std::begin(kPrograms), std::end(kPrograms));
  names.erase(std::remove(names.begin(), names.end(), "empty"), names.end());
  names.insert(names.begin(), "empty");  // start-up, reported apart

  const std::string folder = QV_BENCH_PROGRAMS;
  auto command = [&](Side side, const std::string& name) -> std::vector<std::string> {
    switch (side) {
      case kVM: return {driver, folder + "/" + name + ".qvs"};
      case kTree: return {driver, "-oldexec", folder + "/" + name + ".qvs"};
      case kReference: return {reference, folder + "/" + name + ".qvs"};
      default: return {"lua5.4", folder + "/" + name + ".lua"};
    }
  };

  std::vector<Result> results(names.size());
  for (int pass = 0; pass < passes; ++pass) {
    std::fprintf(stderr, "pass %d of %d\n", pass + 1, passes);
    for (size_t p = 0; p < names.size(); ++p) {
      for (int run = 0; run < (p == 0 ? kStartupRuns : 1); ++run) {
        for (int side = 0; side < kSides; ++side) {
          if ((side == kTree && !tree) || (side == kReference && reference.empty())) continue;
          Run r = Spawn(command(static_cast<Side>(side), names[p]));
          Result& res = results[p];
          if (!r.ok) {
            std::fprintf(stderr, "%s on %s failed\n", names[p].c_str(), kSideNames[side]);
            res.failed = true;
            continue;
          }
          res.best[side] = std::min(res.best[side], r.seconds);
          res.answer[side] = r.output;
        }
      }
    }
  }

  bool allGood = true;
  const bool compared = !reference.empty();
  const Result& start = results[0];
  std::printf("\nCPU seconds, least of %d passes\n", passes);
  std::printf("start-up (the empty program, least of %d runs): vm %.4f, tree %.4f, lua %.4f; vm/lua %.2f\n",
              passes * kStartupRuns, start.best[kVM], tree ? start.best[kTree] : 0.0, start.best[kLua],
              start.best[kVM] / start.best[kLua]);
  std::printf("\nratios against Lua 5.4: of the whole program, and less start-up\n");
  std::printf("%-14s %9s %9s %9s %7s %7s %7s %7s", "program", "vm", "tree", "lua", "vm/lua", "run", "tree/lua",
              "run");
  if (compared) std::printf(" %7s %7s", "ref/lua", "vm/ref");
  std::printf("  %s\n", "answer");
  // The summary of each ratio column: geometric mean and the worst program.
  struct Column {
    double logSum = 0, worst = 0;
    int count = 0;
    std::string worstName;
    void Add(double ratio, const std::string& name) {
      if (ratio <= 0) return;
      logSum += std::log(ratio);
      ++count;
      if (ratio > worst) worst = ratio, worstName = name;
    }
  };
  constexpr int kColumns = 6;
  Column columns[kColumns];
  std::vector<std::string> slower;  // programs past kSlowerLimit against the reference
  for (size_t p = 0; p < names.size(); ++p) {
    const Result& r = results[p];
    bool same = !r.failed && r.answer[kVM] == r.answer[kLua] && (!tree || r.answer[kTree] == r.answer[kLua]) &&
                (!compared || r.answer[kReference] == r.answer[kLua]);
    allGood = allGood && same;
    if (p == 0) continue;  // start-up, above
    auto ratio = [&](Side s, bool less) {
      const double a = r.best[s] - (less ? start.best[s] : 0), b = r.best[kLua] - (less ? start.best[kLua] : 0);
      return b > 0 ? a / b : 0.0;
    };
    const double ratios[kColumns] = {ratio(kVM, false),
                                     ratio(kVM, true),
                                     tree ? ratio(kTree, false) : 0.0,
                                     tree ? ratio(kTree, true) : 0.0,
                                     compared ? ratio(kReference, false) : 0.0,
                                     compared ? r.best[kVM] / r.best[kReference] : 0.0};
    for (int c = 0; c < kColumns; ++c) columns[c].Add(ratios[c], names[p]);
    std::printf("%-14s %9.3f %9.3f %9.3f %7.2f %7.2f %7.2f %7.2f", names[p].c_str(), r.best[kVM],
                tree ? r.best[kTree] : 0.0, r.best[kLua], ratios[0], ratios[1], ratios[2], ratios[3]);
    if (compared) {
      std::printf(" %7.2f %7.2f", ratios[4], ratios[5]);
      if (ratios[5] > kSlowerLimit) slower.push_back(names[p]);
    }
    std::printf("  %s%s\n", r.answer[kLua].c_str(),
                same ? "" : ("  MISMATCH vm=" + r.answer[kVM] + " tree=" + r.answer[kTree]).c_str());
  }
  const char* const columnNames[kColumns] = {"vm/lua", "vm/lua less start-up", "tree/lua", "tree/lua less start-up",
                                             "reference/lua", "vm/reference"};
  for (int c = 0; c < kColumns; ++c) {
    if (columns[c].count == 0) continue;
    std::printf("%-23s geometric mean %5.2f, worst %5.2f (%s)\n", columnNames[c],
                std::exp(columns[c].logSum / columns[c].count), columns[c].worst, columns[c].worstName.c_str());
  }
  if (compared) {
    std::printf("more than %.0f%% slower than the reference:", (kSlowerLimit - 1) * 100);
    if (slower.empty()) std::printf(" none");
    for (const std::string& n : slower) std::printf(" %s", n.c_str());
    std::printf("\n");
  }
  if (!allGood) std::fprintf(stderr, "bench_vm: answers differ or a program failed\n");
  return allGood ? 0 : 1;
}
