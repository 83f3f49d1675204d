// Fixture of the file family's tests: a game folder (work/game, holding the game data) and a
// save area (XDG_DATA_HOME/FileTest), both emptied around each test, the family registered
// once, and every slot, search, INI and registry entry forgotten afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/file_sandbox.h"
#include "lib/file_builtins.h"
#include "lib/lib_fixture.h"
#include "support/capture_console.h"

class FileBuiltins : public DsBuiltins {
 protected:
  static void SetUpTestSuite() {
    DsBuiltins::SetUpTestSuite();
    if (Id("file_bin_open") < 0) InitFileFunctions();
  }
  void SetUp() override {
    DsBuiltins::SetUp();
    namespace fs = std::filesystem;
    game_ = fs::current_path() / "game";
    save_ = fs::path(std::getenv("XDG_DATA_HOME")) / "FileTest";
    fs::remove_all(game_);
    fs::remove_all(save_);
    fs::create_directories(game_);
    LoadSave_ResetPlaces();
    LoadSave_SetGameDataPath((game_ / "data.win").c_str());
    LoadSave_SetGameName("FileTest", false);
  }
  void TearDown() override {
    File_CloseAll();
    Ini_Reset();
    Call("file_find_close");
    LoadSave_ResetPlaces();
    DsBuiltins::TearDown();
  }

  static void Put(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string Get(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::filesystem::path& p) { return std::filesystem::exists(p); }

  std::filesystem::path game_;
  std::filesystem::path save_;
};
