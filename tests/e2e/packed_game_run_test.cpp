// Games written as manifests, packed by the real qvpack with its defaults and run by the real
// runner: the code qvpack compiles runs on either engine; game data whose code has no bytecode is
// refused at load, naming the code; placed instance ids leave room for new ones; a manifest font
// draws; a resource's name means the same to the compiler and to asset_get_index/asset_get_type;
// each sound system plays the sounds its own calls ask for; and the debug file qvpack writes
// beside the data gives errors and the debug form the packed code's source lines, unless it does
// not fit the data.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "qvpack/image_pack.h"
#include "support/game_fixture.h"
#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/sound_files.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

using qvtest::RunProgram;
using qvtest::RunResult;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";
const std::string kQvpack = QV_BINARY_DIR "/tools/qvpack";
const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class PackedGame : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::absolute(std::string("packed_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    for (const char* name : {"QV_STOP_AFTER_FRAMES", "QV_STATE_DUMP", "QV_VIRTUAL_CLOCK", "ALSOFT_DRIVERS", "ALSOFT_CONF"})
      unsetenv(name);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Packs the manifest text with qvpack's defaults; the packed game is game.win.
  void Pack(const std::string& manifest) {
    std::ofstream(folder_ / "game.json") << manifest;
    const RunResult pack = RunProgram({kQvpack, (folder_ / "game.json").string(), "-o", (folder_ / "game.win").string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.output << "\n" << manifest;
  }
  RunResult Run(int frames, const std::vector<std::string>& extra = {}) {
    setenv("QV_STOP_AFTER_FRAMES", std::to_string(frames).c_str(), 1);
    setenv("QV_STATE_DUMP", (folder_ / "dump.json").c_str(), 1);
    std::vector<std::string> args{kRunner, "-game", (folder_ / "game.win").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const fs::path back = fs::current_path();
    fs::current_path(folder_);
    RunResult r = RunProgram(args);
    fs::current_path(back);
    return r;
  }
  qvtest::JsonValue Dump() {
    qvtest::JsonValue dump;
    EXPECT_TRUE(qvtest::ParseJson(qvtest::ReadTextFile((folder_ / "dump.json").string()), &dump));
    return dump;
  }
  void SavePng(const std::string& name, int w, int h) {
    qvpack::Image im;
    im.width = w;
    im.height = h;
    im.rgba.assign(static_cast<size_t>(w) * h * 4, 255);
    const std::vector<uint8_t> png = qvpack::EncodePng(im);
    std::ofstream(folder_ / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  void SaveBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> ReadBytes(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path folder_;
};

// Every kind of code text the manifest holds (an event, a script it calls, a time line, the
// room's creation code, a placed instance's creation code) is compiled by qvpack and runs on the
// machine and under -oldexec alike.
TEST_F(PackedGame, CompiledCodeRunsInBothModes) {
  Pack(R"({
    "header": {"game_name": "Packed Code", "window": [160, 120]},
    "scripts": [{"name": "scr_add", "source": "return argument0 + argument1;"}],
    "timelines": [{"name": "tl_mark", "moments": [{"time": 2, "code_text": "marked = \"moment \" + string(2);"}]}],
    "objects": [{"name": "obj_main", "events": [
      {"type": 0, "subtype": 0, "code_text": "show_debug_message('HELLO ' + string(3 + 4)); total = scr_add(2, 3); steps = 0; timeline_index = tl_mark; timeline_running = true;"},
      {"type": 3, "subtype": 0, "code_text": "steps += 1;"}]}],
    "rooms": [{"name": "rm_main", "width": 160, "height": 120, "creation_code": "global.from_room = 11;",
               "instances": [{"object": 0, "x": 5, "y": 6, "creation_code": "from_instance = 5;"}]}]
  })");
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"-oldexec"}}) {
    const std::string name = mode.empty() ? "bytecode" : "-oldexec";
    const RunResult r = Run(6, mode);
    EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.output;
    EXPECT_NE(r.output.find("HELLO 7"), std::string::npos) << name << "\n" << r.output;
    const qvtest::JsonValue dump = Dump();
    const qvtest::JsonValue& vars = dump["instances"][0]["vars"];
    EXPECT_EQ(vars["total"].Number(), 5) << name << " " << dump.Json();
    EXPECT_EQ(vars["from_instance"].Number(), 5) << name << " " << dump.Json();
    EXPECT_GE(vars["steps"].Number(), 5) << name << " " << dump.Json();
    EXPECT_EQ(vars["marked"].text, "moment 2") << name << " " << dump.Json();
    EXPECT_EQ(dump["globals"]["from_room"].Number(), 11) << name << " " << dump.Json();
  }
}

// A switch in a script of the game picks what is printed, and one in the step event what is
// stored, on either engine: numbers dense and not, cases sharing a clause, texts, a default.
TEST_F(PackedGame, SwitchesInTheGamesCodePickTheAnswers) {
  Pack(R"({
    "header": {"game_name": "Packed Switch", "window": [160, 120]},
    "scripts": [{"name": "scr_word", "source": "switch (argument0) { case 0: return \"zero\"; case 1: case 2: return \"small\"; case 40: return \"forty\"; case -1.5: return \"minus\"; case \"x\": return \"never\"; } return \"other\";"},
                {"name": "scr_name", "source": "switch (argument0) { case \"alpha\": return 1; case \"beta\": return 2; default: return 0; }"}],
    "objects": [{"name": "obj_main", "events": [
      {"type": 0, "subtype": 0, "code_text": "var i, s; s = \"\"; for (i = 0; i < 3; i += 1) s += scr_word(i) + \" \"; s += scr_word(40) + \" \" + scr_word(-1.5) + \" \" + string(scr_name(\"beta\")) + string(scr_name(\"alpha\")) + string(scr_name(\"gamma\")); show_debug_message(\"SWITCH \" + s); steps = 0; kind = \"\";"},
      {"type": 3, "subtype": 0, "code_text": "steps += 1; switch (steps mod 3) { case 0: kind = \"fizz\"; break; case 1: kind = \"one\"; break; default: kind = \"two\"; }"}]}],
    "rooms": [{"name": "rm_main", "width": 160, "height": 120, "instances": [{"object": 0, "x": 5, "y": 6}]}]
  })");
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"-oldexec"}}) {
    const std::string name = mode.empty() ? "bytecode" : "-oldexec";
    const RunResult r = Run(7, mode);
    EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.output;
    EXPECT_NE(r.output.find("SWITCH zero small small forty minus 210"), std::string::npos) << name << "\n" << r.output;
    const qvtest::JsonValue dump = Dump();
    const qvtest::JsonValue& vars = dump["instances"][0]["vars"];
    const int steps = static_cast<int>(vars["steps"].Number());
    EXPECT_GE(steps, 5) << name;
    EXPECT_EQ(vars["kind"].text, steps % 3 == 0 ? "fizz" : steps % 3 == 1 ? "one" : "two") << name << " " << dump.Json();
  }
}

