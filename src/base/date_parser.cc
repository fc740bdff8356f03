// Free-form date parser: a hand-written scanner, word and zone tables, a
// grammar read left to right with one token of look-ahead (always taking the
// longest item), and the calendar arithmetic that turns the result into
// seconds. Every call keeps its state on the stack; only the tables are
// shared.
#include "base/date_parser.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// One row of a word table: the lower-case spelling, the token it becomes, and a value whose
// meaning depends on the table. For months it is the month number, for days the weekday with
// Sunday as 0, for units a count of that unit's kind, and for zones minutes west of Greenwich.
struct WordEntry {
  const char* name;
  DateToken token;
  int value;
};

// Abbreviations match these by their first three letters.
constexpr WordEntry kMonthDayTable[] = {
    {"january", DateToken::MonthName, 1},    {"february", DateToken::MonthName, 2},
    {"march", DateToken::MonthName, 3},      {"april", DateToken::MonthName, 4},
    {"may", DateToken::MonthName, 5},        {"june", DateToken::MonthName, 6},
    {"july", DateToken::MonthName, 7},       {"august", DateToken::MonthName, 8},
    {"september", DateToken::MonthName, 9},  {"sept", DateToken::MonthName, 9},
    {"october", DateToken::MonthName, 10},   {"november", DateToken::MonthName, 11},
    {"december", DateToken::MonthName, 12},  {"sunday", DateToken::DayName, 0},
    {"monday", DateToken::DayName, 1},       {"tuesday", DateToken::DayName, 2},
    {"tues", DateToken::DayName, 2},         {"wednesday", DateToken::DayName, 3},
    {"wednes", DateToken::DayName, 3},       {"thursday", DateToken::DayName, 4},
    {"thur", DateToken::DayName, 4},         {"thurs", DateToken::DayName, 4},
    {"friday", DateToken::DayName, 5},       {"saturday", DateToken::DayName, 6},
};

// Values count in the unit's own kind: months for MonthUnit (a year is 12), minutes for MinuteUnit
// (a day is 1440) and seconds for SecondUnit. relative_item turns minutes into seconds. Plurals
// such as "days" reach this table once lookup_date_word drops the trailing s.
constexpr WordEntry kUnitTable[] = {
    {"year", DateToken::MonthUnit, 12},        {"month", DateToken::MonthUnit, 1},
    {"fortnight", DateToken::MinuteUnit, 20160}, {"week", DateToken::MinuteUnit, 10080},
    {"day", DateToken::MinuteUnit, 1440},      {"hour", DateToken::MinuteUnit, 60},
    {"minute", DateToken::MinuteUnit, 1},      {"min", DateToken::MinuteUnit, 1},
    {"second", DateToken::SecondUnit, 1},      {"sec", DateToken::SecondUnit, 1},
};

// There is no ordinal "second": that word is the unit.
constexpr WordEntry kOtherTable[] = {
    {"tomorrow", DateToken::MinuteUnit, 1440},  {"yesterday", DateToken::MinuteUnit, -1440},
    {"today", DateToken::MinuteUnit, 0},        {"now", DateToken::MinuteUnit, 0},
    {"last", DateToken::UnsignedNumber, -1},    {"this", DateToken::MinuteUnit, 0},
    {"next", DateToken::UnsignedNumber, 2},     {"first", DateToken::UnsignedNumber, 1},
    {"third", DateToken::UnsignedNumber, 3},    {"fourth", DateToken::UnsignedNumber, 4},
    {"fifth", DateToken::UnsignedNumber, 5},    {"sixth", DateToken::UnsignedNumber, 6},
    {"seventh", DateToken::UnsignedNumber, 7},  {"eighth", DateToken::UnsignedNumber, 8},
    {"ninth", DateToken::UnsignedNumber, 9},    {"tenth", DateToken::UnsignedNumber, 10},
    {"eleventh", DateToken::UnsignedNumber, 11}, {"twelfth", DateToken::UnsignedNumber, 12},
    {"ago", DateToken::AgoWord, 1},
};

