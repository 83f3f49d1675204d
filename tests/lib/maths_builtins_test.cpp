// The mathematics built-ins through the built-in call interface, the seeded generator against
// golden values worked out by hand, and the native operator forms.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "lib/lib_fixture.h"
#include "core/error_report.h"
#include "core/random.h"
#include "lib/ds_builtins.h"
#include "lib/maths_builtins.h"
#include "script/vm_operators.h"

namespace {

class Maths : public LibBuiltins {
 protected:
  // Keeps the number of the answer and drops its kind; a test that cares about the kind, as the
  // one for choose with texts does, goes through Call instead.
  static double R(const char* name, std::vector<Val> args) { return Call(name, std::move(args)).real(); }
};

TEST_F(Maths, RegistersSeventyNineInOrderWithTheStringsBetween) {
  // Ids run on without gaps, so last minus first plus one counts both ends: 45 names up to lerp,
  // 24 text built-ins from real to string_count and 10 from point_distance on make 79.
  EXPECT_EQ(Id("math_set_epsilon") - Id("is_real") + 1, 79);
  EXPECT_EQ(Id("real"), Id("lerp") + 1);
  EXPECT_EQ(Id("point_distance"), Id("string_count") + 1);
  EXPECT_EQ(Id("randomize"), Id("is_real") + 12);
  // -1 stands for any number of arguments; a fixed count such as max3's 3 is stored as it is.
  EXPECT_EQ(Code_Function_ArgCount(Id("min")), -1);
  EXPECT_EQ(Code_Function_ArgCount(Id("max3")), 3);
}

// Ids are positions in the table that compiled game files index: every name keeps its place and
// its argument count.
TEST_F(Maths, EveryNameHoldsItsPositionAndArgumentCount) {
  struct Entry {
    const char* name;
    int32_t args;
  };
  const Entry order[] = {
      {"is_real", 1}, {"is_string", 1}, {"is_array", 1}, {"array_length_1d", 1}, {"array_length_2d", 2},
      {"array_height_2d", 1}, {"random", 1}, {"random_range", 2}, {"irandom", 1}, {"irandom_range", 2},
      {"random_set_seed", 1}, {"random_get_seed", 0}, {"randomize", 0}, {"abs", 1}, {"round", 1},
      {"floor", 1}, {"ceil", 1}, {"sign", 1}, {"frac", 1}, {"sqrt", 1}, {"sqr", 1}, {"exp", 1}, {"ln", 1},
      {"log2", 1}, {"log10", 1}, {"sin", 1}, {"cos", 1}, {"tan", 1}, {"arcsin", 1}, {"arccos", 1},
      {"arctan", 1}, {"arctan2", 2}, {"degtorad", 1}, {"radtodeg", 1}, {"power", 2}, {"logn", 2},
      {"min", -1}, {"max", -1}, {"min3", 3}, {"max3", 3}, {"mean", -1}, {"median", -1}, {"choose", -1},
      {"clamp", 3}, {"lerp", 3}, {"real", 1}, {"string", 1}, {"string_format", 3}, {"chr", 1},
      {"ansi_char", 1}, {"ord", 1}, {"string_length", 1}, {"string_pos", 2}, {"string_copy", 3},
      {"string_char_at", 2}, {"string_byte_length", 1}, {"string_byte_at", 2}, {"string_set_byte_at", 3},
      {"string_delete", 3}, {"string_insert", 3}, {"string_lower", 1}, {"string_upper", 1},
      {"string_repeat", 2}, {"string_letters", 1}, {"string_digits", 1}, {"string_lettersdigits", 1},
      {"string_replace", 3}, {"string_replace_all", 3}, {"string_count", 2}, {"point_distance", 4},
      {"point_direction", 4}, {"lengthdir_x", 2}, {"lengthdir_y", 2}, {"point_distance_3d", 6},
      {"dot_product", 4}, {"dot_product_normalised", 4}, {"dot_product_3d", 6},
      {"dot_product_3d_normalised", 6}, {"math_set_epsilon", 1},
  };
  // Positions are counted from is_real's own id and not from 0, so families registered earlier do
  // not matter. One name too many or too few shifts the rows after it, and the first failing row
  // shows where.
  int32_t first = Id(order[0].name);
  for (size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(Id(order[i].name), first + static_cast<int32_t>(i)) << order[i].name;
    EXPECT_EQ(Code_Function_ArgCount(Id(order[i].name)), order[i].args) << order[i].name;
  }
}

TEST_F(Maths, RoundingAndIntegerConversions) {
  struct Case {
    const char* name;
    double in, out;
  };
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. What no 32-bit integer holds,
  // 1e10 or NaN, gives INT32_MIN. The answers for abs of 0.1 and for degtorad carry single
  // precision. The sine of M_PI has to be a true 0: EXPECT_DOUBLE_EQ allows four units in the last
  // place, which near zero does not cover the 1.2e-16 that a plain double sine leaves.
  const Case cases[] = {
      {"round", 2.5, 2},   {"round", 3.5, 4},        {"round", -2.5, -2},     {"round", 1e10, INT32_MIN},
      {"round", NAN, INT32_MIN}, {"floor", -0.5, -1}, {"ceil", 1e10, INT32_MIN}, {"ceil", 0.2, 1},
      {"sign", -3, -1},    {"sign", 0, 0},           {"frac", -2.75, -0.75},   {"abs", 0.1, static_cast<double>(0.1f)},
      {"abs", -3, 3},      {"sqr", -3, 9},           {"log2", 8, 3},           {"log10", 1000, 3},
      {"sin", M_PI, 0},    {"cos", M_PI / 2, 0},     {"arctan", 0, 0},         {"degtorad", 180, 3.1415927410125732},
      {"radtodeg", 3.1415927410125732, 180},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(R(c.name, {c.in}), c.out) << c.name << "(" << c.in << ")";
  // The base comes first: 2 to the power 3 is 8.
  EXPECT_EQ(R("logn", {2, 8}), 3);
  EXPECT_EQ(R("power", {2, 10}), 1024);
  EXPECT_EQ(R("clamp", {5, 0, 3}), 3);
  EXPECT_EQ(R("lerp", {0, 10, 0.25}), 2.5);
  // With its third argument left out, lerp answers 0.
  EXPECT_EQ(R("lerp", {0, 10}), 0);
}

TEST_F(Maths, GeometryUsesScreenDirections) {
  struct Case {
    double x2, y2, direction;
  };
  // The y axis points down the screen while angles run counter-clockwise, so a point below the
  // origin (0, 10) lies at 270 and one above it at 90. Two equal points have no direction and give
  // 0.
  const Case cases[] = {{0, 10, 270}, {10, 0, 0}, {-10, 0, 180}, {0, -10, 90}, {0, 0, 0}, {10, -10, 45}};
  for (const Case& c : cases) EXPECT_NEAR(R("point_direction", {0, 0, c.x2, c.y2}), c.direction, 1e-4) << c.x2 << "," << c.y2;
  // An exact 0, although a right angle converted to radians has a cosine slightly off zero. The y
  // part is negative because 90 degrees points up, towards smaller y.
  EXPECT_EQ(R("lengthdir_x", {10, 90}), 0);
  EXPECT_EQ(R("lengthdir_y", {10, 90}), -10);
  EXPECT_EQ(R("lengthdir_x", {10, 0}), 10);
  EXPECT_EQ(R("point_distance", {0, 0, 3, 4}), 5);
  // The differences 2, 3 and 6 give 4 + 9 + 36 = 49, whose root is 7.
  EXPECT_EQ(R("point_distance_3d", {0, 0, 0, 2, 3, 6}), 7);
  EXPECT_EQ(R("dot_product", {1, 2, 3, 4}), 11);
  EXPECT_EQ(R("dot_product_3d", {1, 2, 3, 4, 5, 6}), 32);
  EXPECT_NEAR(R("dot_product_normalised", {2, 0, 0, 5}), 0, 1e-12);
  EXPECT_NEAR(R("dot_product_3d_normalised", {1, 1, 0, 2, 2, 0}), 1, 1e-6);
  // A vector of length zero has no normalised form and the answer is not finite, so a script has
  // to rule such vectors out before the call.
  EXPECT_FALSE(std::isfinite(R("dot_product_normalised", {0, 0, 1, 1})));
}

TEST_F(Maths, AggregatesAndTheirErrors) {
  // An even count takes the upper of the two middle values: sorted 1, 2, 4, 5, position 4 / 2 = 2
  // holds 4. The row with NaN agrees with an order that puts NaN last: 1, 2, NaN has 2 in the
  // middle.
  EXPECT_EQ(R("median", {5, 1, 4, 2}), 4);
  EXPECT_EQ(R("median", {3}), 3);
  EXPECT_EQ(R("median", {}), 0);
  EXPECT_EQ(R("median", {NAN, 2, 1}), 2);
  EXPECT_EQ(R("mean", {1, 2, 6}), 3);
  EXPECT_EQ(R("min", {3, 1, 2}), 1);
  EXPECT_EQ(R("max", {}), 0);
  EXPECT_EQ(R("min3", {3, 1, 2}), 1);
  // Checked before the first deliberate error: the calls above, the ones without arguments
  // included, must not have reported anything.
  EXPECT_TRUE(LastError().empty());
  // One text among the arguments spoils the whole call: the answer is 0, not the smallest of the
  // reals. No reset stands between the error cases, so each check searches for its own message.
  EXPECT_EQ(R("min", {3, "a"}), 0);
  EXPECT_NE(LastError().find("Error min(): illegal argument; strings not permitted"), std::string::npos);
  EXPECT_EQ(R("max", {"b"}), 0);
  EXPECT_NE(LastError().find("Error max(): illegal argument"), std::string::npos);
  EXPECT_EQ(R("sqrt", {-1}), 0);
  EXPECT_NE(LastError().find("Cannot apply sqrt to negative number."), std::string::npos);
  EXPECT_EQ(R("arccos", {2}), 0);
  EXPECT_NE(LastError().find("Error in function arccos()."), std::string::npos);
  EXPECT_NEAR(R("arcsin", {1}), M_PI / 2, 1e-6);
}

TEST_F(Maths, KindTestsAndArraySizes) {
  Val array;
  Val cell(5.0);
  ScriptValue_SetElement(&array.v, &cell.v, 2);
  // An element index packs row and column as row * 32000 + column: 32004 is row 1, column 4. A
  // length is the highest column set plus one, so row 0 (column 2) has 3 and row 1 has 5, and the
  // height is 2.
  ScriptValue_SetElement(&array.v, &cell.v, 1 * 32000 + 4);
  EXPECT_EQ(R("is_real", {1}), 1);
  EXPECT_EQ(R("is_string", {"s"}), 1);
  EXPECT_EQ(R("is_array", {array}), 1);
  EXPECT_EQ(R("is_array", {1}), 0);
  EXPECT_EQ(R("array_length_1d", {array}), 3);
  EXPECT_EQ(R("array_length_2d", {array, 1}), 5);
  // A row below zero or past the last one has length 0 and is no error to ask for.
  EXPECT_EQ(R("array_length_2d", {array, -1}), 0);
  EXPECT_EQ(R("array_length_2d", {array, 7}), 0);
  EXPECT_EQ(R("array_height_2d", {array}), 2);
  EXPECT_EQ(R("array_length_1d", {"s"}), 0);
}

TEST_F(Maths, FixedSeedsGiveFixedSequences) {
  // Golden values worked out by hand from the seeding and step rules of the generator.
  Random_SetSeed(0);
  EXPECT_EQ(Random_Next32(), 667285549u);
  EXPECT_EQ(Random_Next32(), 363950863u);
  EXPECT_EQ(Random_Next32(), 3029101428u);

  Call("random_set_seed", {12345});
  // One 32-bit step divided by 2 to the 32nd gives a fraction below 1, here about 0.8213, so the
  // answer is about 8.213 and the upper bound itself is not reached.
  EXPECT_EQ(R("random", {10}), 3527472578.0 / 4294967296.0 * 10);
  // Pins how far random moved the generator: a step more or less and this value would differ.
  EXPECT_EQ(Random_Next32(), 1874148488u);

  Call("random_set_seed", {99});
  std::vector<double> rolls;
  for (int i = 0; i < 5; ++i) rolls.push_back(R("irandom", {5}));
  EXPECT_EQ(rolls, (std::vector<double>{4, 2, 3, 4, 0}));

  Call("random_set_seed", {-1});
  // The seed is kept as an unsigned 32-bit number, so -1 comes back as 4294967295.
  EXPECT_EQ(R("random_get_seed", {}), 4294967295.0);
  EXPECT_EQ(Random_Next32(), 589101529u);
  Call("random_set_seed", {4294967296.0 + 7});  // low 32 bits
  EXPECT_EQ(R("random_get_seed", {}), 7);

  // randomize answers its seed as a signed 32-bit value.
  double seed = R("randomize", {});
  // Both sides are brought to the same 32 bits before comparing: a seed answered as -1 by
  // randomize is 4294967295 in random_get_seed.
  EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(seed)), static_cast<uint32_t>(R("random_get_seed", {})));
}