// A step event calls a script whose third line makes an instance of an object that does not
// exist: an error that the game survives. Characters of two bytes on its first line must not move
// the line its text is quoted from. `bump` changes the script's code.
std::string LinesManifest(int bump = 0) {
  return R"({
    "header": {"game_name": "Packed Lines", "window": [160, 120]},
    "scripts": [{"name": "scr_bad", "source": "var a; // éééééééééééééééééééééééééééééééé\na = 1;\ninstance_create(0, 0, )" + std::to_string(99 + bump) + R"( + a);\nreturn a;"}],
    "objects": [{"name": "obj_main", "events": [
      {"type": 0, "subtype": 0, "code_text": "done = false; steps = 0;"},
      {"type": 3, "subtype": 0, "code_text": "steps += 1;\nif (!done) {\n  done = true;\n  total = scr_bad();\n}"}]}],
    "rooms": [{"name": "rm_main", "width": 160, "height": 120, "instances": [{"object": 0, "x": 5, "y": 6}]}]
  })";
}

// qvpack writes game.zqdebug beside game.win, the same bytes for the same manifest. With it the
// run-time error in the packed script names the script's line and its text, and the line of the
// event that called it; in debug mode the form's messages window shows them.
TEST_F(PackedGame, TheDebugFileGivesPackedCodeItsSourceLines) {
  Pack(LinesManifest());
  const std::vector<uint8_t> data = ReadBytes("game.win"), debug = ReadBytes("game.zqdebug");
  ASSERT_FALSE(debug.empty());
  Pack(LinesManifest());
  EXPECT_EQ(ReadBytes("game.win"), data);
  EXPECT_EQ(ReadBytes("game.zqdebug"), debug);

  std::ofstream(folder_ / "Debug.ini") << "[MessagesWindow]\nVisible=true\n";
  setenv("QV_DEBUG_FORM_TEXT", (folder_ / "form.txt").c_str(), 1);
  const RunResult r = Run(10, {"-debug", "-noerrors"});
  unsetenv("QV_DEBUG_FORM_TEXT");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string form = qvtest::ReadTextFile((folder_ / "form.txt").string());
  for (const char* line : {" at qvs_Script_scr_bad (line 3) - instance_create(0, 0, 99 + a);",
                           "called from - qvs_Object_obj_main_Step_0 (line 4) -   total = scr_bad();"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_NE(form.find(line), std::string::npos) << line << "\n" << form;
  }
  EXPECT_EQ(form.rfind("[Messages]", 0), 0u) << form;
  EXPECT_EQ(r.output.find("Ignoring the debug file"), std::string::npos) << r.output;
}

// A debug file that does not fit the game data beside it is named in the log and not used: the
// error names the script without a line, and the game runs on.
TEST_F(PackedGame, ADebugFileThatDoesNotFitIsIgnored) {
  Pack(LinesManifest(1));
  const std::vector<uint8_t> otherBuild = ReadBytes("game.zqdebug");
  Pack(LinesManifest());
  const std::vector<uint8_t> good = ReadBytes("game.zqdebug");
  std::vector<uint8_t> cut = good;
  cut.resize(cut.size() / 2);
  // The script is the third code entry (the object's two events come first).
  std::vector<uint8_t> pastCode = good;
  const qvpack::ChunkSpan dbgi = *qvpack::FindChunk(pastCode, "DBGI");
  qvpack::PatchU32(pastCode, qvpack::ReadU32(pastCode, dbgi.offset + 4 + 2 * 4) + 4, 0x10000);
  struct Case {
    const char* what;
    const std::vector<uint8_t>& file;
    const char* logged;
  } cases[] = {
      {"cut short", cut, "game.zqdebug: length word"},
      {"from another build", otherBuild, "game.zqdebug: it was written for other game data"},
      {"a line past the code", pastCode, "game.zqdebug: the line table of code 2 (qvs_Script_scr_bad) points past its"},
  };
  for (const Case& c : cases) {
    SaveBytes("game.zqdebug", c.file);
    const RunResult r = Run(10, {"-noerrors"});
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find("Ignoring the debug file " + (folder_ / c.logged).string()), std::string::npos)
        << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find("\nat qvs_Script_scr_bad\n"), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_EQ(r.output.find(") - instance_create"), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_GE(Dump()["instances"][0]["vars"]["steps"].Number(), 9) << c.what;
  }
}

// A game-data file whose code has no bytecode where the file says code is bytecode (what qvpack
// wrote before it compiled) does not load: the log names the code, and nothing runs.
TEST_F(PackedGame, CodeWithoutBytecodeIsRefusedAtLoad) {
  struct Case {
    const char* what;
    int32_t codeIndex;
    const char* expected;
  } cases[] = {
      {"text, no index", -1, "Object.obj_main.Create.0: code text without bytecode"},
      {"an index past the code", 3, "Object.obj_main.Create.0: its code index names no code entry"},
  };
  for (const Case& c : cases) {
    qvpack::GameData g;
    g.header.gameName = "No Bytecode";
    g.objects.resize(1);
    g.objects[0].name = "obj_main";
    qvpack::Action a;
    a.codeIndex = c.codeIndex;
    a.codeText = "show_debug_message('RAN');";
    g.objects[0].events[0].push_back({0, {a}});
    g.rooms.resize(1);
    g.rooms[0].name = "rm_main";
    g.rooms[0].instances.push_back({});
    qvtest::WriteGameFile(g, (folder_ / "game.win").string());
    const RunResult r = Run(3);
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_EQ(r.output.find("RAN"), std::string::npos) << c.what;
  }
}

// Placed instances with ids given and not: instance_create hands out an id above every one of
// them, so a `with` over the new instance never reaches a placed one.
TEST_F(PackedGame, NewInstancesGetIdsAboveEveryPlacedOne) {
  Pack(R"({
    "header": {"game_name": "Packed Ids", "window": [160, 120], "room_order": [1]},
    "objects": [{"name": "obj_dummy"},
                {"name": "obj_maker", "events": [{"type": 0, "subtype": 0, "code_text":
                  "made = instance_create(0, 0, obj_dummy); show_debug_message('placed ' + string(id) + ' made ' + string(made)); with (made) instance_destroy(); alive = 1;"}]}],
    "rooms": [{"name": "rm_other", "instances": [{"object": 0}, {"object": 0}]},
              {"name": "rm_main", "width": 160, "height": 120,
               "instances": [{"object": 1}, {"object": 0, "id": 100050}, {"object": 1}, {"object": 0}]}]
  })");
  const RunResult r = Run(3);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  int32_t highestPlaced = 0, lowestMade = INT32_MAX;
  const std::regex line("placed (\\d+) made (\\d+)");
  int lines = 0;
  for (std::sregex_iterator it(r.output.begin(), r.output.end(), line), end; it != end; ++it, ++lines) {
    highestPlaced = std::max(highestPlaced, std::stoi((*it)[1]));
    lowestMade = std::min(lowestMade, std::stoi((*it)[2]));
  }
  ASSERT_EQ(lines, 2) << r.output;
  const qvtest::JsonValue dump = Dump();
  for (const qvtest::JsonValue& i : dump["instances"].items) highestPlaced = std::max(highestPlaced, static_cast<int32_t>(i["id"].Number()));
  EXPECT_GE(highestPlaced, 100050);
  EXPECT_GT(lowestMade, highestPlaced) << r.output;
  // Both makers are still there (and the four placed dummies): no `with` reached a placed one.
  int makers = 0;
  for (const qvtest::JsonValue& i : dump["instances"].items) makers += i["object"].text == "obj_maker" && i["vars"]["alive"].Number() == 1;
  EXPECT_EQ(makers, 2) << dump.Json();
  EXPECT_EQ(dump["instances"].items.size(), 4u) << dump.Json();
}

