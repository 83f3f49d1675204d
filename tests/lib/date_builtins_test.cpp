// Date-time values: creation in local time, stepping in UTC, fields, weeks, spans, validation,
// text, the range the conversions cover, and a zone with daylight saving.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "lib/date_builtins.h"
#include "lib/lib_fixture.h"

namespace {

class DateBuiltins : public LibBuiltins {
 protected:
  static void SetUpTestSuite() {
    LibBuiltins::SetUpTestSuite();
    // Registers the family only when its name is not yet known, since the built-in table outlives
    // a single suite.
    if (Id("date_is_today") < 0) InitDateFunctions();
  }
  void SetUp() override {
    LibBuiltins::SetUp();
    // The time zone belongs to the whole process, so it is set both here and in TearDown; a test
    // that moves to Berlin must not affect the next one.
    Zone("UTC");
  }
  void TearDown() override {
    Zone("UTC");
    LibBuiltins::TearDown();
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; changing the variable alone need not affect later
    // local-time conversions.
    tzset();
  }
  static double Date(int y, int m, int d) { return Call("date_create_date", {y, m, d}).real(); }
  static double Get(const char* field, double v) { return Call(field, {v}).real(); }
  // Year, month and day of a value as one number, yyyymmdd.
  static int Ymd(double v) {
    // For example 2014, 1 and 15 give 20140115, so one comparison covers all three fields.
    return static_cast<int>(Get("date_get_year", v) * 10000 + Get("date_get_month", v) * 100 + Get("date_get_day", v));
  }
  static const double kFailed;  // the value of a composition outside the covered range
};
// Failure is an ordinary value, that of second -1, just before 1970, so tests compare against it
// rather than look for NaN.
const double DateBuiltins::kFailed = Date_FromSeconds(-1);

TEST_F(DateBuiltins, RegistersTheFamilyInItsOrder) {
  int32_t first = Id("date_current_datetime");
  // Fixes positions as well as names: adding or moving a built-in inside the family shifts these
  // offsets.
  EXPECT_EQ(Id("date_inc_second") - first, 15);
  EXPECT_EQ(Id("date_year_span") - first, 28);
  EXPECT_EQ(Id("date_is_today") - first, 46);
  EXPECT_EQ(Code_Function_ArgCount(Id("date_create_datetime")), 6);
}

TEST_F(DateBuiltins, CreationComposesLocalTimePlusHalfASecond) {
  double d = Date(1970, 1, 2);
  // 1 January 1970 is day 25569, so the 2nd is 25570, and half a second is 0.5 / 86400 of a day.
  EXPECT_DOUBLE_EQ(d, 25570 + 0.5 / 86400);
  EXPECT_EQ(Ymd(d), 19700102);
  double t = Call("date_create_datetime", {2014, 12, 31, 23, 59, 58}).real();
  EXPECT_EQ(Call("date_datetime_string", {t}).text(), "12/31/14 23:59:58");
  EXPECT_EQ(Call("date_date_string", {t}).text(), "12/31/14");
  EXPECT_EQ(Call("date_time_string", {t}).text(), "23:59:58");
  EXPECT_EQ(Get("date_get_second", t), 58);
  // Wednesday being 3 means the count starts with Sunday at 0.
  EXPECT_EQ(Get("date_get_weekday", t), 3);  // a Wednesday

  // A zone east of UTC puts local midnight an hour earlier; each zone reads its own day back.
  double utc = Date(2014, 1, 15);
  Zone("Europe/Berlin");
  double berlin = Date(2014, 1, 15);
  // Berlin is one hour ahead in January, so its midnight is 23:00 UTC of the day before, 1/24 of a
  // day less.
  EXPECT_NEAR(utc - berlin, 1.0 / 24, 1e-9);
  EXPECT_EQ(Ymd(berlin), 20140115);
  // Summer time is the system's to decide.
  double summer = Call("date_create_datetime", {2014, 7, 1, 12, 0, 0}).real();
  EXPECT_EQ(Get("date_get_hour", summer), 12);
  // Both values lie in summer time and both carry the half second, so the two cancel out and leave
  // exactly ten hours.
  EXPECT_NEAR(Call("date_create_datetime", {2014, 7, 1, 10, 0, 0}).real() - Date(2014, 7, 1), 10.0 / 24, 1e-9);
}

TEST_F(DateBuiltins, CompositionsOutsideTheCoveredYearsFail) {
  EXPECT_DOUBLE_EQ(Date(1969, 12, 31), kFailed);
  EXPECT_DOUBLE_EQ(Date(1500, 1, 1), kFailed);
  EXPECT_DOUBLE_EQ(Date(3001, 1, 1), kFailed);
  Zone("Europe/Berlin");
  // Midnight in Berlin on this day is still 31 December 1969 in UTC, before second 0, though the
  // same date works in UTC.
  EXPECT_DOUBLE_EQ(Date(1970, 1, 1), kFailed);
  // Values that cannot be broken down print as invalid and read as 0.
  EXPECT_EQ(Call("date_datetime_string", {-1}).text(), "invalid time");
  EXPECT_EQ(Call("date_date_string", {1e12}).text(), "invalid time");
  EXPECT_EQ(Get("date_get_year", -5), 0);
  EXPECT_EQ(Get("date_get_day_of_year", 1e12), 0);
  // Stepping a value that cannot be broken down gives the failure value, not a date counted from
  // it.
  EXPECT_DOUBLE_EQ(Call("date_inc_day", {-5, 1}).real(), kFailed);
}

TEST_F(DateBuiltins, ValuesNextToTheEpochReadAsSecondsOfTheirOwn) {
  double v = 25569.00005;
  // The value lies only 0.00005 days, about 4 seconds, past the epoch's 25569. It is then read as
  // days since 1970 without taking 25569 off, and 25569 days after 1 January 1970 is 3 January
  // 2040.
  EXPECT_EQ(Ymd(v), 20400103);
  EXPECT_EQ(Get("date_get_hour", v), 0);
}

TEST_F(DateBuiltins, SteppingCarriesOverInUtc) {
  double jan31 = Date(2013, 1, 31);
  // 31 January plus a month is 31 February, which carries over: 2013 has 28 days in February,
  // leaving 3 March. The leap day a year on becomes 1 March in the same way.
  EXPECT_EQ(Ymd(Call("date_inc_month", {jan31, 1}).real()), 20130303);
  EXPECT_EQ(Ymd(Call("date_inc_year", {Date(2012, 2, 29), 1}).real()), 20130301);
  EXPECT_EQ(Ymd(Call("date_inc_week", {jan31, 1}).real()), 20130207);
  // Days truncate, so 1.9 steps by one. Hours round instead, and halves go to the even number: 1.5
  // and 2.5 both step by 2 in the table below.
  EXPECT_EQ(Ymd(Call("date_inc_day", {jan31, 1.9}).real()), 20130201);
  EXPECT_EQ(Ymd(Call("date_inc_day", {jan31, -31}).real()), 20121231);
  struct Case {
    const char* routine;
    double amount;
    double hours;
  } cases[] = {
      {"date_inc_hour", 1.5, 2}, {"date_inc_hour", 2.5, 2}, {"date_inc_hour", -1, -1},
      {"date_inc_minute", 90, 1.5}, {"date_inc_second", 3600, 1},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(Call(c.routine, {jan31, c.amount}).real() - jan31, c.hours / 24, 1e-9) << c.routine << " " << c.amount;
}

TEST_F(DateBuiltins, FieldsOfTheYear) {
  // Weeks are blocks of seven days from 1 January, counted from 0: the 7th is still in week 0, the
  // 8th starts week 1, and day 366 falls in 365 / 7 = 52.
  EXPECT_EQ(Get("date_get_week", Date(2014, 1, 7)), 0);
  EXPECT_EQ(Get("date_get_week", Date(2014, 1, 8)), 1);
  EXPECT_EQ(Get("date_get_week", Date(2012, 12, 31)), 52);
  EXPECT_EQ(Get("date_get_day_of_year", Date(2014, 1, 1)), 1);
  EXPECT_EQ(Get("date_get_day_of_year", Date(2012, 12, 31)), 366);
  double t = Call("date_create_datetime", {2014, 1, 2, 3, 4, 5}).real();
  // One full day plus three hours, 24 + 3 = 27; the minute and second counts build on the same
  // total.
  EXPECT_EQ(Get("date_get_hour_of_year", t), 27);
  EXPECT_EQ(Get("date_get_minute_of_year", t), 27 * 60 + 4);
  EXPECT_EQ(Get("date_get_second_of_year", t), (27 * 60 + 4) * 60 + 5);
  EXPECT_EQ(Get("date_days_in_month", Date(2012, 2, 10)), 29);
  // 2100 divides by 100 but not by 400, so it is no leap year; 2000 below is one.
  EXPECT_EQ(Get("date_days_in_month", Date(2100, 2, 10)), 28);
  EXPECT_EQ(Get("date_days_in_year", Date(2000, 5, 5)), 366);
  EXPECT_EQ(Get("date_leap_year", Date(1900 + 100, 1, 1)), 1);
  EXPECT_EQ(Get("date_leap_year", Date(2014, 1, 1)), 0);
  double now = Call("date_current_datetime").real();
  EXPECT_EQ(Get("date_is_today", now), 1);
  EXPECT_EQ(Get("date_is_today", now - 1), 0);
  // The current date keeps its time of day: it must lie within two seconds of now, not at
  // midnight.
  EXPECT_NEAR(Call("date_current_date").real(), now, 2.0 / 86400);
}

// Valid is wider than what creation covers: year 0 passes here, while creating a date in 1500
// fails. Fractions, texts and a missing argument answer 0.
TEST_F(DateBuiltins, ValidationWantsWholeRealsInRange) {
  struct Case {
    const char* routine;
    std::vector<Val> args;
    double expected;
  } cases[] = {
      {"date_valid_date", {2000, 2, 29}, 1},
      {"date_valid_date", {1900, 2, 29}, 0},
      {"date_valid_date", {2013, 4, 31}, 0},
      {"date_valid_date", {0, 1, 1}, 1},
      {"date_valid_date", {-1, 1, 1}, 0},
      {"date_valid_date", {2000, 1.5, 1}, 0},
      {"date_valid_date", {"2000", 1, 1}, 0},
      {"date_valid_date", {2000, 1}, 0},
      {"date_valid_time", {23, 59, 59}, 1},
      {"date_valid_time", {24, 0, 0}, 0},
      {"date_valid_time", {0, -1, 0}, 0},
      {"date_valid_datetime", {2014, 12, 31, 23, 59, 59}, 1},
      {"date_valid_datetime", {2014, 12, 32, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.routine, c.args).real(), c.expected) << c.routine;
}

TEST_F(DateBuiltins, SpansAndComparisonsAreArithmetic) {
  double d = Date(2014, 6, 1);
  // A month is a twelfth of 365.25 days, so the span does not depend on which months it crosses.
  EXPECT_NEAR(Call("date_month_span", {d, d + 365.25}).real(), 12, 1e-12);
  // The later date comes first and the span is still positive.
  EXPECT_NEAR(Call("date_year_span", {d + 365.25, d}).real(), 1, 1e-12);
  EXPECT_NEAR(Call("date_week_span", {d, d + 3.5}).real(), 0.5, 1e-9);
  EXPECT_NEAR(Call("date_hour_span", {d, d + 0.5}).real(), 12, 1e-9);
  EXPECT_NEAR(Call("date_second_span", {d, d + 1}).real(), 86400, 1e-6);
  EXPECT_EQ(Call("date_compare_datetime", {d, d + 0.1}).real(), -1);
  // Only the whole days are compared, so 0.1 and 0.9 of the same day are equal; the time
  // comparison below uses only the fractions, 0.9 against 0.1.
  EXPECT_EQ(Call("date_compare_date", {d + 0.1, d + 0.9}).real(), 0);
  EXPECT_EQ(Call("date_compare_time", {d + 0.9, d + 1.1}).real(), 1);
  // Splitting cuts towards zero: -1.25 gives -1 and -0.25, where rounding down would give -2 and
  // 0.75.
  EXPECT_EQ(Call("date_date_of", {-1.25}).real(), -1);
  EXPECT_EQ(Call("date_time_of", {-1.25}).real(), -0.25);
  // A time alone is the fraction of its day.
  double t = Call("date_create_time", {6, 0, 0}).real();
  // Exactly a quarter of a day: unlike a created date, a created time has no half second added.
  EXPECT_EQ(t, 0.25);
  EXPECT_EQ(Call("date_compare_time", {t, Call("date_date_of", {d}).real() + 0.25}).real(), 0);
}

}  // namespace