TEST_F(Maths, RandomRangesStayInBounds) {
  // A fixed seed makes the 200 rounds the same in each run, so a failure can be repeated.
  Call("random_set_seed", {1});
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(R("irandom", {0}), 0);
    double r = R("irandom", {-3});
    EXPECT_TRUE(r >= -3 && r <= 0 && r == std::floor(r)) << r;
    // The bounds lose their fraction and become 1 and 3; rounding 3.5 would let a 4 through.
    r = R("irandom_range", {1.5, 3.5});
    EXPECT_TRUE(r >= 1 && r <= 3) << r;
    // Bounds in the wrong order are accepted and span the same range. The whole-number form
    // includes both ends; the real form below leaves out the upper one.
    r = R("irandom_range", {6, 1});
    EXPECT_TRUE(r >= 1 && r <= 6) << r;
    r = R("random_range", {5, -5});
    EXPECT_TRUE(r >= -5 && r < 5) << r;
    r = R("irandom", {2.5});
    EXPECT_TRUE(r >= 0 && r <= 2) << r;
  }
  EXPECT_EQ(R("irandom", {NAN}), 0);
  EXPECT_EQ(R("choose", {}), 0);
  Val picked = Call("choose", {"a", "b"});
  EXPECT_EQ(picked.v.kind, VALUE_STRING);
}

