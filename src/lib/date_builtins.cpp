// The date_* built-ins. A date-time value is a real counting days since 1899-12-30 00:00 UTC
// (day 25569 is 1970-01-01), its fraction the part of the day. Values are turned into whole
// seconds since 1970 and broken down or composed through the C library, in local time (the
// system's time zone and daylight-saving rules) or in UTC.
//
// Choices where the rules leave room:
// - date_create_time gives the time of day alone (date part 0): its value is the fraction of the
//   day, suited to date_compare_time, date_time_of and arithmetic on dates.
// - A value whose seconds lie outside 1970 .. 3000 cannot be broken down: the date_get_* family
//   answers 0 for it (and date_days_in_month, date_days_in_year, date_leap_year, date_is_today
//   too), the date_inc_* family answers the value of a failed composition, and the *_string
//   family "invalid time".
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>

#include "lib/date_builtins.h"
#include "lib/file_builtins_common.h"
#include "platform/platform_clock.h"

using namespace file_builtin;

namespace {

constexpr double kEpochDay = 25569.0;
constexpr int64_t kSecondsPerDay = 86400;
// 3001-01-01 00:00:00 UTC: the first second the platform's conversions no longer cover.
constexpr int64_t kEndOfRange = 32535216000;

int64_t ToSeconds(double v) {
  double d = v - kEpochDay;
  // Within 8.64 seconds of the epoch the value is taken as seconds of its own.
  if (std::fabs(d) <= 0.0001) return qv::TruncToInt64(v * kSecondsPerDay);
  return qv::TruncToInt64(d * kSecondsPerDay);
}

double ToValue(int64_t s) { return (static_cast<double>(s) + 0.5) / kSecondsPerDay + kEpochDay; }

bool InRange(int64_t s) { return s >= 0 && s < kEndOfRange; }

bool LocalBreakdown(int64_t s, std::tm* out) {
  if (!InRange(s)) return false;
  return Platform_LocalCalendar(s, out);
}

bool UtcBreakdown(int64_t s, std::tm* out) {
  if (!InRange(s)) return false;
  return Platform_UtcCalendar(s, out);
}

// Composition carries fields over; a result outside the covered range gives -1.
int64_t LocalCompose(std::tm fields) {
  int64_t t = Platform_FromLocalCalendar(fields);
  return InRange(t) ? t : -1;
}

int64_t UtcCompose(std::tm fields) {
  int64_t t = Platform_FromUtcCalendar(fields);
  return InRange(t) ? t : -1;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month0) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month0 == 1 && IsLeap(year) ? 29 : kDays[month0];
}

int DayOfYear(const std::tm& t) {
  int year = t.tm_year + 1900;
  int day = t.tm_mday;
  for (int m = 0; m < t.tm_mon; ++m) day += DaysInMonth(year, m);
  return day;
}

int Round(double d) { return qv::RoundToInt32(d); }
int Trunc(double d) { return qv::TruncToInt32(d); }
double R(int argc, const ScriptValue* args, int i) { return Real(argc, args, i); }

// ---- current time and creation ----

FILE_ROUTINE(F_DateCurrent) { SetReal(result, ToValue(Platform_WallSeconds())); }

double CreateLocal(int year, int month, int day, int hour, int minute, int second) {
  std::tm f{};
  f.tm_year = (year < 1900 ? 1900 : year) - 1900;
  f.tm_mon = month - 1;
  f.tm_mday = day;
  f.tm_hour = hour;
  f.tm_min = minute;
  f.tm_sec = second;
  return ToValue(LocalCompose(f));
}

FILE_ROUTINE(F_DateCreateDatetime) {
  SetReal(result, CreateLocal(Round(R(argc, args, 0)), Trunc(R(argc, args, 1)), Trunc(R(argc, args, 2)),
                              Trunc(R(argc, args, 3)), Trunc(R(argc, args, 4)), Trunc(R(argc, args, 5))));
}