// Minutes west of Greenwich; eastern zones are negative. A SummerZone row carries its standard
// offset, and the hour is taken off later by DST_ON in civil_to_time. So "edt" (300) ends four
// hours behind Greenwich, not five.
constexpr WordEntry kZoneTable[] = {
    {"gmt", DateToken::Zone, 0},         {"ut", DateToken::Zone, 0},
    {"utc", DateToken::Zone, 0},         {"wet", DateToken::Zone, 0},
    {"bst", DateToken::SummerZone, 0},   {"wat", DateToken::Zone, 60},
    {"at", DateToken::Zone, 120},        {"ast", DateToken::Zone, 240},
    {"adt", DateToken::SummerZone, 240}, {"est", DateToken::Zone, 300},
    {"edt", DateToken::SummerZone, 300}, {"cst", DateToken::Zone, 360},
    {"cdt", DateToken::SummerZone, 360}, {"mst", DateToken::Zone, 420},
    {"mdt", DateToken::SummerZone, 420}, {"pst", DateToken::Zone, 480},
    {"pdt", DateToken::SummerZone, 480}, {"yst", DateToken::Zone, 540},
    {"ydt", DateToken::SummerZone, 540}, {"hst", DateToken::Zone, 600},
    {"hdt", DateToken::SummerZone, 600}, {"cat", DateToken::Zone, 600},
    {"ahst", DateToken::Zone, 600},      {"nt", DateToken::Zone, 660},
    {"idlw", DateToken::Zone, 720},      {"cet", DateToken::Zone, -60},
    {"met", DateToken::Zone, -60},       {"mewt", DateToken::Zone, -60},
    {"mest", DateToken::SummerZone, -60}, {"swt", DateToken::Zone, -60},
    {"sst", DateToken::SummerZone, -60}, {"fwt", DateToken::Zone, -60},
    {"fst", DateToken::SummerZone, -60}, {"eet", DateToken::Zone, -120},
    {"bt", DateToken::Zone, -180},       {"zp4", DateToken::Zone, -240},
    {"zp5", DateToken::Zone, -300},      {"zp6", DateToken::Zone, -360},
    {"wast", DateToken::Zone, -420},     {"wadt", DateToken::SummerZone, -420},
    {"cct", DateToken::Zone, -480},      {"jst", DateToken::Zone, -540},
    {"east", DateToken::Zone, -600},     {"eadt", DateToken::SummerZone, -600},
    {"gst", DateToken::Zone, -600},      {"nzt", DateToken::Zone, -720},
    {"nzst", DateToken::Zone, -720},     {"nzdt", DateToken::SummerZone, -720},
    {"idle", DateToken::Zone, -720},
};

// Single-letter military zones, indexed by letter; j is not a zone.
constexpr int kNoZone = INT_MIN;
// Indexed by letter minus 'a', in minutes west like kZoneTable: a to i run 60 to 540, k to m run
// 600 to 720, n to y run -60 to -720, and z is 0.
constexpr int kMilitaryZones[26] = {
    60,   120,  180,  240,  300,  360,  420,  480,  540,  kNoZone, 600,  660,  720,
    -60,  -120, -180, -240, -300, -360, -420, -480, -540, -600,    -660, -720, 0,
};

// 9999-12-31 23:59:59 Greenwich time: no result lies beyond it.
constexpr std::time_t kLastInstant = 253402300799;

// Words are kept to this length; longer runs of letters are cut.
constexpr std::size_t kMaxWord = 19;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// ASCII only and independent of the locale, so a fuzzed byte above 127 is never a blank.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Linear exact match. The word must already be lower case, since the table names are.
template <std::size_t N>
const WordEntry* find_exact(const WordEntry (&table)[N], std::string_view word) {
  for (const WordEntry& e : table)
    if (word == e.name) return &e;
  return nullptr;
}

DateWord word_of(const WordEntry* e) { return {e->token, e->value}; }

// A scanned item. `fields` is filled only for the three whole-date kinds, in that order.
struct Token {
  DateToken kind;
  int value = 0;  // the number or the word's value; the byte for `Character`
  // Whole numeric dates: year, month, day, hour, minute, second.
  std::array<int, 6> fields{};
};

// Reads up to `most` digits into `value`; how many were read.
int read_digits(const char*& p, int most, int& value) {
  // Stops after `most` digits, so four digits stay below 10000 and cannot overflow. For "20260415"
  // with most 4 it yields 2026 and leaves p at "0415".
  int count = 0;
  value = 0;
  for (; count < most && is_digit(*p); ++count, ++p) value = value * 10 + (*p - '0');
  return count;
}