TEST_F(Maths, EpsilonIsSetWithinItsRangeOnly) {
  double before = VM_CompareEpsilon();
  Call("math_set_epsilon", {0.25});
  EXPECT_EQ(VM_CompareEpsilon(), 0.25);
  // 1 itself is already outside the range. The refused value sets the abort flag and leaves the
  // 0.25 from before in force.
  Call("math_set_epsilon", {1});
  EXPECT_NE(LastError().find("math_set_epsilon :: value should be between 0 and 1"), std::string::npos);
  EXPECT_TRUE(Core_ErrorState().abort);
  EXPECT_EQ(VM_CompareEpsilon(), 0.25);
  // The epsilon belongs to the whole process and the fixture does not restore it. The checks above
  // are EXPECTs, which do not leave the test, so this line is reached after a failure too.
  VM_SetCompareEpsilon(before);
}

TEST_F(Maths, NativeOperatorsHaveDefinedResultsForEveryDivisor) {
  struct Case {
    double a, b, div, mod;
    bool reported;
  };
  // div cuts both operands to whole numbers first: 7.9 div 2.9 is 7 / 2 = 3, while 7.9 / 2.9 is
  // only about 2.7. mod keeps the fractions and takes the sign of the dividend. In the last row
  // the quotient would be 2 to the 63rd, one more than a signed 64-bit integer holds, so it is
  // reported and answered with 0.
  const Case cases[] = {
      {7, 2, 3, 1, false},
      {-7, 2, -3, -1, false},
      {7.9, 2.9, 3, std::fmod(7.9, 2.9), false},
      {5, 0, 0, 0, true},
      {5, 0.5, 0, std::fmod(5, 0.5), true},  // 0.5 truncates to 0 for div only
      {-9223372036854775808.0, -1, 0, -0.0, true},
  };
  for (const Case& c : cases) {
    // The reported flag is read from the last error text, so a report left from the previous row
    // would count for this one.
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    EXPECT_EQ(Native_Div(c.a, c.b), c.div) << c.a << " div " << c.b;
    // Looked at between the two calls, because mod by zero reports as well and the flag speaks for
    // div alone.
    EXPECT_EQ(!LastError().empty(), c.reported) << c.a << " div " << c.b;
    EXPECT_EQ(Native_Mod(c.a, c.b), c.mod) << c.a << " mod " << c.b;
  }
  Error_ResetState();
  Core_ErrorState().dialogs = false;
  EXPECT_EQ(Native_Mod(1, 0), 0);
  EXPECT_FALSE(LastError().empty());
  EXPECT_EQ(Native_Abs(-2.5), 2.5);
  Random_SetSeed(99);
  // The same seed and bound as in the fixed sequences above, whose first roll is 4: the native
  // form and the built-in draw alike.
  EXPECT_EQ(Native_IRandom(5), 4);
  Val a("x"), b("y"), result;
  ScriptValue* values[] = {&a.v, &b.v};
  EXPECT_EQ(Native_Choose(&result.v, 2, values), &result.v);
  EXPECT_EQ(result.v.kind, VALUE_STRING);
}

