// The language guide's examples run as the page prints them. Every ```example block of
// docs/guide/language.md is the creation code of an instance in a room of its own; the game runs
// through quorvex on the virtual machine and on the tree interpreter ("-oldexec"), and each
// example must print exactly the ```output block that follows it. The scripts and objects the
// examples use are blocks of the page too (```script NAME, ```object NAME: its create event).
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/text_files.h"

namespace {

const char kPage[] = QV_SOURCE_DIR "/docs/guide/language.md";

struct Block {
  std::vector<std::string> info;  // the words after the opening fence
  std::string body;
  int line = 0;  // of the opening fence
};

struct Example {
  std::string code;
  std::string output;
  int line = 0;
};

struct Page {
  std::vector<Block> scripts, objects;
  std::vector<Example> examples;
  std::vector<std::string> faults;  // what is wrong with the page's own layout
};

std::vector<Block> FencedBlocks(const std::string& text) {
  std::vector<Block> blocks;
  std::istringstream in(text);
  std::string line;
  Block* open = nullptr;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.rfind("```", 0) == 0) {
      if (open != nullptr) {
        open = nullptr;
        continue;
      }
      Block b;
      b.line = n;
      std::istringstream words(line.substr(3));
      for (std::string w; words >> w;) b.info.push_back(w);
      blocks.push_back(b);
      open = &blocks.back();
    } else if (open != nullptr) {
      open->body += line + "\n";
    }
  }
  return blocks;
}

Page ReadPage(const std::string& text) {
  Page page;
  const std::vector<Block> blocks = FencedBlocks(text);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    const std::string kind = b.info.empty() ? "" : b.info[0];
    const std::string at = "line " + std::to_string(b.line) + ": ";
    if (kind == "script" || kind == "object") {
      if (b.info.size() != 2) page.faults.push_back(at + kind + " block without a name");
      else (kind == "script" ? page.scripts : page.objects).push_back(b);
    } else if (kind == "example") {
      if (i + 1 == blocks.size() || blocks[i + 1].info.empty() || blocks[i + 1].info[0] != "output") {
        page.faults.push_back(at + "example without an output block after it");
        continue;
      }
      page.examples.push_back({b.body, blocks[i + 1].body, b.line});
    } else if (kind == "output" && (i == 0 || blocks[i - 1].info.empty() || blocks[i - 1].info[0] != "example")) {
      page.faults.push_back(at + "output block after no example");
    }
  }
  return page;
}

std::string Marker(size_t example) { return "[example " + std::to_string(example) + "]"; }

// One room per example, in page order, after a first room of its own where the runner's start-up
// log lines land; each room's instance moves the game on at its first step, the last one ends it.
void WriteGame(const Page& page, const std::string& path) {
  qvpack::GameData g;
  g.header.gameName = "Language guide";
  g.writeCode = false;  // every piece of code is text, compiled at start-up
  for (const Block& s : page.scripts) {
    qvpack::Script script;
    script.name = s.info[1];
    script.source = s.body;
    g.scripts.push_back(script);
  }
  for (const Block& o : page.objects) {
    qvpack::Object object;
    object.name = o.info[1];
    qvtest::On(&object, 0, 0, o.body);
    g.objects.push_back(object);
  }
  qvpack::Object runner;
  runner.name = "obj_guide_example";
  qvtest::On(&runner, 3, 0, "if (room == room_last) { show_debug_message(\"[end]\"); game_end(); } else room_goto_next();");
  const int32_t runnerIndex = static_cast<int32_t>(g.objects.size());
  g.objects.push_back(runner);
  g.header.roomOrder.clear();
  for (size_t i = 0; i <= page.examples.size(); ++i) {
    qvpack::Room r;
    r.name = i == 0 ? "room_start" : "room_example_" + std::to_string(i - 1);
    r.width = 64;
    r.height = 64;
    qvpack::RoomInstance inst;
    inst.object = runnerIndex;
    inst.id = 100001 + static_cast<int32_t>(i);
    // On the marker's line, so that the example's own lines keep their numbers.
    if (i > 0) inst.creationCodeText = "show_debug_message(\"" + Marker(i - 1) + "\"); " + page.examples[i - 1].code;
    r.instances.push_back(inst);
    g.rooms.push_back(r);
    g.header.roomOrder.push_back(static_cast<int32_t>(i));
  }
  qvtest::WriteGameFile(g, path);
}

// What each example printed: the lines between its marker and the next one.
std::map<size_t, std::string> Printed(const std::string& output) {
  std::map<size_t, std::string> printed;
  std::istringstream in(output);
  std::string line;
  std::string* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("[example ", 0) == 0) {
      current = &printed[std::stoul(line.substr(9))];
    } else if (line == "[end]") {
      current = nullptr;
    } else if (current != nullptr && !qvtest::IsRunnerOwnLine(line)) {
      *current += line + "\n";
    }
  }
  return printed;
}

TEST(GuideLanguage, EveryExamplePrintsWhatThePageSaysOnBothEngines) {
  const Page page = ReadPage(qvtest::ReadTextFile(kPage));
  for (const std::string& f : page.faults) ADD_FAILURE() << "docs/guide/language.md " << f;
  ASSERT_FALSE(page.examples.empty()) << "no ```example blocks in docs/guide/language.md";
  WriteGame(page, "guide_language.win");
  setenv("QV_STOP_AFTER_FRAMES", std::to_string(page.examples.size() + 20).c_str(), 1);
  for (const char* engine : {"bytecode", "-oldexec"}) {
    std::vector<std::string> args = {QV_BINARY_DIR "/src/main/quorvex", "-game", "guide_language.win"};
    if (std::string(engine) == "-oldexec") args.push_back(engine);
    const qvtest::RunResult run = qvtest::RunProgram(args);
    EXPECT_EQ(run.exitCode, 0) << engine << "\n" << run.output;
    EXPECT_NE(run.output.find("\n[end]\n"), std::string::npos) << engine << ": the game did not reach its end\n"
                                                               << run.output;
    const std::map<size_t, std::string> printed = Printed(run.output);
    for (size_t i = 0; i < page.examples.size(); ++i) {
      const Example& e = page.examples[i];
      const auto it = printed.find(i);
      EXPECT_EQ(it == printed.end() ? "<did not run>\n" : it->second, e.output)
          << engine << ": the example at docs/guide/language.md:" << e.line << "\n" << e.code;
    }
  }
  unsetenv("QV_STOP_AFTER_FRAMES");
}

}  // namespace
