// Fixtures of the library built-in tests: the families registered once and the error state
// cleared around each test; the ds tests also free every container.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_report.h"
#include "lib/ds_builtins.h"
#include "lib/ds_tables.h"
#include "lib/ds_value.h"
#include "lib/maths_builtins.h"
#include "support/builtin_call.h"

class LibBuiltins : public ::testing::Test {
 protected:
  using Val = qvtest::Val;
  static void SetUpTestSuite() {
    // The table of built-ins outlives a suite, and several suites derive from this class: finding
    // ds_exists means both families are already in, so they are not registered twice.
    if (qvtest::BuiltinId("ds_exists") < 0) {
      InitMathFunctions();
      InitDsFunctions();
    }
  }
  void SetUp() override {
    Error_ResetState();
    // Set after the reset, so it holds whatever the reset leaves in the field.
    Core_ErrorState().dialogs = false;
  }
  void TearDown() override { Error_ResetState(); }
  static Val Call(const char* name, std::vector<Val> args = {}) { return qvtest::CallBuiltin(name, std::move(args)); }
  static std::string LastError() { return qvtest::LastErrorText(); }
  static int32_t Id(const char* name) { return qvtest::BuiltinId(name); }
};

class DsBuiltins : public LibBuiltins {
 protected:
  void SetUp() override {
    // Freed before the base resets the error state, so a report raised by the freeing does not
    // reach the test.
    Ds_FreeAll();
    LibBuiltins::SetUp();
    Ds_SetPrecision(1e-8);
  }
  void TearDown() override {
    Ds_FreeAll();
    LibBuiltins::TearDown();
  }
  // Reads the list back through the size and find-value built-ins. The size is taken once, before
  // the loop, and an empty list gives an empty vector.
  std::vector<double> ListReals(double list) {
    std::vector<double> out;
    int n = static_cast<int>(Call("ds_list_size", {list}).real());
    for (int i = 0; i < n; ++i) out.push_back(Call("ds_list_find_value", {list, i}).real());
    return out;
  }
};

inline constexpr char kMissing[] = "Data structure with index does not exist.";