// The numeric forms that are whole dates, tried where a digit starts:
// YYYY-MM-DD (a 'T' straight after it is only the separator before the clock
// time), YYYY/MM/DD, and the six dotted fields. Nothing is consumed when none
// matches. Four-digit years before 1900 would read as years since 1900, so
// they are refused here.
std::optional<Token> scan_numeric_date(const char*& p) {
  // All scanning happens on the copy q, and p moves only when a form matches. On failure the
  // caller rescans the same digits as a plain number.
  const char* q = p;
  std::array<int, 6> fields{};
  int year_digits = read_digits(q, 4, fields[0]);
  // The dotted form takes a year of one to four digits (92.04.03... is allowed and later becomes
  // 1992). Every further field has one or two digits with no third digit after it.
  if (*q == '.') {
    int i = 1;
    for (; i < 6 && *q == '.' && is_digit(q[1]); ++i) {
      ++q;
      if (read_digits(q, 2, fields[i]) == 0 || is_digit(*q)) return std::nullopt;
    }
    // Exactly six fields with nothing numeric or dotted after them. For "2026.04.15", i stops at
    // 3, so the whole form is refused.
    if (i < 6 || *q == '.' || is_digit(*q)) return std::nullopt;
    p = q;
    // The token is consumed and marked Invalid, so the grammar's default case fails the whole text
    // instead of rereading the digits.
    if (year_digits == 4 && fields[0] < 1900) return Token{DateToken::Invalid};
    return Token{DateToken::DottedDate, 0, fields};
  }
  char separator = *q;
  // The dash and slash forms need a year of exactly four digits.
  if (year_digits != 4 || (separator != '-' && separator != '/')) return std::nullopt;
  for (int i = 1; i < 3; ++i) {
    if (*q != separator) return std::nullopt;
    ++q;
    if (read_digits(q, 2, fields[i]) == 0 || is_digit(*q)) return std::nullopt;
  }
  // A third separator, as in "2026-04-15-3", refuses the form.
  if (*q == separator) return std::nullopt;
  // A 'T' is only eaten when a digit follows, so "2026-04-15T10:20" scans the clock time as the
  // next item.
  if ((*q == 'T' || *q == 't') && is_digit(q[1])) ++q;
  p = q;
  if (fields[0] < 1900) return Token{DateToken::Invalid};
  return Token{separator == '-' ? DateToken::IsoDate : DateToken::RlogDate, 0, fields};
}

// "+01:00" after the sign: minutes west of Greenwich, like the zone table.
std::optional<Token> scan_zone_offset(const char*& p, bool negative) {
  // Needs hh:mm with exactly two minute digits. "+0530" has no colon and falls back to a signed
  // number. The sign has already been consumed by the caller.
  const char* q = p;
  int hours;
  int minutes;
  if (read_digits(q, 2, hours) == 0 || *q != ':') return std::nullopt;
  ++q;
  if (read_digits(q, 2, minutes) != 2 || is_digit(*q)) return std::nullopt;
  p = q;
  if (hours > 23 || minutes > 59) return Token{DateToken::Invalid};
  int east = hours * 60 + minutes;
  // The sign is flipped into minutes west: "+01:00" gives -60 and "-05:00" gives 300.
  return Token{DateToken::ZoneOffset, negative ? east : -east};
}

// Reads the whole text into tokens; the list always ends with `End`.
std::vector<Token> scan_date(const char* text) {
  // Each pass consumes at least one byte or returns. The End token is what lets the grammar's peek
  // never read past the vector.
  std::vector<Token> tokens;
  const char* p = text;
  for (;;) {
    while (is_blank(*p)) ++p;
    char c = *p;
    if (is_digit(c)) {
      // Whole-date forms are tried before plain numbers, so "2026-04-15" is one token rather than
      // 2026 and two signed numbers.
      if (std::optional<Token> date = scan_numeric_date(p)) {
        tokens.push_back(*date);
        continue;
      }
    }
    if (is_digit(c) || c == '+' || c == '-') {
      bool sign = false;
      bool negative = false;
      if (c == '+' || c == '-') {
        negative = c == '-';
        sign = true;
        // p now sits past the sign. A sign not followed by a digit is skipped without a token.
        if (!is_digit(*++p)) continue;  // a lone sign is ignored
        if (std::optional<Token> offset = scan_zone_offset(p, negative)) {
          tokens.push_back(*offset);
          continue;
        }
      }
      // Accumulates in 64 bits, and once it passes INT_MAX it is reset to 0. Even a very long
      // digit run therefore never overflows while the rest of its digits are consumed.
      std::int64_t number = 0;
      bool too_long = false;
      for (; is_digit(*p); ++p) {
        number = number * 10 + (*p - '0');
        if (number > INT_MAX) {
          too_long = true;
          number = 0;
        }
      }
      if (too_long) {
        tokens.push_back({DateToken::Invalid});
        continue;
      }
      int n = static_cast<int>(number);
      // A signed value keeps its sign ("-0500" becomes SignedNumber -500), which lets number_item
      // read it as a numeric zone.
      tokens.push_back({sign ? DateToken::SignedNumber : DateToken::UnsignedNumber,
                        negative ? -n : n});
      continue;
    }
    if (is_letter(c)) {
      std::string word;
      // Dots are part of a word so that "a.m." and "e.s.t." reach the lookup whole.
      for (; is_letter(*p) || *p == '.'; ++p)
        if (word.size() < kMaxWord) word += *p;
      DateWord w = lookup_date_word(word);
      tokens.push_back({w.token, w.value});
      continue;
    }
    if (c == '(') {
      // Comments nest; one left open runs to the end of the text.
      int depth = 0;
      // depth is raised by the opening parenthesis itself on the first pass. A stray ')' outside a
      // comment becomes a Character token instead.
      do {
        c = *p++;
        if (c == '\0') {
          tokens.push_back({DateToken::End});
          return tokens;
        }
        if (c == '(') ++depth;
        else if (c == ')') --depth;
      } while (depth > 0);
      continue;
    }
    if (c == '\0') {
      tokens.push_back({DateToken::End});
      return tokens;
    }
    // Any other byte is kept as a Character. Only ',', ':' and '/' are accepted by the grammar,
    // and only in their places, so anything else fails the parse.
    tokens.push_back({DateToken::Character, static_cast<unsigned char>(c)});
    ++p;
  }
}