FILE_ROUTINE(F_DateCreateDate) {
  SetReal(result, CreateLocal(Round(R(argc, args, 0)), Round(R(argc, args, 1)), Round(R(argc, args, 2)), 0, 0, 0));
}

FILE_ROUTINE(F_DateCreateTime) {
  double seconds = static_cast<double>(Round(R(argc, args, 0))) * 3600.0 + Round(R(argc, args, 1)) * 60.0 +
                   Round(R(argc, args, 2));
  SetReal(result, seconds / kSecondsPerDay);
}

// ---- validation ----

// Exactly `count` arguments, each a real with a whole value.
bool WholeReals(int argc, const ScriptValue* args, int count, int* out) {
  if (argc != count) return false;
  for (int i = 0; i < count; ++i) {
    if (ScriptValue_Kind(args[i]) != VALUE_REAL || args[i].real != std::trunc(args[i].real)) return false;
    if (std::fabs(args[i].real) > 1e9) return false;
    out[i] = static_cast<int>(args[i].real);
  }
  return true;
}

bool ValidDate(int year, int month, int day) {
  return year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month - 1);
}

bool ValidTime(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

FILE_ROUTINE(F_DateValidDatetime) {
  int f[6];
  SetReal(result, WholeReals(argc, args, 6, f) && ValidDate(f[0], f[1], f[2]) && ValidTime(f[3], f[4], f[5]));
}

FILE_ROUTINE(F_DateValidDate) {
  int f[3];
  SetReal(result, WholeReals(argc, args, 3, f) && ValidDate(f[0], f[1], f[2]));
}

FILE_ROUTINE(F_DateValidTime) {
  int f[3];
  SetReal(result, WholeReals(argc, args, 3, f) && ValidTime(f[0], f[1], f[2]));
}

// ---- stepping (UTC breakdown, one field changed, UTC composition) ----

enum class Field { Year, Month, Week, Day, Hour, Minute, Second };

void Increment(ScriptValue& result, int argc, const ScriptValue* args, Field field) {
  std::tm t{};
  if (!UtcBreakdown(ToSeconds(R(argc, args, 0)), &t)) {
    SetReal(result, ToValue(-1));
    return;
  }
  double amount = R(argc, args, 1);
  // Amounts beyond any field's reach are bounded so that the sums stay defined.
  auto add = [](int& fieldValue, int64_t n) {
    int64_t v = fieldValue + n;
    fieldValue = static_cast<int>(v < -1000000000 ? -1000000000 : v > 1000000000 ? 1000000000 : v);
  };
  switch (field) {
    case Field::Year: add(t.tm_year, Round(amount)); break;
    case Field::Month: add(t.tm_mon, Round(amount)); break;
    case Field::Week: add(t.tm_mday, int64_t{Round(amount)} * 7); break;
    case Field::Day: add(t.tm_mday, Trunc(amount)); break;
    case Field::Hour: add(t.tm_hour, Round(amount)); break;
    case Field::Minute: add(t.tm_min, Round(amount)); break;
    case Field::Second: add(t.tm_sec, Round(amount)); break;
  }
  SetReal(result, ToValue(UtcCompose(t)));
}

FILE_ROUTINE(F_DateIncYear) { Increment(result, argc, args, Field::Year); }
FILE_ROUTINE(F_DateIncMonth) { Increment(result, argc, args, Field::Month); }
FILE_ROUTINE(F_DateIncWeek) { Increment(result, argc, args, Field::Week); }
FILE_ROUTINE(F_DateIncDay) { Increment(result, argc, args, Field::Day); }
FILE_ROUTINE(F_DateIncHour) { Increment(result, argc, args, Field::Hour); }
FILE_ROUTINE(F_DateIncMinute) { Increment(result, argc, args, Field::Minute); }
FILE_ROUTINE(F_DateIncSecond) { Increment(result, argc, args, Field::Second); }

// ---- reading fields (local breakdown) ----

// Answers `read` of the value's local breakdown, or 0 when it cannot be broken down.
template <typename F>
void ReadLocal(ScriptValue& result, int argc, const ScriptValue* args, F read) {
  std::tm t{};
  SetReal(result, LocalBreakdown(ToSeconds(R(argc, args, 0)), &t) ? static_cast<double>(read(t)) : 0.0);
}

#define DATE_GETTER(name, expr) \
  FILE_ROUTINE(name) { ReadLocal(result, argc, args, [](const std::tm& t) { return expr; }); }

DATE_GETTER(F_DateGetYear, t.tm_year + 1900)
DATE_GETTER(F_DateGetMonth, t.tm_mon + 1)
DATE_GETTER(F_DateGetWeek, t.tm_yday / 7)
DATE_GETTER(F_DateGetDay, t.tm_mday)
DATE_GETTER(F_DateGetHour, t.tm_hour)
DATE_GETTER(F_DateGetMinute, t.tm_min)
DATE_GETTER(F_DateGetSecond, t.tm_sec)
DATE_GETTER(F_DateGetWeekday, t.tm_wday)
DATE_GETTER(F_DateGetDayOfYear, DayOfYear(t))
DATE_GETTER(F_DateGetHourOfYear, int64_t{DayOfYear(t) - 1} * 24 + t.tm_hour)
DATE_GETTER(F_DateGetMinuteOfYear, (int64_t{DayOfYear(t) - 1} * 24 + t.tm_hour) * 60 + t.tm_min)
DATE_GETTER(F_DateGetSecondOfYear, ((int64_t{DayOfYear(t) - 1} * 24 + t.tm_hour) * 60 + t.tm_min) * 60 + t.tm_sec)
DATE_GETTER(F_DateDaysInMonth, DaysInMonth(t.tm_year + 1900, t.tm_mon))
DATE_GETTER(F_DateDaysInYear, IsLeap(t.tm_year + 1900) ? 366 : 365)
DATE_GETTER(F_DateLeapYear, IsLeap(t.tm_year + 1900) ? 1 : 0)

FILE_ROUTINE(F_DateIsToday) {
  std::tm a{}, b{};
  bool ok = LocalBreakdown(ToSeconds(R(argc, args, 0)), &a) &&
            LocalBreakdown(Platform_WallSeconds(), &b);
  SetReal(result, ok && a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_yday == b.tm_yday);
}

// ---- spans and comparisons (plain arithmetic on the values) ----

double Span(int argc, const ScriptValue* args) { return std::fabs(R(argc, args, 0) - R(argc, args, 1)); }

FILE_ROUTINE(F_DateYearSpan) { SetReal(result, Span(argc, args) * 0.0027378507871321013); }
FILE_ROUTINE(F_DateMonthSpan) { SetReal(result, Span(argc, args) * 0.03285420944558522); }
FILE_ROUTINE(F_DateWeekSpan) { SetReal(result, Span(argc, args) / 7); }
FILE_ROUTINE(F_DateDaySpan) { SetReal(result, Span(argc, args)); }
FILE_ROUTINE(F_DateHourSpan) { SetReal(result, Span(argc, args) * 24); }
FILE_ROUTINE(F_DateMinuteSpan) { SetReal(result, Span(argc, args) * 1440); }
FILE_ROUTINE(F_DateSecondSpan) { SetReal(result, Span(argc, args) * 86400); }

double Compare(double a, double b) { return a == b ? 0 : a > b ? 1 : -1; }
double FractionOf(double d) {
  double whole;
  return std::modf(d, &whole);
}

FILE_ROUTINE(F_DateCompareDatetime) { SetReal(result, Compare(R(argc, args, 0), R(argc, args, 1))); }
FILE_ROUTINE(F_DateCompareDate) { SetReal(result, Compare(std::trunc(R(argc, args, 0)), std::trunc(R(argc, args, 1)))); }
FILE_ROUTINE(F_DateCompareTime) { SetReal(result, Compare(FractionOf(R(argc, args, 0)), FractionOf(R(argc, args, 1)))); }
FILE_ROUTINE(F_DateDateOf) { SetReal(result, std::trunc(R(argc, args, 0))); }
FILE_ROUTINE(F_DateTimeOf) { SetReal(result, FractionOf(R(argc, args, 0))); }

// ---- text (local breakdown; the forms of the "C" locale of the system the games come from) ----

void Format(ScriptValue& result, int argc, const ScriptValue* args, const char* format) {
  std::tm t{};
  if (!LocalBreakdown(ToSeconds(R(argc, args, 0)), &t)) {
    SetText(result, "invalid time");
    return;
  }
  char text[1024];
  size_t n = std::strftime(text, sizeof text, format, &t);
  text[n] = '\0';
  SetText(result, text);
}

FILE_ROUTINE(F_DateDatetimeString) { Format(result, argc, args, "%m/%d/%y %H:%M:%S"); }
FILE_ROUTINE(F_DateDateString) { Format(result, argc, args, "%m/%d/%y"); }
FILE_ROUTINE(F_DateTimeString) { Format(result, argc, args, "%H:%M:%S"); }

}  // namespace

