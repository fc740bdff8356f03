// rdiff: a patch between two releases of modules, made straight from the
// repository: both revisions of every file are checked out into temporaries,
// compared by diff, and printed with headers that name the files by their
// place in the module tree. -s prints one summary line per changed file, -t
// the last change of every file.
#pragma once

#include <optional>
#include <string>

class RunContext;

class OptionList;

// hob rdiff [-Qflq] [-c|-u] [-s|-t] [-V %d] -r rev|-D date [-r rev2 | -D date2] modules...
int rdiff_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& rdiff_options();

// "UPDATE_DIR/NAME:REVISION" ("NAME:REVISION" at the top of the module).
std::string rdiff_label(const std::string& update_dir, const std::string& name,
                        const std::string& revision);

// The header of one file's patch, made from the first two lines of diff's
// output (each with its newline): the "diff -c OLD NEW" line, then diff's own
// two header lines with the temporary names replaced by the old label and by
// the file's path without a revision. A missing old or new revision is shown
// as "/dev/null" or "removed". None when the lines are not the header of the
// format asked for (context: "*** " and "--- ", unified: "--- " and "+++ ",
// each with a tab).
std::optional<std::string> rdiff_patch_header(bool unified, const std::string& update_dir,
                                              const std::string& name,
                                              const std::optional<std::string>& old_revision,
                                              const std::optional<std::string>& new_revision,
                                              const std::string& first_line,
                                              const std::string& second_line);
