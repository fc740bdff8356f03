/*
 * Tests for parse_date and its building blocks. The fixture pins the process time zone to UTC
 * before each test and restores the caller's TZ afterwards, so the expected instants built with
 * utc() match what the parser reads. Most tests feed texts through parse() against a Wednesday
 * reference instant and compare the result with a Greenwich instant. The later tests call
 * lookup_date_word, seconds_of_day, calendar_to_time and the step helpers directly. Tests that
 * need summer time call use_zone to switch TZ mid-test.
 */
#include "base/date_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Builds an instant from Greenwich calendar fields with timegm, which ignores TZ, so expected
// values do not move when a test switches zone.
std::time_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// Wednesday, 15 April 2026, 10:20:30 Greenwich time.
const std::time_t kNow = utc(2026, 4, 15, 10, 20, 30);
// Midnight of the reference day, which is what texts without a clock time start from.
const std::time_t kMidnight = utc(2026, 4, 15);
// Seconds in a day of 24 hours; local days across a summer time change are not this long.
constexpr std::time_t kDay = 86400;

// One input text and the instant parse_date must return for it, -1 meaning not understood.
struct Case {
  const char* text;
  std::time_t expected;
};

// Every test here runs in a known zone, restored afterwards.
class DateParserTest : public testing::Test {
 protected:
  // Every test starts in Greenwich time, so a local date and its Greenwich reading agree unless a
  // reference zone or use_zone says otherwise.
  void SetUp() override { use_zone("UTC"); }

  // saved_ stays empty when TZ was unset before the first use_zone, and then TZ is removed again
  // rather than set to an empty value.
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  // Records the original TZ only on the first call, which is the one from SetUp; a later switch
  // inside a test therefore still restores the value from before the test, not "UTC". tzset makes
  // the C library reread TZ so later local time conversions use the new zone.
  void use_zone(const char* zone) {
    if (!remembered_) {
      const char* old = std::getenv("TZ");
      if (old) saved_ = old;
      remembered_ = true;
    }
    setenv("TZ", zone, 1);
    tzset();
  }

  // The reference zone defaults to Greenwich, matching the UTC process zone, so local and
  // Greenwich readings coincide.
  static std::time_t parse(const char* text, std::time_t when = kNow, int west = 0) {
    DateReference reference{when, west};
    return parse_date(text, &reference);
  }

  // Uses EXPECT rather than ASSERT, so every case runs and each failure names its text and the
  // value it produced.
  void expect_cases(const Case* begin, const Case* end, std::time_t when = kNow) {
    for (const Case* c = begin; c != end; ++c) {
      std::time_t got = parse(c->text, when);
      EXPECT_EQ(got, c->expected) << '"' << c->text << "\" gave " << got;
    }
  }

 private:
  bool remembered_ = false;
  std::optional<std::string> saved_;
};