// A manifest font is drawn at pack time: text in it is measured by its glyphs and drawn where
// they say (the drawn pixels reach as far as string_width and no further).
TEST_F(PackedGame, AManifestFontDrawsItsGlyphs) {
  if (!fs::exists(kFont)) GTEST_SKIP() << kFont << " is not installed (fonts-dejavu-core)";
  fs::copy_file(kFont, folder_ / "DejaVuSans.ttf");
  Pack(R"({
    "header": {"game_name": "Packed Font", "window": [160, 120]},
    "fonts": [{"name": "fnt_main", "file": "DejaVuSans.ttf", "size": 20}],
    "objects": [{"name": "obj_main", "events": [{"type": 8, "subtype": 0, "code_text":
      "var s; s = surface_create(200, 40); surface_set_target(s); draw_clear_alpha(c_black, 1); draw_set_font(fnt_main); draw_set_colour(c_white); draw_text(0, 0, 'Hello'); surface_reset_target(); surface_save(s, 'font.png'); surface_free(s); show_debug_message('width ' + string(string_width('Hello')) + ' twice ' + string(string_width('HelloHello')) + ' height ' + string(string_height('Hello')) + ' texture ' + string(font_get_texture(fnt_main) != -1) + ' face ' + font_get_fontname(fnt_main)); game_end();"}]}],
    "rooms": [{"name": "rm_main", "width": 160, "height": 120, "instances": [{"object": 0}]}]
  })");
  const fs::path saved = fs::path(std::getenv("XDG_DATA_HOME")) / "Packed Font" / "font.png";
  fs::remove(saved);
  const RunResult r = Run(5);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex("width (\\d+) twice (\\d+) height (\\d+) texture 1 face DejaVu Sans")))
      << r.output;
  const int width = std::stoi(m[1]), height = std::stoi(m[3]);
  EXPECT_GT(width, 30);
  EXPECT_EQ(std::stoi(m[2]), 2 * width);
  EXPECT_GE(height, 18);
  qvpack::Image image;
  std::string error;
  ASSERT_TRUE(qvpack::LoadPng(saved.string(), &image, &error)) << error << "\n" << r.output;
  int lit = 0, right = -1, bottom = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.rgba[(static_cast<size_t>(y) * image.width + x) * 4] > 128) {
        ++lit;
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  EXPECT_GT(lit, 100) << "no text drawn";
  EXPECT_GE(right, width - 4) << "the text ends short of its width";
  EXPECT_LT(right, width) << "the text runs past its width";
  EXPECT_LT(bottom, height);
}

