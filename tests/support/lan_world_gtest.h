// The LAN world of a GoogleTest program: loaded once, freed when the program's tests end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/lan_world.h"

namespace qvtest {

inline LanWorld& World() { return TheLanWorld(); }

class FreeTheLanWorld : public ::testing::Environment {
 public:
  void TearDown() override { TheLanWorld().Unload(); }
};
inline const auto* const kFreeTheLanWorld = ::testing::AddGlobalTestEnvironment(new FreeTheLanWorld);

// A packet from one of the protocol's writers.
template <typename Write>
std::vector<uint8_t> Packet(Write write) {
  return Written(write);
}

}  // namespace qvtest