// The machine calls a built-in's real form in place of its routine for one real argument: the
// two must agree to the bit, at the edges of rounding and conversion too.
TEST_F(Maths, RealFormsGiveExactlyWhatTheirRoutinesGive) {
  // 0.49999999999999994 is the largest double below one half; adding 0.5 to it gives exactly 1, so
  // rounding by adding and flooring would go wrong there. The values ending in .5 around
  // 2147483648 lie at the two ends of the 32-bit range.
  const double inputs[] = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.49999999999999994, 1e-6, -1e-6,
                           3.14159, -7.9, 1e10, -1e10, 2147483647.5, -2147483648.5, 1e300,
                           INFINITY, -INFINITY, NAN};
  int formed = 0;
  for (int32_t id = 0; id < Code_Function_Count(); ++id) {
    const BuiltinFunction* f = Code_Function_Get(id);
    // The loop walks the whole table, so a real form given to a built-in of another registered
    // family is compared too.
    if (!f->realForm) continue;
    ++formed;
    for (double x : inputs) {
      const double viaRoutine = R(f->name, {Val(x)});
      const double viaForm = f->realForm(x);
      // Bytes are compared because == calls 0 and -0 equal and NaN unequal to itself.
      EXPECT_EQ(std::memcmp(&viaRoutine, &viaForm, sizeof(double)), 0)
          << f->name << "(" << x << "): " << viaRoutine << " against " << viaForm;
    }
  }
  EXPECT_GT(formed, 0);
  EXPECT_NE(Code_Function_Get(Id("floor"))->realForm, nullptr);
  EXPECT_EQ(Code_Function_Get(Id("sqrt"))->realForm, nullptr);  // it reports negative input
  // A routine put in place of one with a real form takes the form away: it stood for the old one.
  const BuiltinFunction* floorRecord = Code_Function_Get(Id("floor"));
  // Copied out first: floorRecord points at the live record, which the next call changes.
  const BuiltinRoutine routine = floorRecord->routine;
  const BuiltinRealForm form = floorRecord->realForm;
  Code_Function_SetRoutine("floor", [](ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) {});
  EXPECT_EQ(floorRecord->realForm, nullptr);
  Code_Function_SetRoutine("floor", routine);
  // Has to follow the routine, since setting a routine clears the real form.
  Code_Function_SetRealForm("floor", form);
}

