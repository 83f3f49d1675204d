// qvpack against manifests a hostile or careless author writes: every value is checked for its
// type and range and named by its JSON path, files stay inside the manifest's folder, and a
// refused manifest writes nothing (exit code 2).
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "qvpack/image_pack.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kQvpack = QV_BINARY_DIR "/tools/qvpack";

// Clears what an earlier run of the name left, then returns an absolute path. That matters for the
// symlinks made from it: a relative target would be resolved against the folder the link is in,
// not the working folder.
fs::path Fresh(const std::string& name) {
  fs::remove_all(name);
  fs::create_directories(name);
  return fs::absolute(name);
}

qvtest::RunResult Pack(const fs::path& manifest, const fs::path& out) {
  return qvtest::RunProgram({kQvpack, manifest.string(), "-o", out.string()});
}

// Writes a real 2 by 2 picture, 2 * 2 * 4 = 16 bytes of RGBA at 255, so a test that refuses the
// file cannot be passing because the image is unreadable. The temporary stream closes at the end
// of the statement, before qvpack is started.
void SavePng(const fs::path& p) {
  qvpack::Image im;
  im.width = im.height = 2;
  im.rgba.assign(16, 255);
  std::vector<uint8_t> bytes = qvpack::EncodePng(im);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(QvpackHostile, WrongTypesAndRangesAreNamedByTheirPath) {
  struct Case {
    const char* json;
    // A part of qvpack's output, usually the JSON path and then the complaint. For broken JSON the
    // column is where reading stopped: {"rooms": [ has 11 characters, so the text ends at column
    // 12, and in the third line of the "tru" case the missing letter would have stood at column
    // 11.
    const char* expected;
  } cases[] = {
      {R"([1, 2])", "(manifest): must be an object"},
      {R"({"header": 5})", "header: must be an object"},
      {R"({"header": {"version": 99999999999}})", "header.version: must be a whole number from 0 to 255"},
      {R"({"header": {"version": 300}})", "header.version: must be a whole number from 0 to 255"},
      {R"({"header": {"game_name": 7}})", "header.game_name: must be a string"},
      {R"({"header": {"window": [10, "wide"]}})", "header.window[1]: must be a whole number"},
      {R"({"header": {"room_order": 3}})", "header.room_order: must be an array"},
      {R"({"header": {"last_instance_id": null}})", "header.last_instance_id: must not be null"},
      {R"({"options": {"constants": [1]}})", "options.constants: must be an object"},
      {R"({"options": {"constants": {"A": 1}}})", "options.constants.A: must be a string"},
      {R"({"rooms": [7]})", "rooms[0]: must be an object"},
      {R"({"rooms": [{"instances": [{"x": "left"}]}]})", "rooms[0].instances[0].x: must be a whole number"},
      {R"({"rooms": [{"persistent": 1}]})", "rooms[0].persistent: must be true or false"},
      {R"({"objects": [{"events": [{"type": 3, "code": 1.5}]}]})", "objects[0].events[0].code: must be a whole number"},
      {R"({"sprites": [{"name": "s", "images": [3]}]})", "sprites[0].images[0]: must be a string"},
      {R"({"variables": [{"name": "v", "references": [7]}]})", "variables[0].references[0]: must be an array"},
      {R"({"paths": [{"points": [[1]]}]})", "paths[0].points[0]: a point is [x, y] or [x, y, speed]"},
      // Broken JSON: where it stops being JSON.
      {R"({"rooms": [)", "not readable JSON at line 1, column 12: the text ends inside a value"},
      {R"({} trailing)", "not readable JSON at line 1, column 4: more text after the manifest's object"},
      {"{\n  \"a\": 1,\n  \"b\": tru\n}", "not readable JSON at line 3, column 11"},
      // Keys the reader does not know, at the top and inside what it reads.
      {R"({"sprits": []})", "sprits: unknown key"},
      {R"({"header": {"game_nam": "x"}})", "header.game_nam: unknown key"},
      {R"({"objects": [{"name": "o", "spirte": 0}]})", "objects[0].spirte: unknown key"},
      {R"({"objects": [{"name": "o", "events": [{"typ": 3, "code_text": "x = 1;"}]}]})", "objects[0].events[0].typ: unknown key"},
      {R"({"rooms": [{"name": "r", "views": [{"visble": true}]}]})", "rooms[0].views[0].visble: unknown key"},
      // Indices past the end of their lists.
      {R"({"objects": [{"name": "o", "sprite": 2}]})", "objects[0].sprite: is 2, past the end of sprites, which is empty"},
      {R"({"objects": [{"name": "a"}, {"name": "b", "parent": 5}]})", "objects[1].parent: is 5, past the end of objects, which has 2"},
      {R"({"rooms": [{"name": "r", "instances": [{"object": 1}]}]})", "rooms[0].instances[0].object: is 1, past the end of objects, which is empty"},
      {R"({"header": {"room_order": [0, 1]}, "rooms": [{"name": "r"}]})", "header.room_order[1]: is 1, past the end of rooms, which has 1"},
      {R"({"objects": [{"name": "o", "events": [{"type": 0, "code": 0}]}]})", "objects[0].events[0].code: is 0, past the end of code, which is empty"},
      // Ids placed twice, code that does not compile, a font without its file.
      {R"({"objects": [{"name": "o"}], "rooms": [{"name": "r", "instances": [{"id": 100002}, {"id": 100002}]}]})",
       "rooms[0].instances[1].id: is 100002, already the id at rooms[0].instances[0].id"},
      {R"({"objects": [{"name": "o", "events": [{"type": 3, "code_text": "x = ;"}]}]})", "objects[0] o, event Step 0: Error in code"},
      {R"({"fonts": [{"name": "f", "size": 12}]})", "fonts[0]: names no font file"},
  };
  // The cases share one folder and one output name. Since no case may write an output, the first
  // file to appear there belongs to the case that is running.
  fs::path dir = Fresh("hostile_types");
  for (const Case& c : cases) {
    // Opening the stream empties the manifest of the case before, and the temporary is closed at
    // the semicolon, so qvpack reads exactly this case's text.
    std::ofstream(dir / "m.json") << c.json;
    qvtest::RunResult r = Pack(dir / "m.json", dir / "out.win");
    // Asking for 2 itself, not just for a failure, keeps a crash or some other error exit from
    // passing as a refusal.
    EXPECT_EQ(r.exitCode, 2) << c.json << "\n" << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.json << "\n" << r.output;
    EXPECT_FALSE(fs::exists(dir / "out.win")) << c.json;
    EXPECT_FALSE(fs::exists(dir / "out.zqdebug")) << c.json;
  }
}

TEST(QvpackHostile, FilesMustLieInsideTheManifestsFolder) {
  // Both folders are made side by side in the working folder, which is why
  // "../hostile_outside/secret.png" leads from the manifest to a file that does exist. A missing
  // file would be refused without showing anything about the folder rule.
  fs::path outside = Fresh("hostile_outside");
  SavePng(outside / "secret.png");
  fs::path dir = Fresh("hostile_files");
  // By its name the link lies inside the folder; just its target is outside. This case passes only
  // if the place the path resolves to is judged, not its spelling.
  fs::create_symlink(outside / "secret.png", dir / "link.png");
  fs::create_directory(dir / "sub");
  SavePng(dir / "sub" / "ok.png");
  struct Case {
    std::string image;
    const char* expected;
  } cases[] = {
      {"../hostile_outside/secret.png", "lies outside the manifest's folder"},
      {(outside / "secret.png").string(), "must be relative to the manifest's folder"},
      {"link.png", "lies outside the manifest's folder"},
      {"sub", "is not a regular file"},
  };
  for (const Case& c : cases) {
    // The first raw string ends with the quote that opens the JSON value and the second begins
    // with the one that closes it. The path goes in unescaped, so a case's image must hold no
    // quote or backslash.
    std::ofstream(dir / "m.json") << R"({"backgrounds": [{"name": "b", "image": ")" << c.image << R"("}]})";
    qvtest::RunResult r = Pack(dir / "m.json", dir / "out.win");
    EXPECT_EQ(r.exitCode, 2) << c.image << "\n" << r.output;
    EXPECT_NE(r.output.find("backgrounds[0].image"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.image << "\n" << r.output;
  }
  // A path that only passes through a sub-folder is fine.
  std::ofstream(dir / "m.json") << R"({"header": {"room_order": [0]}, "rooms": [{"name": "r"}],
                                     "backgrounds": [{"name": "b", "image": "sub/../sub/ok.png"}]})";
  // Here ".." is allowed because the path still ends at sub/ok.png inside the folder, so refusing
  // each path that contains ".." would fail this test. The room and its place in the order make
  // the rest of the manifest complete enough to be packed.
  qvtest::RunResult r = Pack(dir / "m.json", dir / "out.win");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(QvpackHostile, TheManifestIsABoundedRegularFile) {
  fs::path dir = Fresh("hostile_manifest");
  // Opening a FIFO for reading normally blocks until somebody writes to it, and nobody does here.
  // A reader that opened it without looking at the file's kind first could hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0644), 0);
  // A link to a device that yields bytes without end: the kind that counts is that of the link's
  // target, and reading until the end of the file would never finish.
  fs::create_symlink("/dev/zero", dir / "zero.json");
  {
    // The inner block closes the stream, so the whole file is on disk before qvpack opens it.
    std::ofstream big(dir / "big.json");
    // 17u << 20 is 17 * 1,048,576 = 17,825,792 characters of padding inside well-formed JSON. The
    // expected complaint is about the size, although "pad" is no key of the manifest's either.
    big << "{\"pad\": \"" << std::string(17u << 20, 'x') << "\"}";
  }
  for (const char* name : {"fifo.json", "zero.json"}) {
    qvtest::RunResult r = Pack(dir / name, dir / "out.win");
    EXPECT_EQ(r.exitCode, 2) << name << "\n" << r.output;
    EXPECT_NE(r.output.find("not a regular file"), std::string::npos) << r.output;
  }
  qvtest::RunResult r = Pack(dir / "big.json", dir / "out.win");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("larger than"), std::string::npos) << r.output;
  // The three runs share this output name, so one look at the end covers them all.
  EXPECT_FALSE(fs::exists(dir / "out.win"));
}

TEST(QvpackHostile, AnOutputLinkIsReplacedNotFollowed) {
  fs::path dir = Fresh("hostile_output");
  // The game data and the debug file written beside it.
  const char* const outputs[] = {"out.win", "out.zqdebug"};
  for (const char* out : outputs) {
    std::ofstream(dir / ("target_" + std::string(out))) << "keep me";
    // Each output name starts as a link to a file with known text. Writing through the link would
    // overwrite that text, which is what the loop after the run looks for.
    fs::create_symlink(dir / ("target_" + std::string(out)), dir / out);
  }
  std::ofstream(dir / "m.json") << R"({"header": {"room_order": [0]}, "rooms": [{"name": "r"}]})";
  qvtest::RunResult r = Pack(dir / "m.json", dir / "out.win");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* out : outputs) {
    // is_symlink looks at the name itself without following it, whereas fs::exists would follow
    // the link and could not tell a replaced link from one still in place.
    EXPECT_FALSE(fs::is_symlink(dir / out)) << out;
    std::ifstream kept(dir / ("target_" + std::string(out)));
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me") << out;
  }
  // No temporary file is left beside the outputs.
  int entries = 0;
  // rfind(prefix, 0) == 0 tests for a beginning, and its true or false is added as 1 or 0. With
  // the dot appended, a name such as "out.win.tmp" counts, while "out.win" itself and
  // "target_out.win" do not.
  for (const auto& e : fs::directory_iterator(dir))
    for (const char* out : outputs) entries += e.path().filename().string().rfind(std::string(out) + ".", 0) == 0;
  EXPECT_EQ(entries, 0);
}

}  // namespace