// Each resource's name answers the same through a compiled identifier and through
// asset_get_index and asset_get_type, on either sound system.
TEST_F(PackedGame, AResourceNameAnswersAlikeCompiledAndLookedUp) {
  if (!fs::exists(kFont)) GTEST_SKIP() << kFont << " is not installed (fonts-dejavu-core)";
  fs::copy_file(kFont, folder_ / "DejaVuSans.ttf");
  SavePng("a.png", 4, 4);
  SaveBytes("tone.wav", qvtest::MakeWav(1, 16, 22050, 100, 440));
  struct Kind {
    const char* name;
    int type;
  } kinds[] = {{"obj_a", 0}, {"spr_a", 1}, {"sndTone", 2}, {"rm_a", 3}, {"bg_a", 4},
               {"pth_a", 5}, {"scr_a", 6}, {"fnt_a", 7}, {"tl_a", 8}};
  std::string code;
  for (const Kind& k : kinds)
    code += std::string("show_debug_message('") + k.name + " ' + string(" + k.name + ") + ' ' + string(asset_get_index('" +
            k.name + "')) + ' ' + string(asset_get_type('" + k.name + "')));";
  code += "game_end();";
  for (int newAudio : {1, 0}) {
    Pack(std::string(R"({
      "header": {"game_name": "Packed Names", "window": [64, 64], "room_order": [1]},
      "options": {"new_audio": )") + std::to_string(newAudio) + R"(},
      "sprites": [{"name": "spr_z", "images": ["a.png"]}, {"name": "spr_a", "images": ["a.png"]}],
      "sounds": [{"name": "sndTone", "file": "tone.wav"}],
      "backgrounds": [{"name": "bg_a", "image": "a.png"}],
      "paths": [{"name": "pth_z"}, {"name": "pth_a", "points": [[0, 0], [10, 10]]}],
      "fonts": [{"name": "fnt_a", "file": "DejaVuSans.ttf"}],
      "scripts": [{"name": "scr_z", "source": "return 0;"}, {"name": "scr_a", "source": "return 1;"}],
      "timelines": [{"name": "tl_a"}],
      "objects": [{"name": "obj_z"}, {"name": "obj_a", "events": [{"type": 0, "subtype": 0, "code_text": ")" + code + R"("}]}],
      "rooms": [{"name": "rm_z"}, {"name": "rm_a", "width": 64, "height": 64, "instances": [{"object": 1}]}]
    })");
    const RunResult r = Run(3);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const Kind& k : kinds) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.output, m, std::regex(std::string(k.name) + " (-?\\d+) (-?\\d+) (-?\\d+)")))
          << k.name << "\n" << r.output;
      EXPECT_GE(std::stoi(m[1]), 0) << k.name << " new_audio " << newAudio;
      EXPECT_EQ(m[1], m[2]) << k.name << ": the identifier and asset_get_index differ, new_audio " << newAudio;
      EXPECT_EQ(std::stoi(m[3]), k.type) << k.name << " new_audio " << newAudio;
    }
  }
}

