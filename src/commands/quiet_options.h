// -Q and -q, as every command that takes them shows and sets them: the
// quiet levels of the run context the command works with, the same as hob's
// own -Q and -q. The one place where an option changes how quiet a run is.
// A command's settings that take them hold the command's own copy of the
// context (`context`).
#pragma once

#include "base/option_table.h"
#include "base/run_context.h"

inline void set_really_quiet(RunContext& context) {
  context.set_really_quiet(true);
  context.quiet = true;
}
inline void set_somewhat_quiet(RunContext& context) { context.quiet = true; }

// The copy a command's settings hold, or point at while the options are read.
inline RunContext& context_of(RunContext& context) { return context; }
inline RunContext& context_of(RunContext* context) { return *context; }

template <class Settings>
OptionRow<Settings> really_quiet_option() {
  return {'Q', "\t-Q\tReally quiet.\n",
          [](Settings& settings) { set_really_quiet(context_of(settings.context)); }};
}

// `usage`: its line in the usage text, or null where only the first line
// names it (or nothing does).
template <class Settings>
OptionRow<Settings> somewhat_quiet_option(const char* usage = "\t-q\tSomewhat quiet.\n",
                                          OptionListing listing = OptionListing::kListed) {
  return {'q', usage, [](Settings& settings) { set_somewhat_quiet(context_of(settings.context)); },
          listing};
}