// Everything one call learns from its text, seeded from the reference time.
struct DateState {
  // Seeded by parse_date from tm_year (126 for 2026), and calendar_to_time maps such values to
  // full years. Hour, minutes and seconds start at 0, so a date without a time means midnight.
  int year = 0;  // as written, or the reference's years since 1900
  int month = 0;
  int day = 0;
  int hour = 0;
  int minutes = 0;
  int seconds = 0;
  Meridian meridian = MER_24;
  int minutes_west = 0;
  // DST_MAYBE leaves the summer-time question to localtime at the computed instant.
  DstMode dst = DST_MAYBE;
  int day_ordinal = 0;
  int day_number = 0;
  std::int64_t relative_seconds = 0;
  std::int64_t relative_months = 0;
  // Each counter counts items of its kind; parse_date rejects a text in which times, zones, dates
  // or days appear more than once. relatives is not limited, but it matters to bare_number and to
  // the choice of start in parse_date.
  int times = 0;
  int zones = 0;
  int dates = 0;
  int days = 0;
  int relatives = 0;
  bool overflow = false;  // a relative sum left the 64-bit range
  bool zone_named = false;       // a zone word, an offset or a numeric zone after a time
  bool greenwich_unless_zoned = false;  // rlog's dates are Greenwich time
};

// The text is a sequence of items in any order. Where an item could end or
// go on, it goes on (so "Apr 3, 12:00" reads 12 as the year and then fails).
class DateGrammar {
 public:
  // Keeps references only, so the token vector and the state must outlive the grammar.
  DateGrammar(const std::vector<Token>& tokens, DateState& state)
      : tokens_(tokens), state_(state) {}

  // Any failing item fails the whole text. Every take in the items checks the kind first, so End
  // is never taken and pos_ stays inside the vector.
  bool parse() {
    while (peek().kind != DateToken::End)
      if (!item()) return false;
    return true;
  }

 private:
  const Token& peek() const { return tokens_[pos_]; }
  const Token& take() { return tokens_[pos_++]; }
  bool next_is(DateToken kind) const { return peek().kind == kind; }
  bool next_is_char(char c) const {
    return peek().kind == DateToken::Character && peek().value == static_cast<unsigned char>(c);
  }
  bool take_number(int& n) {
    if (!next_is(DateToken::UnsignedNumber)) return false;
    n = take().value;
    return true;
  }

