// Model files from anywhere: the loader must refuse what is not a whole model without crashing,
// and what it accepts must save and load again to the same commands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gfx/model3d.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  C3DModel model;
  if (!model.Parse(data, size)) {
    if (!model.commands.empty()) std::abort();
    return 0;
  }
  std::string text = model.Serialise();
  C3DModel again;
  if (!again.Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size())) std::abort();
  if (again.commands.size() != model.commands.size()) std::abort();
  for (size_t i = 0; i < model.commands.size(); ++i)
    if (again.commands[i].kind != model.commands[i].kind) std::abort();
  return 0;
}
