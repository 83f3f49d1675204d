// The core's invariants trip their assertion when broken on purpose.
#include <gtest/gtest.h>

#include "core/buffer.h"

namespace {

// A buffer whose position a fault elsewhere pushed before its block.
class DisplacedBuffer : public Buffer_Standard {
 public:
  DisplacedBuffer() : Buffer_Standard(16, BUFFER_FIXED, 1) { position_ = -8; }
};

TEST(CoreInvariantsDeathTest, AValueOutsideTheBuffersBlockStops) {
  EXPECT_DEATH(
      {
        DisplacedBuffer b;
        b.WriteReal(BUFFER_U32, 7);
      },
      "written inside the buffer's block");
  EXPECT_DEATH(
      {
        DisplacedBuffer b;
        ScriptValue v{};
        b.Read(BUFFER_U32, &v);
      },
      "read inside the buffer's block");
}

}  // namespace