  bool item() {
    const Token& t = take();
    switch (t.kind) {
      case DateToken::UnsignedNumber:
        return number_item(t.value);
      case DateToken::SignedNumber:
        // A signed number is only allowed as a count of a unit: "-3 days" works, while a lone "-3"
        // fails.
        if (!is_unit(peek().kind)) return false;
        relative_item(t.value, take());
        return true;
      case DateToken::MinuteUnit:
      case DateToken::SecondUnit:
      case DateToken::MonthUnit:
        relative_item(1, t);
        return true;
      // "April 15" with an optional ", 2026". Without the year the reference's year stays.
      case DateToken::MonthName: {
        int day;
        if (!take_number(day)) return false;
        state_.month = t.value;
        state_.day = day;
        if (next_is_char(',')) {
          take();
          if (!take_number(state_.year)) return false;
        }
        ++state_.dates;
        return true;
      }
      case DateToken::DayName:
        if (next_is_char(',')) take();
        set_day(1, t.value);
        return true;
      case DateToken::Zone:
        set_zone(t.value, DST_OFF);
        // "est dst" keeps the standard offset of 300 but switches on summer time.
        if (next_is(DateToken::DstWord)) {
          take();
          state_.dst = DST_ON;
        }
        return true;
      case DateToken::SummerZone:
        set_zone(t.value, DST_ON);
        return true;
      case DateToken::ZoneOffset:
        set_zone(t.value, DST_OFF);
        return true;
      case DateToken::IsoDate:
      case DateToken::RlogDate:
        set_date(t.fields[0], t.fields[1], t.fields[2]);
        // Only a flag here. parse_date applies Greenwich time afterwards, and only when no zone
        // was written anywhere in the text.
        if (t.kind == DateToken::RlogDate) state_.greenwich_unless_zoned = true;
        return true;
      case DateToken::DottedDate:
        // A whole instant in Greenwich time: date, time and zone at once.
        set_date(t.fields[0], t.fields[1], t.fields[2]);
        set_time(t.fields[3], t.fields[4], t.fields[5], MER_24);
        // Counts as the text's zone, so a dotted date followed by a zone word is rejected as two
        // zones.
        set_zone(0, DST_OFF);
        return true;
      default:
        return false;
    }
  }

  static bool is_unit(DateToken kind) {
    return kind == DateToken::MinuteUnit || kind == DateToken::SecondUnit ||
           kind == DateToken::MonthUnit;
  }

  // Items that begin with an unsigned number; the token after it decides.
  bool number_item(int n) {
    const Token& next = peek();
    // "3 pm": the hour alone with a meridian.
    if (next.kind == DateToken::Meridian) {
      take();
      set_time(n, 0, 0, static_cast<Meridian>(next.value));
      return true;
    }
    if (next_is_char(':')) {
      take();
      int minutes;
      int seconds = 0;
      if (!take_number(minutes)) return false;
      if (next_is_char(':')) {
        take();
        if (!take_number(seconds)) return false;
      }
      Meridian meridian = MER_24;
      // After a clock time, a meridian or a signed numeric zone may follow, but not both.
      if (next_is(DateToken::Meridian)) {
        meridian = static_cast<Meridian>(take().value);
      } else if (next_is(DateToken::SignedNumber)) {
        // A numeric zone: -0500 is five hours west.
        int offset = take().value;
        state_.dst = DST_OFF;
        // hhmm is split into hours and minutes: -500 gives -(0 + -300) = 300 minutes west, and
        // +0530 gives -(30 + 300) = -330. This sets zone_named without counting a zone.
        state_.minutes_west = -(offset % 100 + (offset / 100) * 60);
        state_.zone_named = true;
      }
      set_time(n, minutes, seconds, meridian);
      return true;
    }
    // "4/15" or "4/15/2026": the month comes first.
    if (next_is_char('/')) {
      take();
      int day;
      if (!take_number(day)) return false;
      state_.month = n;
      state_.day = day;
      if (next_is_char('/')) {
        take();
        if (!take_number(state_.year)) return false;
      }
      ++state_.dates;
      return true;
    }
    if (next.kind == DateToken::MonthName) {
      take();
      state_.day = n;
      state_.month = next.value;
      // "15 April 2026": the year is optional, so the result of take_number is ignored.
      take_number(state_.year);
      ++state_.dates;
      return true;
    }
    if (next.kind == DateToken::DayName) {
      take();
      set_day(n, next.value);
      return true;
    }
    // "3 days", and also "last week", since "last" is UnsignedNumber -1.
    if (is_unit(next.kind)) {
      relative_item(n, take());
      return true;
    }
    // Anything else after a number leaves it standing alone, and the token after it is parsed as
    // the next item.
    bare_number(n);
    return true;
  }

  void set_time(int hour, int minutes, int seconds, Meridian meridian) {
    state_.hour = hour;
    state_.minutes = minutes;
    state_.seconds = seconds;
    state_.meridian = meridian;
    ++state_.times;
  }

  void set_date(int year, int month, int day) {
    state_.year = year;
    state_.month = month;
    state_.day = day;
    ++state_.dates;
  }

  void set_zone(int minutes_west, DstMode dst) {
    state_.minutes_west = minutes_west;
    state_.dst = dst;
    state_.zone_named = true;
    ++state_.zones;
  }