// The machine calls min's and max's real calls in place of their routines when every argument
// is a real: they must take every such list and agree to the bit (the first of equals, signed
// zeros, NaN anywhere, no arguments).
TEST_F(Maths, RealCallsOfTheExtremesGiveExactlyWhatTheirRoutinesGive) {
  const std::vector<std::vector<double>> lists = {
      {}, {2}, {3, 1, 2}, {1, 1, 0.5}, {-0.0, 0.0}, {0.0, -0.0}, {NAN, 1}, {1, NAN, 0},
      {INFINITY, -INFINITY, 5}, {4, 3, 2, 1, 0, -1, -2, -3, -4}};
  for (const char* name : {"min", "max", "min3", "max3"}) {
    const BuiltinFunction* f = Code_Function_Get(Id(name));
    ASSERT_NE(f->realCall, nullptr) << name;
    for (const std::vector<double>& list : lists) {
      std::vector<Val> values(list.begin(), list.end());
      const double viaRoutine = R(name, values);
      // A start value that none of the lists produces, so a call that returns true without writing
      // its answer is noticed.
      double viaCall = -12345;
      EXPECT_TRUE(f->realCall(list.data(), static_cast<int32_t>(list.size()), &viaCall)) << name;
      EXPECT_EQ(std::memcmp(&viaRoutine, &viaCall, sizeof(double)), 0)
          << name << " of " << list.size() << ": " << viaRoutine << " against " << viaCall;
    }
  }
}

}  // namespace
