// Free-form dates: "yesterday", "3 weeks ago", "4/3/92 12:00",
// "Apr 3, 1992 12:00 est", "92.04.03.12.00.00" ... into seconds since 1970.
#pragma once

#include <ctime>

struct DateReference {
  std::time_t time;       // the reference instant
  int minutes_west;       // its time zone, minutes west of Greenwich
};

// Seconds since 1970-01-01 00:00 UTC, or -1 when the text is not understood.
// A null reference means now, in the zone TZ gives.
std::time_t parse_date(const char* text, const DateReference* reference = nullptr);
