// The diff command: rcsdiff between a working file and a revision, or between
// two revisions, for the files of a working tree. Files that cannot be
// compared (unknown, added, removed, without archive or working file) are
// reported instead, and unchanged ones are skipped without running rcsdiff.
#pragma once

class RunContext;

class OptionList;

// hob diff [-l] [rcsdiff-options] [[-r rev1 | -D date1] [-r rev2 | -D date2]]
//          [files...]
// Returns the largest status of any file: 0 no differences, 1 differences,
// 2 trouble (or rcsdiff's own larger status).
int diff_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& diff_options();
