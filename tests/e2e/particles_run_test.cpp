// A room's code makes a particle system and bursts of two types; the runner updates the system
// every step, so after three steps only the long-lived particles are left.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

constexpr char kCreate[] =
    "ps = part_system_create();"
    "long = part_type_create(); part_type_life(long, 100, 100);"
    "brief = part_type_create(); part_type_life(brief, 1, 1);"
    "part_particles_create(ps, 10, 10, long, 5);"
    "part_particles_create(ps, 10, 10, brief, 4);"
    "show_debug_message(\"made \" + string(part_particles_count(ps)));"
    "t = 0;";
constexpr char kStep[] =
    "t += 1;"
    "if (t == 3) show_debug_message(\"left \" + string(part_particles_count(ps)));";

TEST(ParticlesRun, SystemsAgeEveryStep) {
  qvpack::GameData g;
  g.header.gameName = "Particles";
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "obj_emitter";
  qvpack::Action step;
  step.codeText = kStep;
  g.objects[0].events[3].push_back({0, {step}});
  g.rooms.resize(1);
  g.rooms[0].name = "room_particles";
  qvpack::RoomInstance inst;
  inst.object = 0;
  inst.id = 100001;
  inst.creationCodeText = kCreate;
  g.rooms[0].instances.push_back(inst);
  qvtest::WriteGameFile(g, "particles.win");
  setenv("QV_STOP_AFTER_FRAMES", "5", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "particles.win"});
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("made 9\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("left 5\n"), std::string::npos) << r.output;
}

// A stream of two particles a step that live three steps fills the system to six and holds it
// there; an explosion's particles (in the effect system made on first use, the next free slot)
// die out by themselves. The counts each step land in the state dump.
constexpr char kStreamCreate[] =
    "global.counts = \"\"; k = 0;"
    "ps = part_system_create();"
    "t = part_type_create(); part_type_life(t, 3, 3);"
    "em = part_emitter_create(ps);"
    "part_emitter_region(ps, em, 0, 10, 0, 10, 0, 0);"
    "part_emitter_stream(ps, em, t, 2);"
    "effect_create_below(0, 100, 100, 1, c_red);"
    "below = ps + 1;";
constexpr char kStreamStep[] =
    "k += 1;"
    "global.counts += string(part_particles_count(ps)) + \"/\" + string(part_particles_count(below)) + \" \";"
    "if (k == 40) game_end();";

TEST(ParticlesRun, StreamAndEffectCountsOverFramesReachTheStateDump) {
  qvpack::GameData g;
  g.header.gameName = "Streams";
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "obj_stream";
  qvpack::Action create, step;
  create.codeText = kStreamCreate;
  step.codeText = kStreamStep;
  g.objects[0].events[0].push_back({0, {create}});
  g.objects[0].events[3].push_back({0, {step}});
  g.rooms.resize(1);
  g.rooms[0].name = "room_stream";
  qvpack::RoomInstance inst;
  inst.object = 0;
  inst.id = 100001;
  g.rooms[0].instances.push_back(inst);
  qvtest::WriteGameFile(g, "particles_stream.win");
  std::remove("particles_stream.json");
  setenv("QV_STATE_DUMP", "particles_stream.json", 1);
  setenv("QV_STOP_AFTER_FRAMES", "100", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "particles_stream.win"});
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string counts = qvtest::JsonStringMember(qvtest::ReadTextFile("particles_stream.json"), "counts");
  std::istringstream in(counts);
  std::vector<int> stream, effect;
  for (std::string entry; in >> entry;) {
    stream.push_back(std::stoi(entry.substr(0, entry.find('/'))));
    effect.push_back(std::stoi(entry.substr(entry.find('/') + 1)));
  }
  ASSERT_EQ(stream.size(), 40u) << counts;
  // Step events come before the particle stage: step 1 sees the system before its first update.
  const std::vector<int> filling{0, 2, 4, 6, 6, 6};
  EXPECT_EQ(std::vector<int>(stream.begin(), stream.begin() + 6), filling) << counts;
  EXPECT_EQ(stream.back(), 6) << counts;
  // The runner seeds the shared generator at start, so the explosion's lives repeat: it is made
  // whole in the create event and dies out by itself.
  const std::vector<int> explosion{21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 16, 14, 13, 7, 1, 0};
  EXPECT_EQ(std::vector<int>(effect.begin(), effect.begin() + 18), explosion) << counts;
  EXPECT_EQ(effect.back(), 0) << counts;
}

}  // namespace
