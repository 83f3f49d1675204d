// Failures injected at every step of saving and loading: a file write that fails at any open,
// write, flush or rename is reported and leaves the file as it was, with no temporary file beside
// it; an allocation that fails anywhere in loading game data ends in the out-of-memory path or a
// clean refusal, never a crash.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/buffer.h"
#include "core/memory_manager.h"
#include "core/variables.h"
#include "data/file_sandbox.h"
#include "data/game_data.h"
#include "data/ini_file.h"
#include "platform/file_system.h"
#include "qvpack/model.h"

namespace fs = std::filesystem;

// The standard containers of this process allocate through here, so an injected fault falls on
// them too; a failure takes the new-handler path as in the runner (the out-of-memory exit).
void* operator new(size_t size) {
  if (MemoryManager::InjectedAllocationFaultFalls()) {
    if (std::new_handler handler = std::get_new_handler()) handler();
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size > 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int TemporaryFilesIn(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().find(".qvtmp.") != std::string::npos;
  return n;
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadSave_ResetPlaces();
    LoadSave_SetGameDataPath((fs::current_path() / "data.win").c_str());
    LoadSave_SetGameName("Faults", false);
    save_ = fs::path(std::getenv("XDG_DATA_HOME")) / "Faults";
    fs::create_directories(save_);
  }
  void TearDown() override {
    platform::File_InjectFault(0, 0);
    LoadSave_ResetPlaces();
  }

  // Runs `save` with a fault at every file operation in turn, until a run needs fewer operations
  // than the fault's place. Each failed run must report failure and leave `file` holding `before`;
  // the last run must succeed and leave `after`.
  template <typename Save>
  void WalkFaults(const fs::path& file, const std::string& before, const std::string& after, Save save) {
    for (int errnoValue : {ENOSPC, EACCES, EIO}) {
      for (int n = 1;; ++n) {
        std::ofstream(file, std::ios::binary) << before;
        platform::File_InjectFault(n, errnoValue);
        bool ok = save();
        int counted = platform::File_InjectFault(0, 0);
        EXPECT_EQ(TemporaryFilesIn(file.parent_path()), 0) << "fault " << n;
        if (counted < n) {  // the fault never fell: the save ran whole
          EXPECT_TRUE(ok) << "fault " << n;
          EXPECT_EQ(ReadText(file), after);
          ASSERT_GT(n, 2) << "a save takes an open, a write, a flush and a rename";
          break;
        }
        EXPECT_FALSE(ok) << "fault " << n << " was reported as success";
        EXPECT_EQ(ReadText(file), before) << "fault " << n << " damaged the saved file";
      }
    }
  }

  fs::path save_;
};

TEST_F(FaultInjection, SaveAreaWritesFailWhole) {
  WalkFaults(save_ / "scores.txt", "old scores", "new scores",
             [] { return LoadSave_WriteFile("scores.txt", "new scores", 10); });
  fs::path exact = save_ / "exact.bin";
  WalkFaults(exact, "old", "new!", [&] { return LoadSave_WriteWholeFile(exact.c_str(), "new!", 4); });
}

TEST_F(FaultInjection, IniSavingKeepsTheOldFileAndStaysDirty) {
  fs::path file = save_ / "settings.ini";
  const std::string before = "[a]\r\nx=1\r\n";
  WalkFaults(file, before, "[a]\r\nx=2\r\n", [&] {
    IniFile ini("settings.ini", true);
    ini.WriteString("a", "x", "2");
    QV_FREE(ini.Save());
    return ReadText(file) != before;
  });
  // A failed save leaves the document dirty, so the next save writes it.
  std::ofstream(file, std::ios::binary) << before;
  IniFile ini("settings.ini", true);
  ini.WriteString("a", "x", "3");
  platform::File_InjectFault(1, ENOSPC);
  QV_FREE(ini.Save());
  EXPECT_EQ(ReadText(file), before);
  QV_FREE(ini.Save());
  EXPECT_EQ(ReadText(file), "[a]\r\nx=3\r\n");
}

TEST_F(FaultInjection, BufferAndVariableStoreSavingFailWhole) {
  fs::path file = save_ / "globals.bin";
  int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
  IBuffer* buffer = Buffer_Get(id);
  ASSERT_NE(buffer, nullptr);
  Variable_SaveGlobals(buffer);
  int32_t size = buffer->Tell();
  ASSERT_GT(size, 0);
  std::string expected(size, '\0');
  for (int32_t i = 0; i < size; ++i) expected[static_cast<size_t>(i)] = static_cast<char>(buffer->Data()[i]);
  WalkFaults(file, "previous save", expected, [&] { return buffer->Save(file.c_str(), 0, size); });
  Buffer_Delete(id);
}

// Every allocation of loading a game-data file, failed in turn in a child process: the child
// either takes the out-of-memory exit (-1) or refuses the file (exit 3); nothing else.
TEST(AllocationFaults, LoadingGameDataFailsOnlyThroughTheOutOfMemoryPathOrARefusal) {
  qvpack::GameData g;
  g.header.gameName = "Allocations";
  g.rooms.resize(2);
  g.rooms[0].name = "a";
  g.rooms[1].name = "b";
  g.options->constants = {{"speed", "12"}};
  std::vector<uint8_t> file = qvpack::Write(g);
  auto load = [&] {
    GameData_Release();
    return Code_Load(file.data(), static_cast<uint32_t>(file.size())) &&
           LoadGameData_ProcessChunks(file.data(), static_cast<uint32_t>(file.size()));
  };
  // The first load also does the once-only registrations; the count is that of a later load,
  // which is what every child repeats.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(load());
  MemoryManager::InjectAllocationFault(0);
  ASSERT_TRUE(load());
  int64_t total = MemoryManager::InjectAllocationFault(0);
  testing::internal::GetCapturedStdout();
  ASSERT_GT(total, 0);
  // Every allocation for small counts, then a spread over the rest.
  for (int64_t n = 1; n <= total; n = n < 64 ? n + 1 : n + n / 8) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      OutOfMemoryHandler_Install();
      MemoryManager::InjectAllocationFault(n);
      _exit(load() ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "allocation " << n << " of " << total << " crashed the load";
    int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == 255 || code == 3) << "allocation " << n << " of " << total << " exited with " << code;
  }
  GameData_Release();
}

}  // namespace
