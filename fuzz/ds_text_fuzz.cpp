// Reads arbitrary text as a ds record into every container kind; an accepted text must write
// back to a text that reads to the same contents.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/ds_tables.h"

namespace {

template <typename T>
void Check(T& container, const std::string& text) {
  if (!container.Read(text.c_str())) return;
  std::string written = container.Write();
  T again;
  if (!again.Read(written.c_str()) || again.Write() != written) __builtin_trap();
}

template <>
void Check<CDS_Grid>(CDS_Grid& grid, const std::string& text) {
  if (!grid.Read(text.c_str())) return;
  std::string written = grid.Write();
  CDS_Grid again(0, 0);
  if (!again.Read(written.c_str()) || again.Write() != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // script texts end at their first NUL
  CDS_Stack stack;
  CDS_Queue queue;
  CDS_List list;
  CDS_Priority priority;
  CDS_Grid grid(0, 0);
  Check(stack, text);
  Check(queue, text);
  Check(list, text);
  Check(priority, text);
  Check(grid, text);
  return 0;
}
