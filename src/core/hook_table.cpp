#include "core/hook_table.h"

#include "core/console.h"
#include "platform/qv_assert.h"

void HookTable_StopIfUnset(const std::vector<std::string>& unset) {
#if QV_ASSERTS_ON
  if (unset.empty()) return;
  // Each name goes to the error log, and all of them into the assertion's line on stderr.
  std::string names;
  for (const std::string& name : unset) {
    Core_ErrorLog()->Output("Hook left unset: %s\n", name.c_str());
    names += (names.empty() ? "Hook left unset: " : ", ") + name;
  }
  QvAssert_Fail("unset.empty()", names.c_str(), __FILE__, __LINE__);
#else
  (void)unset;
#endif
}