// Texts naming a calendar date; those without a year take the reference year 2026, and those
// without a time land on midnight.
TEST_F(DateParserTest, AbsoluteDates) {
  const Case cases[] = {
      {"4/3/92", utc(1992, 4, 3)},
      {"4/3/92 12:00 gmt", 702302400},
      {"4/3/1992 12:00:30", utc(1992, 4, 3, 12, 0, 30)},
      {"Apr 3, 1992", utc(1992, 4, 3)},
      {"apr 3,1992", utc(1992, 4, 3)},
      {"Apr 3, 1992 12:00 est", utc(1992, 4, 3, 17)},
      {"12:00 Apr 3 1992", utc(1992, 4, 3, 12)},
      {"12:00 4/3 92", utc(1992, 4, 3, 12)},  // a lone number after time and date
      {"3 Apr 1992", utc(1992, 4, 3)},
      {"3 April", utc(2026, 4, 3)},
      {"Apr 3", utc(2026, 4, 3)},
      {"4/3", utc(2026, 4, 3)},
      {"Apr 3, 2026", utc(2026, 4, 3)},
      {"1 Jan 2000", utc(2000, 1, 1)},
      {"Thursday, April 2, 1992", utc(1992, 4, 2)},  // the date wins over the weekday
      {"4/3/126 GMT 12:0:0", utc(2026, 4, 3, 12)},  // how archive dates are handed in
      {"4/3/92 (friday)", utc(1992, 4, 3)},
      {"4/3/92 (a (nested) comment) 12:00", utc(1992, 4, 3, 12)},
      {"4/3/92 (never closed 12:00", utc(1992, 4, 3)},
      {"  4/3/92\t", utc(1992, 4, 3)},
      {"4/3/92 -", utc(1992, 4, 3)},  // a sign without digits is ignored
      {"- 4/3/92", utc(1992, 4, 3)},
      // The grammar's own limits.
      {"Apr 3 1992", -1},  // 1992 alone is the time 19:92
      {"Apr 3 2026", utc(2026, 4, 3, 20, 26)},  // ... and 2026 is 20:26
      {"Apr 3, 12:00", -1},  // 12 is taken as the year
      {"3 Apr 12:00", -1},
      {"Apr", -1},
      {"Apr 3,", -1},
      {"4/", -1},
      {"4/3/", -1},
      {"Apr 31", -1},
      {"13/1/92", -1},
      {"0/1/92", -1},
      {"4/0/92", -1},
      {"4/3/92 5/6/92", -1},  // two dates
  };
  expect_cases(std::begin(cases), std::end(cases));
}

// Two-digit years split at 68/69, three-digit and other years below 1900 count from 1900, and the
// range is 1970 to 9999. For example "4/3/1899" is 1900 + 1899 = 3799.
TEST_F(DateParserTest, Years) {
  const Case cases[] = {
      {"4/3/92", utc(1992, 4, 3)},
      {"4/3/05", utc(2005, 4, 3)},
      {"1/1/68", utc(2068, 1, 1)},
      {"1/1/69", -1},  // 1969, before the first year
      {"1/1/70", 0},
      {"1/1/1970", 0},
      {"1/1/1969", -1},
      {"4/3/126", utc(2026, 4, 3)},  // years since 1900
      {"4/3/1899", utc(3799, 4, 3)},
      {"12/31/9999 23:59:59", utc(9999, 12, 31, 23, 59, 59)},
      {"1/1/10000", -1},
      {"Feb 29, 2024", utc(2024, 2, 29)},
      {"2/29/2000", utc(2000, 2, 29)},
      {"2/29/96", utc(1996, 2, 29)},
      {"Feb 29, 2100", -1},
      {"Feb 29, 2023", -1},
      {"Feb 28, 2100", utc(2100, 2, 28)},
      {"Mar 1, 2100", utc(2100, 3, 1)},
      {"4/3/last", utc(2001, 4, 3)},  // "last" is the number -1
  };
  // "4/3/last" gives 2001 because a negative year is read by its size, as the -92 case in
  // CalendarToTime shows: -1 becomes 1, then 2001.
  expect_cases(std::begin(cases), std::end(cases));
}

// The year of the reference, not of the real clock, fills in a missing year.
TEST_F(DateParserTest, DefaultYearIsTheReferenceYear) {
  EXPECT_EQ(parse("4/3", utc(1992, 6, 1)), utc(1992, 4, 3));
  EXPECT_EQ(parse("4/3", utc(2031, 6, 1)), utc(2031, 4, 3));
  // A lone clock time starts from the reference day's midnight, so 12:00 with an 08:00 reference
  // is 12:00 that day, not 20:00.
  EXPECT_EQ(parse("12:00", utc(2031, 6, 1, 8)), utc(2031, 6, 1, 12));
}

