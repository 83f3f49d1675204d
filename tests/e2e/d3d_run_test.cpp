// A game draws in 3-D: a model saved to and loaded from the save area, a buffer in its own
// vertex format, lights, and bad arguments (a light index out of range, texture values that name
// nothing, model files that are not models). The runner reports what it must and keeps running.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"

namespace {

// Runs a game whose one instance builds 3-D resources in its creation code and uses them in its
// draw event, mixing valid calls with bad arguments. The creation code must run first, since it
// leaves the model n, the buffer vb and the counter t for the draw code. Both scripts report
// through show_debug_message, and the test looks for those lines in the output.
const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

// n is loaded from the file m was saved to, so "loaded 1" covers the round trip; the absent file
// and the two-line junk.txt must both give 0. The format has two texture coordinates, so each
// vertex needs two vertex_texcoord calls after its position and colour.
constexpr char kCreate[] =
    "m = d3d_model_create();"
    "d3d_model_block(m, 0, 0, 0, 10, 10, 10, 1, 1);"
    "d3d_model_primitive_begin(m, 4);"
    "d3d_model_vertex_colour(m, 0, 0, 0, 255, 1);"
    "d3d_model_vertex_colour(m, 5, 0, 0, 255, 1);"
    "d3d_model_vertex_colour(m, 0, 5, 0, 255, 1);"
    "d3d_model_primitive_end(m);"
    "d3d_model_save(m, \"models/cube.txt\");"
    "n = d3d_model_create();"
    "show_debug_message(\"loaded \" + string(d3d_model_load(n, \"models/cube.txt\")));"
    "show_debug_message(\"missing \" + string(d3d_model_load(n, \"none.txt\")));"
    "f = file_text_open_write(\"junk.txt\"); file_text_write_string(f, \"100\"); file_text_writeln(f);"
    "file_text_write_string(f, \"2000000000\"); file_text_close(f);"
    "show_debug_message(\"junk \" + string(d3d_model_load(m, \"junk.txt\")));"
    "vertex_format_begin(); vertex_format_add_position_3d(); vertex_format_add_colour();"
    "vertex_format_add_textcoord(); vertex_format_add_textcoord(); fmt = vertex_format_end();"
    "vb = vertex_create_buffer(); vertex_begin(vb, fmt);"
    "for (i = 0; i < 3; i += 1) { vertex_position_3d(vb, i * 10, 0, 0); vertex_colour(vb, 255, 1);"
    "  vertex_texcoord(vb, 0, 0); vertex_texcoord(vb, 1, 1); }"
    "vertex_end(vb); vertex_freeze(vb);"
    "d3d_light_enable(9, 1);"
    "show_debug_message(\"format \" + string(fmt));"
    "t = 0;";
// The large texture values and -7 name no texture, and the light's direction is a zero vector. t
// grows by one per draw, so "drew 3" appears once, only if two whole draws got past these calls.
constexpr char kDraw[] =
    "d3d_start();"
    "d3d_set_projection_ext(0, 0, -100, 0, 0, 0, 0, 1, 0, 60, 1.5, 1, 1000);"
    "d3d_set_lighting(1); d3d_light_define_direction(0, 0, 0, 0, 16777215); d3d_light_enable(0, 1);"
    "d3d_set_fog(1, 8421504, 0, 70000);"
    "d3d_model_draw(n, 0, 0, 0, -1); d3d_model_draw(n, 20, 0, 0, 123456);"
    "d3d_draw_block(0, 0, 0, 5, 5, 5, 99999, 1, 1); d3d_draw_cylinder(0, 0, 0, 5, 5, 5, -7, 1, 1, 1, 100000);"
    "vertex_submit(vb, 4, -1); vertex_submit(vb, 4, 31337);"
    "d3d_end();"
    "t += 1; if (t == 3) show_debug_message(\"drew 3\");";

TEST(D3DRun, ThreeDScenesAndBadArgumentsKeepTheRunnerGoing) {
  qvpack::GameData g;
  g.header.gameName = "D3DRun";
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "obj_scene";
  g.objects[0].visible = true;
  qvpack::Action draw;
  draw.codeText = kDraw;
  g.objects[0].events[8].push_back({0, {draw}});
  g.rooms.resize(1);
  g.rooms[0].name = "room_scene";
  qvpack::RoomInstance inst;
  inst.object = 0;
  inst.id = 100001;
  inst.creationCodeText = kCreate;
  g.rooms[0].instances.push_back(inst);
  qvtest::WriteGameFile(g, "d3d.win");
  // Neither script ends the game, so the frame limit does; five frames leave room for the third
  // draw.
  setenv("QV_STOP_AFTER_FRAMES", "5", 1);
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-noerrors", "-game", "d3d.win"});
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The texts may appear in any order; the closing newline keeps "loaded 1" from matching a longer
  // number.
  for (const char* line : {"loaded 1\n", "missing 0\n", "junk 0\n", "format 16777216\n", "drew 3\n",
                           "Light index out of range - must be between 0 and 7 (inclusive)"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

}  // namespace
