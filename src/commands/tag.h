// The tag command: puts a symbolic tag (or, with -b, a new branch tag) on
// the revisions a working tree holds according to its Entries, or removes
// one. Only the archives change, one rcs run per file.
#pragma once

// hob tag [-QlRq] [-b] [-d] tag [files...]
// Returns the number of files whose archive could not be changed.
int tag_command(int argc, char** argv);