// Clock times on the reference day; a bare number of one to four digits is read as hours or hhmm,
// and a numeric offset after a time shifts it: 10:30 at +0130 is 09:00 Greenwich time.
TEST_F(DateParserTest, ClockTimes) {
  const Case cases[] = {
      {"12:30 pm", utc(2026, 4, 15, 12, 30)},  // noon, not the next midnight
      {"12:30 am", utc(2026, 4, 15, 0, 30)},
      {"4 pm", utc(2026, 4, 15, 16)},
      {"4pm", utc(2026, 4, 15, 16)},
      {"11 A.M.", utc(2026, 4, 15, 11)},
      {"4:15:30 p.m.", utc(2026, 4, 15, 16, 15, 30)},
      {"13 pm", -1},
      {"0 am", -1},
      {"1230", utc(2026, 4, 15, 12, 30)},
      {"2359", utc(2026, 4, 15, 23, 59)},
      {"7", utc(2026, 4, 15, 7)},
      {"2400", -1},
      {"123456", -1},
      {"0:00", kMidnight},
      {"23:59:59", utc(2026, 4, 15, 23, 59, 59)},
      {"10:60", -1},
      {"24:00", -1},
      {"23:59:60", -1},
      {"12:", -1},
      {"12:00:", -1},
      {"12:00 13:00", -1},  // two times
      {"1230 12:00", -1},   // a lone number is a time too
      {"10:30 -0500", utc(2026, 4, 15, 15, 30)},
      {"10:30:15 -0500", utc(2026, 4, 15, 15, 30, 15)},
      {"10:30 +0130", utc(2026, 4, 15, 9, 0)},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

// Zone words give minutes west of Greenwich; a summer zone or "dst" moves the result an hour
// earlier. For "12:00 nzdt", 720 minutes east makes 00:00, and summer time makes it 23:00 the day
// before.
TEST_F(DateParserTest, Zones) {
  // "Apr 3, 1992 at 12:00" shows the arithmetic: "at" is 120 minutes west, so 12:00 there is 14:00
  // Greenwich time.
  const Case cases[] = {
      {"12:00 gmt", utc(2026, 4, 15, 12)},
      {"12:00 est", utc(2026, 4, 15, 17)},
      {"12:00 EST", utc(2026, 4, 15, 17)},
      {"12:00 e.s.t.", utc(2026, 4, 15, 17)},
      {"12:00 edt", utc(2026, 4, 15, 16)},
      {"12:00 est dst", utc(2026, 4, 15, 16)},
      {"12:00 bst", utc(2026, 4, 15, 11)},
      {"12:00 jst", utc(2026, 4, 15, 3)},
      {"12:00 cet", utc(2026, 4, 15, 11)},
      {"12:00 nzdt", utc(2026, 4, 14, 23)},
      {"12:00 z", utc(2026, 4, 15, 12)},
      {"12:00 a", utc(2026, 4, 15, 13)},
      {"12:00 n", utc(2026, 4, 15, 11)},
      {"12:00 j", -1},
      {"Apr 3, 1992 at 12:00", utc(1992, 4, 3, 14)},  // "at" is a zone
      {"gmt", kMidnight},                            // a zone alone changes nothing
      {"12:00 gmt est", -1},
      {"12:00 bst dst", -1},
      {"dst", -1},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

// A reference zone 300 minutes west shifts a zoneless date five hours later, while a named zone
// overrides it.
TEST_F(DateParserTest, ReferenceZoneAppliesWhenTheTextNamesNone) {
  EXPECT_EQ(parse("4/3/92", kNow, 300), utc(1992, 4, 3, 5));
  EXPECT_EQ(parse("4/3/92 gmt", kNow, 300), utc(1992, 4, 3));
  // Relative texts do not depend on the zone.
  EXPECT_EQ(parse("yesterday", kNow, 300), kNow - kDay);
}

// Relative items add to the reference instant itself, not to its midnight; unit words carry their
// size in minutes, seconds or months and a preceding number multiplies them. For example "2 weeks
// ago" is 2 * 10080 minutes = 1209600 seconds back.
TEST_F(DateParserTest, RelativeItems) {
  // An empty text has no items at all and yields the reference day's midnight.
  const Case cases[] = {
      {"", kMidnight},
      {"yesterday", kNow - kDay},
      {"today", kNow},
      {"now", kNow},
      {"this", kNow},
      {"tomorrow", kNow + kDay},
      {"2 weeks ago", kNow - 1209600},
      {"3 hours", kNow + 10800},
      {"1 hour 2 minutes ago", kNow - 3720},  // ago negates all summed so far
      {"1 hour ago 2 minutes", kNow - 3600 + 120},
      {"-5 days", kNow - 5 * kDay},
      {"+5 days", kNow + 5 * kDay},
      {"90 sec", kNow + 90},
      {"30 seconds ago", kNow - 30},
      {"second", kNow + 1},
      {"1 fortnight", kNow + 14 * kDay},
      {"next week", kNow + 14 * kDay},  // "next" is the number 2
      {"last month", utc(2026, 3, 15, 10, 20, 30)},
      {"3 months", utc(2026, 7, 15, 10, 20, 30)},
      {"1 year ago", utc(2025, 4, 15, 10, 20, 30)},
      {"last year", utc(2025, 4, 15, 10, 20, 30)},
      {"2 years 1 month", utc(2028, 5, 15, 10, 20, 30)},
      {"56 years ago", utc(1970, 4, 15, 10, 20, 30)},
      {"57 years ago", -1},  // 1969
      {"7974 years", -1},    // past 9999
      {"Apr 3, 1992 1 day", utc(1992, 4, 4)},
      {"4/3/92 12:00 1 month ago", utc(1992, 3, 3, 12)},
      {"+5", -1},
      {"ago", -1},
      {"3 days ago ago", -1},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

// Month and year steps keep the day of the month, and a day the target month lacks makes the whole
// text invalid rather than rolling over.
TEST_F(DateParserTest, MonthStepLandingOutsideItsMonthIsInvalid) {
  const std::time_t jan31 = utc(2026, 1, 31, 9);
  EXPECT_EQ(parse("1 month", jan31), -1);
  // January 31 plus two months is March 31: 28 days of February 2026 plus 31 of March.
  EXPECT_EQ(parse("2 months", jan31), utc(2026, 3, 31, 9));
  EXPECT_EQ(parse("1 month ago", jan31), utc(2025, 12, 31, 9));
  EXPECT_EQ(parse("Jan 31, 2026 1 month"), -1);
  EXPECT_EQ(parse("Jan 28, 2026 1 month"), utc(2026, 2, 28));
  // 2025 has no February 29, while 2028 does.
  EXPECT_EQ(parse("Feb 29, 2024 1 year"), -1);
  EXPECT_EQ(parse("Feb 29, 2024 4 years"), utc(2028, 2, 29));
}

// A weekday item moves from the reference midnight to the coming such day, today included, and an
// ordinal counts whole weeks from there.
TEST_F(DateParserTest, Weekdays) {
  // The reference day is a Wednesday; a weekday item starts from its midnight.
  const Case cases[] = {
      {"wednesday", kMidnight},
      {"friday", utc(2026, 4, 17)},
      {"Fri", utc(2026, 4, 17)},
      {"fri.", utc(2026, 4, 17)},
      {"friday,", utc(2026, 4, 17)},
      {"first friday", utc(2026, 4, 17)},
      {"next friday", utc(2026, 4, 24)},
      {"third friday", utc(2026, 5, 1)},
      {"last friday", utc(2026, 4, 10)},
      {"tuesday", utc(2026, 4, 21)},
      {"tues", utc(2026, 4, 21)},
      {"wednes", kMidnight},
      {"thur", utc(2026, 4, 16)},
      {"thurs", utc(2026, 4, 16)},
      {"sun", utc(2026, 4, 19)},
      {"friday 12:00", utc(2026, 4, 17, 12)},
      {"thursday thursday", -1},
      {"next friday,", -1},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

// Numbers that do not fit 32 bits, bytes that are not letters, and unknown words all make the text
// invalid.
TEST_F(DateParserTest, OverlongNumbersAndGarbage) {
  const Case cases[] = {
      {"2147483647 seconds", kNow + 2147483647},
      {"4294967297 seconds", -1},  // would wrap to 1 in 32 bits
      {"4294967296", -1},
      {"99999999999/1/92", -1},
      {"4/3/92 12:00:99999999999999999999", -1},
      {"garbage", -1},
      {"4/3/92 foo", -1},
      {"septe 5", -1},
      {":", -1},
      {",", -1},
      {"4/3/92 \xc3\xa9", -1},
  };
  expect_cases(std::begin(cases), std::end(cases));
  // Huge relative steps must fail, not wrap around.
  std::string many;
  // 5000 steps of 2147483647 fortnights sum to about 1.3e19 seconds, past the 64-bit range.
  for (int i = 0; i < 5000; ++i) many += "2147483647 fortnights ";
  EXPECT_EQ(parse(many.c_str()), -1);
}

// Dates as hob (dotted) and rlog print them, and ISO 8601, read back as the
// instants they show; the reference zone is five hours west, so that a date
// read in the local zone and one read in Greenwich time differ.
TEST_F(DateParserTest, DatesHobAndRlogPrintAndIso8601) {
  // Dotted and rlog forms are Greenwich readings that ignore the reference zone; ISO forms without
  // a zone are read in it. "2026-12-12 19:38:30" at 300 minutes west becomes 00:38:30 Greenwich
  // time the next day.
  const Case cases[] = {
      // Dotted: always Greenwich time, years before 2000 with two digits.
      {"2026.12.12.18.39.52", utc(2026, 12, 12, 18, 39, 52)},
      {"92.04.03.12.00.00", utc(1992, 4, 3, 12)},
      {"2026.4.3.9.5.7", utc(2026, 4, 3, 9, 5, 7)},
      {"2026.12.12.18.39.52 1 day ago", utc(2026, 12, 11, 18, 39, 52)},
      {"2026.12.12.18.39.52 est", -1},  // it names its zone already
      {"2026.12.12.18.39.52 12:00", -1},
      {"2026.02.30.00.00.00", -1},
      {"2026.12.12.24.00.00", -1},
      {"1899.12.12.18.39.52", -1},
      {"2026.12.12.18.39", -1},
      {"2026.12.12.18.39.52.1", -1},
      {"2026.12.12.18.39.523", -1},
      // rlog: Greenwich time unless a zone is named.
      {"2026/12/12 19:38:30", utc(2026, 12, 12, 19, 38, 30)},
      {"2026/12/12", utc(2026, 12, 12)},
      {"1992/04/03 12:00:00 est", utc(1992, 4, 3, 17)},
      {"2026/12/12 19:38 -0100", utc(2026, 12, 12, 20, 38)},
      {"2026/13/12", -1},
      {"2026/12/12/1", -1},
      // ISO 8601: the local zone unless a zone is named.
      {"2026-12-12", utc(2026, 12, 12, 5)},
      {"2026-12-12 19:38:30", utc(2026, 12, 13, 0, 38, 30)},
      {"2026-12-12T19:38:30", utc(2026, 12, 13, 0, 38, 30)},
      {"2026-12-12T19:38:30Z", utc(2026, 12, 12, 19, 38, 30)},
      {"2026-12-12t19:38z", utc(2026, 12, 12, 19, 38)},
      {"2026-12-12T19:38:30+01:00", utc(2026, 12, 12, 18, 38, 30)},
      {"2026-12-12T19:38:30-05:30", utc(2026, 12, 13, 1, 8, 30)},
      {"2026-12-12 19:38:30 +0100", utc(2026, 12, 12, 18, 38, 30)},
      {"2026-12-12 19:38:30+01:00 1 day ago", utc(2026, 12, 11, 18, 38, 30)},
      {"2026-12-12T19:38:30+01:00Z", -1},  // two zones
      {"2026-12-12T19:38:30+24:00", -1},
      {"2026-12-12T19:38:30+01:60", -1},
      {"2026-02-29", -1},
      {"2024-02-29", utc(2024, 2, 29, 5)},
      {"1969-12-31", -1},
      {"1899-01-01", -1},  // not read as years since 1900
      {"2026-12", -1},
      {"2026-12-12-01", -1},
      {"2026-12/12", -1},
      {"20261-12-12", -1},
      {"2026-123-12", -1},
      {"2026-12-12 2026-12-13", -1},  // two dates
  };
  // Calls parse_date directly so that every case carries the 300-minute zone.
  const DateReference reference{kNow, 300};
  for (const Case& c : cases) {
    std::time_t got = parse_date(c.text, &reference);
    EXPECT_EQ(got, c.expected) << '"' << c.text << "\" gave " << got;
  }
  // The described forms keep their meaning next to the new ones.
  EXPECT_EQ(parse("4/3/92 12:00 gmt", kNow, 300), 702302400);
  EXPECT_EQ(parse("10:30 -0500", kNow, 0), utc(2026, 4, 15, 15, 30));
  // An eight-digit run is neither a clock time nor a whole date.
  EXPECT_EQ(parse("19920403", kNow, 0), -1);
  // An offset with no time to shift leaves the empty-day result, the reference midnight.
  EXPECT_EQ(parse("+5:30", kNow, 0), kMidnight);  // a zone alone changes nothing
}

// Steps that push a valid date past 9999 or before 1970 make the text invalid.
TEST_F(DateParserTest, StepsPastTheLastYearAreInvalid) {
  const Case cases[] = {
      {"12/31/9999 23:59:59 1 second", -1},
      {"11922099 saturday", -1},  // about the year 230000
      {"12/31/9999 23:00 idlw", -1},  // Greenwich time is already 10000
      {"12/30/9999 1 day", utc(9999, 12, 31)},
      {"50000 days ago", -1},       // before 1970
      {"1/1/1970 1 second ago", 0},  // exactly -1 reads as 0
      {"1/1/1970 2 seconds ago", -1},
  };
  expect_cases(std::begin(cases), std::end(cases));
  // Within the 64-bit range, but far past any year a clock can show.
  std::string many;
  // 30 steps of 2147483647 fortnights total about 7.8e16 seconds: no 64-bit overflow, so the year
  // check alone must reject it.
  for (int i = 0; i < 30; ++i) many += "2147483647 fortnights ";
  EXPECT_EQ(parse(many.c_str()), -1);
}

// Each accepted spelling of September, with or without a dot or capitals, gives the same date in
// the reference year.
TEST_F(DateParserTest, MonthNameSpellings) {
  for (const char* text : {"sep 5", "september 5", "sept 5", "Sep. 5", "SEPT 5"})
    EXPECT_EQ(parse(text), utc(2026, 9, 5)) << text;
}

TEST_F(DateParserTest, ExactMinusOneBecomesZero) {
  // One second before the epoch is -1, which cannot be told apart from failure, so it reads as 0.
  EXPECT_EQ(parse("1 second ago", 0), 0);
  EXPECT_EQ(parse("2 seconds ago", 0), -1);  // before 1970: not a date
}

// Without a reference the current clock is used, so "now" can only be bounded by clock reads taken
// before and after the call.
TEST_F(DateParserTest, NullReferenceMeansNow) {
  EXPECT_EQ(parse_date("4/3/92 12:00 gmt"), 702302400);
  std::time_t before = std::time(nullptr);
  std::time_t got = parse_date("now");
  EXPECT_GE(got, before);
  EXPECT_LE(got, std::time(nullptr));
  // A null text is not understood.
  EXPECT_EQ(parse_date(nullptr), -1);
}

// With TZ in New York and DST_MAYBE, a zoneless date gets summer time when it falls in it: July
// noon is 16:00 Greenwich time, January noon is 17:00.
TEST_F(DateParserTest, SummerTimeInALocalZone) {
  use_zone("America/New_York");
  // Reference: Wednesday 15 April 2026, 10:00 EDT; standard zone 300 west.
  const std::time_t now = utc(2026, 4, 15, 14);
  EXPECT_EQ(parse("7/4/92 12:00", now, 300), utc(1992, 7, 4, 16));  // EDT
  EXPECT_EQ(parse("1/4/92 12:00", now, 300), utc(1992, 1, 4, 17));  // EST
  EXPECT_EQ(parse("7/4/92 12:00 est", now, 300), utc(1992, 7, 4, 17));
  // Month steps keep the clock time across the change.
  EXPECT_EQ(parse("3 months ago", now, 300), utc(2026, 1, 15, 15));
  EXPECT_EQ(parse("1 month ago", now, 300), utc(2026, 3, 15, 14));
  // Day steps count seconds and do not.
  const std::time_t saturday = utc(2026, 3, 7, 17);  // 12:00 EST, the day before the change
  EXPECT_EQ(parse("2 days", saturday, 300), saturday + 2 * kDay);
  // Weekday steps land on the local midnight.
  EXPECT_EQ(parse("monday", saturday, 300), utc(2026, 3, 9, 4));
  EXPECT_EQ(parse("sunday", saturday, 300), utc(2026, 3, 8, 5));
  // An empty text is the local midnight.
  EXPECT_EQ(parse("", now, 300), utc(2026, 4, 15, 4));
}

// Checks each word's token and value; the value is compared only when the token matches, so a
// wrong token gives one failure rather than two.
TEST_F(DateParserTest, WordLookup) {
  struct {
    const char* word;
    DateToken token;
    int value;
  } cases[] = {
      {"Sept", DateToken::MonthName, 9},    {"sep.", DateToken::MonthName, 9},
      {"MAR", DateToken::MonthName, 3},     {"may", DateToken::MonthName, 5},
      {"thu.", DateToken::DayName, 4},      {"mon", DateToken::DayName, 1},
      {"sat", DateToken::DayName, 6},       {"wednes", DateToken::DayName, 3},
      {"a.m.", DateToken::Meridian, MER_AM}, {"PM", DateToken::Meridian, MER_PM},
      {"weeks", DateToken::MinuteUnit, 10080}, {"mins", DateToken::MinuteUnit, 1},
      {"this", DateToken::MinuteUnit, 0},   {"yesterday", DateToken::MinuteUnit, -1440},
      {"second", DateToken::SecondUnit, 1}, {"secs", DateToken::SecondUnit, 1},
      {"years", DateToken::MonthUnit, 12},  {"last", DateToken::UnsignedNumber, -1},
      {"twelfth", DateToken::UnsignedNumber, 12}, {"ago", DateToken::AgoWord, 1},
      {"dst", DateToken::DstWord, 0},       {"at", DateToken::Zone, 120},
      {"e.s.t.", DateToken::Zone, 300},     {"est.", DateToken::Zone, 300},
      {"sst", DateToken::SummerZone, -60},  {"nzst", DateToken::Zone, -720},
      {"z", DateToken::Zone, 0},            {"s", DateToken::Zone, -360},
      {"m", DateToken::Zone, 720},          {"y", DateToken::Zone, -720},
      {"j", DateToken::OtherWord, 0},       {"septe", DateToken::OtherWord, 0},
      {"sept.", DateToken::OtherWord, 0},   {"xyz", DateToken::OtherWord, 0},
  };
  for (const auto& c : cases) {
    DateWord w = lookup_date_word(c.word);
    EXPECT_EQ(w.token, c.token) << c.word;
    // OtherWord entries expect value 0, so only the token decides those cases.
    if (w.token == c.token) {
      EXPECT_EQ(w.value, c.value) << c.word;
    }
  }
}

// Rejected times give -1: an hour of 24 on the 24-hour clock, 0 with am or pm, and minutes or
// seconds outside 0-59.
TEST_F(DateParserTest, SecondsOfDay) {
  EXPECT_EQ(seconds_of_day(0, 0, 0, MER_24), 0);
  EXPECT_EQ(seconds_of_day(23, 59, 59, MER_24), 86399);
  EXPECT_EQ(seconds_of_day(24, 0, 0, MER_24), -1);
  EXPECT_EQ(seconds_of_day(12, 0, 0, MER_AM), 0);
  EXPECT_EQ(seconds_of_day(12, 0, 0, MER_PM), 43200);
  // 1 pm is 13 * 3600 = 46800.
  EXPECT_EQ(seconds_of_day(1, 0, 0, MER_PM), 46800);
  EXPECT_EQ(seconds_of_day(0, 0, 0, MER_AM), -1);
  EXPECT_EQ(seconds_of_day(1, -1, 0, MER_24), -1);
  EXPECT_EQ(seconds_of_day(1, 0, 60, MER_24), -1);
}

// calendar_to_time takes the zone explicitly; TZ only matters for DST_MAYBE.
TEST_F(DateParserTest, CalendarToTime) {
  EXPECT_EQ(calendar_to_time(4, 3, 92, 12, 0, 0, MER_24, DST_OFF, 0), 702302400);
  // A negative year is read by its size, giving the same instant as 92.
  EXPECT_EQ(calendar_to_time(4, 3, -92, 12, 0, 0, MER_24, DST_OFF, 0), 702302400);
  EXPECT_EQ(calendar_to_time(4, 3, 1992, 12, 0, 0, MER_24, DST_ON, 0), 702302400 - 3600);
  // 300 minutes west adds 300 * 60 = 18000 seconds.
  EXPECT_EQ(calendar_to_time(4, 3, 92, 12, 0, 0, MER_24, DST_OFF, 300), 702302400 + 18000);
  // With TZ set to UTC no instant is in summer time, so DST_MAYBE leaves the value unchanged.
  EXPECT_EQ(calendar_to_time(3, 1, 2000, 0, 0, 0, MER_24, DST_MAYBE, 0), utc(2000, 3, 1));
  EXPECT_EQ(calendar_to_time(1, 1, 126, 0, 0, 0, MER_24, DST_MAYBE, 0), utc(2026, 1, 1));
  // 1900 is divisible by 100 but not by 400, so it has no February 29.
  EXPECT_EQ(calendar_to_time(2, 29, 1900, 0, 0, 0, MER_24, DST_MAYBE, 0), -1);
  EXPECT_EQ(calendar_to_time(4, 3, 92, 25, 0, 0, MER_24, DST_OFF, 0), -1);
  EXPECT_EQ(calendar_to_time(12, 31, 9999, 0, 0, 0, MER_24, DST_OFF, 0),
            utc(9999, 12, 31));
}

// The helpers return offsets from start, not instants, and nothing for an impossible result.
TEST_F(DateParserTest, StepHelpers) {
  const std::time_t jan31 = utc(2026, 1, 31, 9);
  EXPECT_EQ(month_offset(jan31, 0), std::optional<std::time_t>(0));
  EXPECT_EQ(month_offset(jan31, 1), std::nullopt);
  // January 31 to March 31, 2026: 28 + 31 = 59 days; a single month lands on February 31 and
  // fails.
  EXPECT_EQ(month_offset(jan31, 2), std::optional<std::time_t>(59 * kDay));
  // Twelve months back from January 31, 2026 crosses 2025, which has 365 days.
  EXPECT_EQ(month_offset(jan31, -12), std::optional<std::time_t>(-365 * kDay));
  // 3000 years back leaves the range before 1970.
  EXPECT_EQ(month_offset(jan31, -12 * 3000), std::nullopt);

  // kMidnight is a Wednesday.
  EXPECT_EQ(weekday_offset(kMidnight, 1, 3), std::optional<std::time_t>(0));
  // From Wednesday (3) the coming Tuesday (2) is six days on, since today counts only for its own
  // weekday.
  EXPECT_EQ(weekday_offset(kMidnight, 1, 2), std::optional<std::time_t>(6 * kDay));
  // Friday is two days ahead; ordinal 2 adds a week, so 9 days.
  EXPECT_EQ(weekday_offset(kMidnight, 2, 5), std::optional<std::time_t>(9 * kDay));
  // Ordinal -1 is a week before the coming Friday: 2 - 7 = -5 days.
  EXPECT_EQ(weekday_offset(kMidnight, -1, 5), std::optional<std::time_t>(-5 * kDay));

  // In Greenwich time there is no summer time, so the difference is plain seconds.
  EXPECT_EQ(dst_difference(kNow, kNow + 3 * kDay), std::optional<std::time_t>(3 * kDay));
  use_zone("America/New_York");
  // Midnight EST before the change to midnight EDT after it: 23 hours of
  // seconds, but a whole day on the clock.
  const std::time_t before = utc(2026, 3, 7, 5);
  // 5:00 Greenwich time on March 7 is midnight EST; before plus 47 hours is 04:00 on March 9,
  // midnight EDT, the same clock time two days on.
  EXPECT_EQ(dst_difference(before, before + 2 * kDay), std::optional<std::time_t>(2 * kDay - 3600));
}

}  // namespace