// The sound each system's own call asks for is heard (the legacy system plays a sound of
// qvpack's default kind), and a call of the system the game does not use says why, once.
TEST_F(PackedGame, EachSoundSystemPlaysItsOwnCalls) {
  SaveBytes("tone.wav", qvtest::MakeWav(1, 16, 44100, 22050, 440));
  struct Case {
    int newAudio;
    const char* play;
    const char* other;
    const char* told;
  } cases[] = {
      {1, "audio_play_sound(snd_tone, 1, false);", "sound_play(snd_tone); sound_play(snd_tone);", "sound_play: this game uses the audio system"},
      {0, "sound_play(snd_tone);", "audio_play_sound(snd_tone, 1, false); audio_play_sound(snd_tone, 1, false);",
       "audio_play_sound: this game uses the legacy sound system"},
  };
  std::ofstream(folder_ / "alsoft.conf") << "[wave]\nfile = " << (folder_ / "out.wav").string() << "\n";
  setenv("ALSOFT_DRIVERS", "wave", 1);
  setenv("ALSOFT_CONF", (folder_ / "alsoft.conf").c_str(), 1);
  setenv("QV_VIRTUAL_CLOCK", "0", 1);  // the mixer runs in real time: so does the game
  for (const Case& c : cases) {
    Pack(std::string(R"({"header": {"game_name": "Packed Sound", "window": [64, 64]},
      "options": {"new_audio": )") + std::to_string(c.newAudio) + R"(},
      "sounds": [{"name": "snd_tone", "file": "tone.wav"}],
      "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code_text": ")" + c.other + c.play + R"("}]}],
      "rooms": [{"name": "rm_main", "width": 64, "height": 64, "speed": 30, "instances": [{"object": 0}]}]})");
    fs::remove(folder_ / "out.wav");
    const RunResult r = Run(20);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string wav = qvtest::ReadTextFile((folder_ / "out.wav").string());
    size_t loud = 0;
    for (size_t i = 44; i < wav.size(); ++i) loud += wav[i] != 0;
    EXPECT_GT(loud, 1000u) << c.play << " is not heard\n" << r.output;
    const size_t first = r.output.find(c.told);
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(c.told, first + 1), std::string::npos) << "said more than once\n" << r.output;
  }
}

}  // namespace