  void set_day(int ordinal, int weekday) {
    state_.day_ordinal = ordinal;
    state_.day_number = weekday;
    ++state_.days;
  }

  // Example: "1 day 2 hours ago" adds 86400, then 7200. "ago" then negates the whole sums gathered
  // so far, not just the last item, giving -93600.
  void relative_item(int n, const Token& unit) {
    std::int64_t amount = std::int64_t{n} * unit.value;
    std::int64_t* sum = &state_.relative_months;
    if (unit.kind == DateToken::MinuteUnit) {
      amount *= 60;
      sum = &state_.relative_seconds;
    } else if (unit.kind == DateToken::SecondUnit) {
      sum = &state_.relative_seconds;
    }
    // Each amount fits in 64 bits (INT_MAX times 20160 times 60), so only the running sum can
    // overflow. The flag makes parse_date fail.
    if (__builtin_add_overflow(*sum, amount, sum)) state_.overflow = true;
    if (next_is(DateToken::AgoWord)) {
      take();
      state_.relative_seconds = -state_.relative_seconds;
      state_.relative_months = -state_.relative_months;
    }
    ++state_.relatives;
  }

  // A number standing alone is the year once a time and a date are known;
  // otherwise a 24-hour clock time, hhmm or hh.
  void bare_number(int n) {
    // Example: "Apr 15 10:20 2026" reads 2026 as the year because a time and a date are already
    // known.
    if (state_.times && state_.dates && !state_.relatives) {
      state_.year = n;
      return;
    }
    // Eight digits are split as yyyymmdd: 20260415 gives day 15, month 4 and year 2026, and also
    // counts as a date.
    if (n > 10000) {
      ++state_.dates;
      state_.day = (n / 10000) % 100;
      state_.month = (n / 1000000) % 100;
      state_.year = n / 100000000;
    }
    // "7" is 07:00 and "1020" is 10:20. This also counts as a time.
    if (n < 100) set_time(n, 0, 0, MER_24);
    else set_time(n / 100, n % 100, 0, MER_24);
  }

  const std::vector<Token>& tokens_;
  std::size_t pos_ = 0;
  DateState& state_;
};

bool is_leap_year(long long year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int month_length(int month, long long year) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kLengths[month - 1];
}

// Days from 1970-01-01 to a valid Gregorian date.
std::int64_t days_since_epoch(long long year, int month, int day) {
  // Example: 1972-03-01 gives 0 + 31 + 29 + 2 × 365 + (477 − 477) = 790. The leap days in 1970 and
  // 1971 are none, and 1972's own leap day is counted through February.
  std::int64_t days = day - 1;
  for (int m = 1; m < month; ++m) days += month_length(m, year);
  long long y = year - 1;
  auto leap_days_through = [](long long y) { return y / 4 - y / 100 + y / 400; };
  days += (year - 1970) * 365 + leap_days_through(y) - leap_days_through(1969);
  return days;
}

// The conversion proper, for a full year (1970 to 9999).
std::optional<std::time_t> civil_to_time(int month, int day, long long year, int hour,
                                         int minutes, int seconds, Meridian meridian,
                                         DstMode dst, int minutes_west) {
  // Years outside 1970..9999 are refused, so days_since_epoch never sees a negative span.
  if (year < 1970 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > month_length(month, year)) return std::nullopt;
  long clock = seconds_of_day(hour, minutes, seconds, meridian);
  if (clock < 0) return std::nullopt;
  // A zone west of Greenwich makes the same clock time a later instant, so minutes west are added.
  std::time_t t = days_since_epoch(year, month, day) * 86400 +
                  std::time_t{minutes_west} * 60 + clock;
  if (dst == DST_ON) {
    t -= 3600;
  } else if (dst == DST_MAYBE) {
    std::tm local;
    if (!localtime_r(&t, &local)) return std::nullopt;
    if (local.tm_isdst > 0) t -= 3600;
  }
  return t;
}

// The standard-time zone in force at `t`, minutes west of Greenwich.
int standard_minutes_west(const std::tm& local) {
  // tm_gmtoff is seconds east, and during summer time it includes the extra hour. EDT's -14400
  // gives 240, and adding 60 gives 300.
  return static_cast<int>(-local.tm_gmtoff / 60) + (local.tm_isdst > 0 ? 60 : 0);
}

}  // namespace