double Date_FromSeconds(int64_t seconds) { return ToValue(seconds); }
int64_t Date_ToSeconds(double value) { return ToSeconds(value); }

void InitDateFunctions() {
  Builtin_RegisterAll({
      {"date_current_datetime", F_DateCurrent, 0},
      {"date_current_date", F_DateCurrent, 0},
      {"date_current_time", F_DateCurrent, 0},
      {"date_create_datetime", F_DateCreateDatetime, 6},
      {"date_create_date", F_DateCreateDate, 3},
      {"date_create_time", F_DateCreateTime, 3},
      {"date_valid_datetime", F_DateValidDatetime, 6},
      {"date_valid_date", F_DateValidDate, 3},
      {"date_valid_time", F_DateValidTime, 3},
      {"date_inc_year", F_DateIncYear, 2},
      {"date_inc_month", F_DateIncMonth, 2},
      {"date_inc_week", F_DateIncWeek, 2},
      {"date_inc_day", F_DateIncDay, 2},
      {"date_inc_hour", F_DateIncHour, 2},
      {"date_inc_minute", F_DateIncMinute, 2},
      {"date_inc_second", F_DateIncSecond, 2},
      {"date_get_year", F_DateGetYear, 1},
      {"date_get_month", F_DateGetMonth, 1},
      {"date_get_week", F_DateGetWeek, 1},
      {"date_get_day", F_DateGetDay, 1},
      {"date_get_hour", F_DateGetHour, 1},
      {"date_get_minute", F_DateGetMinute, 1},
      {"date_get_second", F_DateGetSecond, 1},
      {"date_get_weekday", F_DateGetWeekday, 1},
      {"date_get_day_of_year", F_DateGetDayOfYear, 1},
      {"date_get_hour_of_year", F_DateGetHourOfYear, 1},
      {"date_get_minute_of_year", F_DateGetMinuteOfYear, 1},
      {"date_get_second_of_year", F_DateGetSecondOfYear, 1},
      {"date_year_span", F_DateYearSpan, 2},
      {"date_month_span", F_DateMonthSpan, 2},
      {"date_week_span", F_DateWeekSpan, 2},
      {"date_day_span", F_DateDaySpan, 2},
      {"date_hour_span", F_DateHourSpan, 2},
      {"date_minute_span", F_DateMinuteSpan, 2},
      {"date_second_span", F_DateSecondSpan, 2},
      {"date_compare_datetime", F_DateCompareDatetime, 2},
      {"date_compare_date", F_DateCompareDate, 2},
      {"date_compare_time", F_DateCompareTime, 2},
      {"date_date_of", F_DateDateOf, 1},
      {"date_time_of", F_DateTimeOf, 1},
      {"date_datetime_string", F_DateDatetimeString, 1},
      {"date_date_string", F_DateDateString, 1},
      {"date_time_string", F_DateTimeString, 1},
      {"date_days_in_month", F_DateDaysInMonth, 1},
      {"date_days_in_year", F_DateDaysInYear, 1},
      {"date_leap_year", F_DateLeapYear, 1},
      {"date_is_today", F_DateIsToday, 1},
  });
}
