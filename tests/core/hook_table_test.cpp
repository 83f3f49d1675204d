// The start-up check of hook tables: a required field left unset stops the run and names
// "Table.field"; a field its list names optional may stay null.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/hook_table.h"

namespace {

struct SmallHooks {
  void (*open)() = nullptr;
  int (*count)(int) = nullptr;
  void (*trace)() = nullptr;
};

// Entries carry names but no offsets, so they must stand in the order of the members of
// SmallHooks; swapped entries would report the wrong field. A second string marks the field
// optional.
constexpr HookField kSmallHookFields[] = {
    {"open"},
    {"count"},
    {"trace", "tracing is off unless a person asks for it"},
};

// Collecting and stopping are separate calls, so the last test can look at the list without ending
// the process.
void Check(const SmallHooks& hooks) {
  std::vector<std::string> unset;
  HookTable_CollectUnset("SmallHooks", hooks, kSmallHookFields, &unset);
  HookTable_StopIfUnset(unset);
}

SmallHooks Wired() {
  SmallHooks h;
  h.open = [] {};
  h.count = [](int n) { return n; };
  h.trace = [] {};
  return h;
}

TEST(HookTableDeathTest, ARequiredFieldLeftUnsetStopsTheStartNamingIt) {
  SmallHooks noOpen = Wired(), noCount = Wired();
  noOpen.open = nullptr;
  noCount.count = nullptr;
  // The message is matched as a regular expression, hence the escaped dot. EXPECT_DEATH runs Check
  // in a child process, so the loop survives the first case.
  const std::pair<SmallHooks, const char*> cases[] = {{noOpen, "Hook left unset: SmallHooks\\.open"},
                                                      {noCount, "Hook left unset: SmallHooks\\.count"}};
  for (const auto& [hooks, message] : cases) EXPECT_DEATH(Check(hooks), message);
}

TEST(HookTableTest, AWiredTableAndAnOptionalFieldLeftNullGoOn) {
  Check(Wired());
  SmallHooks noTrace = Wired();
  noTrace.trace = nullptr;
  Check(noTrace);
  std::vector<std::string> unset;
  HookTable_CollectUnset("SmallHooks", SmallHooks{}, kSmallHookFields, &unset);
  EXPECT_EQ(unset, (std::vector<std::string>{"SmallHooks.open", "SmallHooks.count"}));
}

}  // namespace
