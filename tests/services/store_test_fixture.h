// The store layer against the stand-in library: a folder per test holding the library under its
// real name, its script and its call log; the general log captured; the event maps recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "data/async_request.h"
#include "services/store_binding.h"
#include "services/store_builtins.h"
#include "support/builtin_call.h"
#include "support/capture_console.h"

namespace qvtest {

namespace fs = std::filesystem;

// The event maps the layer builds, by id; each key holds a real or a text.
struct RecordedMap {
  std::map<std::string, double> reals;
  std::map<std::string, std::string> texts;
};
inline std::vector<RecordedMap>& RecordedMaps() {
  static std::vector<RecordedMap> maps;
  return maps;
}

class StoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool registered = false;
    if (!registered) {
      InitWin8Functions();
      InitSteamFunctions();  // no game data: application id 0, nothing starts
      registered = true;
    }
  }

  void SetUp() override {
    folder_ = fs::absolute(fs::path("store_") += ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    Steam_ResetForTests();
    Steam_SetLibraryFolder(folder_.c_str());
    RecordedMaps().clear();
    raised_.clear();
    SteamHooks hooks;
    hooks.mapCreate = [] {
      RecordedMaps().emplace_back();
      return static_cast<int32_t>(RecordedMaps().size() - 1);
    };
    hooks.mapAddReal = [](int32_t map, const char* key, double v) { RecordedMaps()[map].reals[key] = v; };
    hooks.mapAddString = [](int32_t map, const char* key, const char* t) { RecordedMaps()[map].texts[key] = t; };
    Steam_SetHooks(hooks);
  }

  void TearDown() override {
    Steam_ResetForTests();
    Steam_SetLibraryFolder(nullptr);
    AsyncRequest_FreeAll();
    Steam_SetHooks(SteamHooks{});
  }

  // The library (full or lacking one export) and its script, then the one start attempt.
  void Start(const std::string& script = "", int32_t appId = 731, const char* library = "store_double.so") {
    fs::copy_file(fs::path(QV_BINARY_DIR) / "tests/fixtures" / library, folder_ / kSteamLibraryName,
                  fs::copy_options::overwrite_existing);
    std::ofstream(folder_ / "store_double.txt") << script;
    Steam_SetApplicationId(appId);
    Steam_Init();
  }

  // Steps of the game: the layer's tick, then the asynchronous stage.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      Steam_Tick();
      AsyncRequest_RunStage([](int32_t subtype, int32_t map) { raised_.emplace_back(subtype, map); });
    }
  }

  // Every call the library received, one per line.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_ / "store_double.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Called(const std::string& line) const {
    for (const std::string& l : Calls())
      if (l == line) return true;
    return false;
  }
  size_t CountCalls(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& l : Calls()) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  fs::path folder_;
  CaptureConsole log_{&Core_GeneralLog()};
  static inline std::vector<std::pair<int32_t, int32_t>> raised_;
};

}  // namespace qvtest
