// Fuzz target for the free-form date parser: arbitrary text against a fixed
// reference instant, in a zone with summer time so that the summer-time
// corrections run too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/date_parser.h"

namespace {

// Wednesday, 15 April 2026, 10:20:30 Greenwich time (summer time in New York).
constexpr std::time_t kReference = 1776248430;

// No result lies past the last year a dotted date can show. (Results before
// 1970 stay possible: steps back, "50000 days ago", are not bounded.)
constexpr std::time_t kLastInstant = 253402300799;  // 9999-12-31 23:59:59 UTC

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // ends at the first NUL
  DateReference reference{kReference, 300};
  std::time_t first = parse_date(text.c_str(), &reference);
  std::time_t again = parse_date(text.c_str(), &reference);
  if (first != again) {
    std::fprintf(stderr, "parse_date gave %lld, then %lld\n", static_cast<long long>(first),
                 static_cast<long long>(again));
    std::abort();
  }
  if (first > kLastInstant) {
    std::fprintf(stderr, "parse_date gave %lld, past the year 9999\n",
                 static_cast<long long>(first));
    std::abort();
  }
  return 0;
}
