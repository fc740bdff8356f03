// -Q and -q, as every command that takes them shows and sets them: the
// run's quiet levels, the same as hob's own -Q and -q.
#pragma once

#include "base/globals.h"
#include "base/option_table.h"

template <class Settings>
OptionRow<Settings> really_quiet_option() {
  return {'Q', "\t-Q\tReally quiet.\n", [](Settings&) { opt_really_quiet = opt_quiet = true; }};
}

// `usage`: its line in the usage text, or null where only the first line
// names it.
template <class Settings>
OptionRow<Settings> somewhat_quiet_option(const char* usage = "\t-q\tSomewhat quiet.\n") {
  return {'q', usage, [](Settings&) { opt_quiet = true; }};
}