// Matching is case-blind for ASCII. The order of tests decides clashes: meridians, then months and
// days, zones, "dst", units, plural units, other words, military letters, and dotted zones last.
DateWord lookup_date_word(std::string_view text) {
  std::string word(text);
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  if (word == "am" || word == "a.m.") return {DateToken::Meridian, MER_AM};
  if (word == "pm" || word == "p.m.") return {DateToken::Meridian, MER_PM};

  // Exactly three letters, or three letters and a dot, match month or day names by prefix. The
  // first row wins, so "thu" finds "thursday" and "sep" finds "september".
  bool abbreviation = word.size() == 3;
  if (word.size() == 4 && word[3] == '.') {
    abbreviation = true;
    word.resize(3);
  }
  for (const WordEntry& e : kMonthDayTable) {
    std::string_view name = e.name;
    // Longer words must match a name exactly, so "tues" and "sept" need their own rows.
    if (abbreviation ? name.substr(0, 3) == word : name == word) return word_of(&e);
  }

  if (const WordEntry* e = find_exact(kZoneTable, word)) return word_of(e);
  if (word == "dst") return {DateToken::DstWord, 0};

  if (const WordEntry* e = find_exact(kUnitTable, word)) return word_of(e);
  // "days", "mins" and "secs" find their units once the s is dropped.
  if (!word.empty() && word.back() == 's') {
    std::string_view singular(word.data(), word.size() - 1);
    if (const WordEntry* e = find_exact(kUnitTable, singular)) return word_of(e);
  }

  if (const WordEntry* e = find_exact(kOtherTable, word)) return word_of(e);

  // Any single letter except j is a military zone, so "a" alone is a zone, not a meridian.
  if (word.size() == 1 && word[0] >= 'a' && word[0] <= 'z') {
    int zone = kMilitaryZones[word[0] - 'a'];
    if (zone != kNoZone) return {DateToken::Zone, zone};
  }

  // Dots are dropped only for the zone lookup, so "e.s.t." reads as "est".
  if (word.find('.') != std::string::npos) {
    std::string plain;
    for (char c : word)
      if (c != '.') plain += c;
    if (const WordEntry* e = find_exact(kZoneTable, plain)) return word_of(e);
  }
  // OtherWord reaches the grammar's default case, so one unknown word fails the whole text.
  return {DateToken::OtherWord, 0};
}

