// Tests of the real game in process: the game opened by tests/support/traitor_house_world.h is
// closed after the last test, while everything it uses still stands.
#pragma once

#include <gtest/gtest.h>

#include "support/traitor_house_world.h"

namespace qvtest {

class TraitorHouseEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (TraitorHouse::IsOpen()) TraitorHouse::Close();
  }
};

inline ::testing::Environment* const kTraitorHouseEnvironment =
    ::testing::AddGlobalTestEnvironment(new TraitorHouseEnvironment);

}  // namespace qvtest
