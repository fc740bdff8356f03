// The tag command: puts a symbolic tag (or, with -b, a new branch tag) on
// the revisions a working tree holds according to its Entries, or removes
// one. Only the archives change: rcs runs once per directory for each
// revision the tag is set to (and once for the removals).
#pragma once

class RunContext;

class OptionList;

// hob tag [-QlRq] [-b] [-d] tag [files...]
// Returns the number of files whose archive could not be changed.
int tag_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& tag_options();