long seconds_of_day(int hour, int minutes, int seconds, Meridian meridian) {
  if (minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return -1;
  // -1 marks an invalid clock. Example: 3 pm gives 10800 + 43200 = 54000.
  long clock = (static_cast<long>(hour) * 60 + minutes) * 60 + seconds;
  switch (meridian) {
    case MER_24:
      return hour >= 0 && hour <= 23 ? clock : -1;
    // 12 am is midnight and 12 pm noon, as on every clock.
    case MER_AM:
      return hour >= 1 && hour <= 12 ? clock - (hour == 12 ? 43200 : 0) : -1;
    case MER_PM:
      return hour >= 1 && hour <= 12 ? clock + (hour == 12 ? 0 : 43200) : -1;
  }
  return -1;
}

std::time_t calendar_to_time(int month, int day, int year, int hour, int minutes,
                             int seconds, Meridian meridian, DstMode dst,
                             int minutes_west) {
  // A negative year is made positive. Years below 69 are taken as 2000 onwards, others below 1900
  // as years since 1900: 26 gives 2026, while 92 and 126 give 1992 and 2026.
  long long full_year = year < 0 ? -static_cast<long long>(year) : year;
  if (full_year < 69) full_year += 2000;
  else if (full_year < 1900) full_year += 1900;
  return civil_to_time(month, day, full_year, hour, minutes, seconds, meridian, dst,
                       minutes_west)
      .value_or(-1);
}

// Returns the elapsed seconds from start to future, corrected by the difference in local hours so
// that the local clock time is kept. Seven days that cross into summer time end at 11:00 EDT; with
// h1 − h2 = −1 the step lands at 10:00 EDT.
std::optional<std::time_t> dst_difference(std::time_t start, std::time_t future) {
  std::tm a;
  std::tm b;
  if (!localtime_r(&start, &a) || !localtime_r(&future, &b)) return std::nullopt;
  int h1 = (a.tm_hour + 1) % 24;
  int h2 = (b.tm_hour + 1) % 24;
  return (future - start) + std::time_t{h1 - h2} * 3600;
}

// Returns a step in seconds, not an instant. The day of the month is kept as it is, so 31 January
// plus one month asks for 31 February, which civil_to_time refuses.
std::optional<std::time_t> month_offset(std::time_t start, long long months) {
  if (months == 0) return 0;
  std::tm local;
  if (!localtime_r(&start, &local)) return std::nullopt;
  long long m;
  // Months are counted from January 1900. From 15 April 2026, one month gives 126 × 12 + 3 + 1 =
  // 1516, which is month 5 of 2026. A negative count would fall before 1900 and is refused.
  if (__builtin_add_overflow(12LL * local.tm_year + local.tm_mon, months, &m) || m < 0)
    return std::nullopt;
  // The broken-down time is local, so it goes back through the local
  // standard zone, whatever zone the text itself named.
  std::optional<std::time_t> future =
      civil_to_time(static_cast<int>(m % 12 + 1), local.tm_mday, m / 12 + 1900,
                    local.tm_hour, local.tm_min, local.tm_sec, MER_24, DST_MAYBE,
                    standard_minutes_west(local));
  if (!future) return std::nullopt;
  return dst_difference(start, *future);
}

std::optional<std::time_t> weekday_offset(std::time_t start, int ordinal, int weekday) {
  std::tm local;
  if (!localtime_r(&start, &local)) return std::nullopt;
  // From a Wednesday (3), "friday" (5) steps (5 − 3 + 7) % 7 = 2 days; the same weekday steps 0
  // days.
  std::time_t t = start + std::time_t{(weekday - local.tm_wday + 7) % 7} * 86400;
  // Ordinal 1 keeps that day and 2 adds a week. "last friday" (−1) goes seven days back from it,
  // five days before the Wednesday.
  t += std::time_t{7} * 86400 * (ordinal > 0 ? ordinal - 1 : ordinal);
  return dst_difference(start, t);
}

// Returns seconds since the epoch, or −1 for any refused text.
std::time_t parse_date(const char* text, const DateReference* reference) {
  if (text == nullptr) return -1;
  DateReference now;
  // Without a reference, the reference is the current time and the local standard zone in force at
  // that time.
  if (reference == nullptr) {
    now.time = std::time(nullptr);
    std::tm local;
    if (!localtime_r(&now.time, &local)) return -1;
    now.minutes_west = standard_minutes_west(local);
    reference = &now;
  }
  std::tm local;
  if (!localtime_r(&reference->time, &local)) return -1;

  // The date comes from the reference's local calendar, and the clock starts at midnight. A time
  // alone falls on the reference's day, and a weekday alone counts from that day's midnight.
  DateState state;
  state.year = local.tm_year;
  state.month = local.tm_mon + 1;
  state.day = local.tm_mday;
  state.minutes_west = reference->minutes_west;

  std::vector<Token> tokens = scan_date(text);
  if (!DateGrammar(tokens, state).parse() || state.overflow) return -1;
  // Two clock times, zones, dates or weekdays in one text are ambiguous and refused.
  if (state.times > 1 || state.zones > 1 || state.dates > 1 || state.days > 1) return -1;

  // An rlog slash date is Greenwich time unless the text named a zone, either before or after the
  // date.
  if (state.greenwich_unless_zoned && !state.zone_named) {
    state.minutes_west = 0;
    state.dst = DST_OFF;
  }

  std::time_t start;
  // A weekday alone still builds the reference's date here; weekday_offset then moves it.
  if (state.dates || state.times || state.days) {
    start = calendar_to_time(state.month, state.day, state.year, state.hour, state.minutes,
                             state.seconds, state.meridian, state.dst, state.minutes_west);
    if (start < 0) return -1;
  } else {
    start = reference->time;
    // Words like "now" and "today" count as relatives with a step of 0, so they keep the reference
    // instant. Empty text falls back to midnight of the reference's local day.
    if (!state.relatives)
      start -= local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  }

  // Seconds are added before months, and the month step is measured from the instant that results.
  if (__builtin_add_overflow(start, state.relative_seconds, &start)) return -1;
  std::optional<std::time_t> step = month_offset(start, state.relative_months);
  if (!step || __builtin_add_overflow(start, *step, &start)) return -1;
  // A weekday together with a date is only counted, with no step; the date alone decides.
  if (state.days && !state.dates) {
    step = weekday_offset(start, state.day_ordinal, state.day_number);
    if (!step || __builtin_add_overflow(start, *step, &start)) return -1;
  }
  // Relative and weekday steps are not bounded by the calendar ("11922099
  // saturday", "50000 days ago"); outside 1970..9999 a dotted date has no
  // form (a negative year would even compare as later than every other).
  if (start > kLastInstant || start < -1) return -1;
  // −1 is the error value, so a result of exactly −1 is returned as 0 instead.
  return start == -1 ? 0 : start;
}
