// -Q and -q, as every command that takes them shows and sets them: the
// run's quiet levels, the same as hob's own -Q and -q. The one place where an
// option changes how quiet the run is.
#pragma once

#include "base/globals.h"
#include "base/option_table.h"

inline void set_really_quiet() { opt_really_quiet = opt_quiet = true; }
inline void set_somewhat_quiet() { opt_quiet = true; }

template <class Settings>
OptionRow<Settings> really_quiet_option() {
  return {'Q', "\t-Q\tReally quiet.\n", [](Settings&) { set_really_quiet(); }};
}

// `usage`: its line in the usage text, or null where only the first line
// names it (or nothing does).
template <class Settings>
OptionRow<Settings> somewhat_quiet_option(const char* usage = "\t-q\tSomewhat quiet.\n",
                                          OptionListing listing = OptionListing::kListed) {
  return {'q', usage, [](Settings&) { set_somewhat_quiet(); }, listing};
}
