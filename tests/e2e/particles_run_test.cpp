// A room's code makes a particle system and bursts of two types; the runner updates the system
// every step, so after three steps only the long-lived particles are left.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/run_program.h"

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
  std::vector<uint8_t> bytes = qvpack::Write(g);
  std::ofstream("particles.win", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  setenv("QV_STOP_AFTER_FRAMES", "5", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "particles.win"});
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("made 9\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("left 5\n"), std::string::npos) << r.output;
}

}  // namespace
