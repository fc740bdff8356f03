// Free-form dates: "yesterday", "3 weeks ago", "4/3/92 12:00",
// "Apr 3, 1992 12:00 est" ... into seconds since 1970. Owns the scanner, the
// word and zone tables, the grammar and the calendar arithmetic behind them.
//
// The dates hob and rlog print read back as the same instants: dotted dates
// ("2026.12.12.18.39.52", Greenwich time, as in Entries and messages), rlog's
// "2026/12/12 19:38:30" (Greenwich time unless a zone follows), and ISO 8601
// ("2026-12-12", "2026-12-12 19:38:30", "2026-12-12T19:38:30Z", with an
// offset such as "+01:00" or "+0100"; local time when no zone is given).
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

struct DateReference {
  std::time_t time;       // the reference instant
  int minutes_west;       // its time zone, minutes west of Greenwich
};

// Seconds since 1970-01-01 00:00 UTC, or -1 when the text is not understood.
// A null reference means now, in the zone TZ gives.
std::time_t parse_date(const char* text, const DateReference* reference = nullptr);

// The building blocks below are what parse_date is made of; they are public
// so that each can be checked on its own.

enum Meridian { MER_AM, MER_PM, MER_24 };
enum DstMode { DST_ON, DST_OFF, DST_MAYBE };

// What the scanner hands the grammar. `Character` is a lone ':' '/' ',' or
// any other byte; `Invalid` a digit string too long for a 32-bit number, or a
// whole numeric date that cannot be one. `IsoDate` (2026-12-12), `RlogDate`
// (2026/12/12) and `DottedDate` (all six fields) are scanned whole, as is a
// `ZoneOffset` with a colon (+01:00).
enum class DateToken {
  MonthName, DayName, Zone, SummerZone, DstWord, Meridian, MonthUnit,
  MinuteUnit, SecondUnit, AgoWord, UnsignedNumber, SignedNumber, OtherWord,
  Character, Invalid, End, IsoDate, RlogDate, DottedDate, ZoneOffset
};

struct DateWord {
  DateToken token;
  int value;  // month 1-12, weekday 0-6, minutes west, unit size, a number, a Meridian
};

// Classifies one run of letters and dots ("Sept", "a.m.", "e.s.t.", "weeks").
DateWord lookup_date_word(std::string_view word);

// Seconds after midnight, or -1 for a clock time that does not exist.
// 12 am is 00:00 and 12 pm is 12:00.
long seconds_of_day(int hour, int minutes, int seconds, Meridian meridian);

// The instant of a calendar date and clock time in a zone `minutes_west` of
// Greenwich, or -1. Years 0-68 mean 2000-2068, 69-99 and 100-1899 count from
// 1900; only 1970 to 9999 exist. DST_ON, or DST_MAYBE when that instant falls
// in local summer time, moves the result an hour earlier.
std::time_t calendar_to_time(int month, int day, int year, int hour, int minutes,
                             int seconds, Meridian meridian, DstMode dst,
                             int minutes_west);

// future - start, corrected so that a step across a change of summer time
// keeps the local clock time. Nothing when either time has no local form.
std::optional<std::time_t> dst_difference(std::time_t start, std::time_t future);

// Seconds from `start` to the same local clock time `months` months later.
// Nothing when that day does not exist (Jan 31 + 1 month) or leaves 1970-9999.
std::optional<std::time_t> month_offset(std::time_t start, long long months);

// Seconds from `start` to the `ordinal`th coming `weekday` (0 = Sunday):
// 1 the coming one (today counts), 2 the one after, -1 a week before it.
std::optional<std::time_t> weekday_offset(std::time_t start, int ordinal, int weekday);
