// Writing the archive of a newly imported vendor file without the RCS
// programs: a trunk revision with the file's text and the first revision of
// the vendor branch (no differences), the vendor branch as the default
// branch, the vendor tag naming the branch and every release tag naming its
// first revision, and the keyword mode asked for (binary files get "b"). The
// archive appears complete or not at all: it is written beside its place
// under a name archive listings skip, then linked in, so that an existing
// archive is never touched.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

class RunContext;

// What one import puts into every archive it touches.
struct VendorRelease {
  std::string message;                    // the log message, ending with a newline
  std::string vendor_branch = "1.1.1";    // a branch number with two dots
  std::string vendor_root = "1.1";        // the trunk revision the branch sprouts from
  std::string vendor_tag;                 // names the vendor branch
  std::vector<std::string> release_tags;  // in command-line order
};

// Reports a problem of an import twice: into `import_log` (when given) with
// the program name only, so that the log filters see it, and as a warning on
// standard error.
[[gnu::format(printf, 3, 4)]] void report_import_problem(FILE* import_log, int error_number,
                                                         const char* format, ...);

// The RCS comment leader for a file name (a directory part is ignored), chosen
// by the lower-cased text after its last '.'; "# " for names without a listed
// suffix.
std::string comment_leader_for(std::string_view file_name);

// Writes `text` with every '@' doubled. 1, or -1 as soon as a write fails.
int write_at_doubled(std::string_view text, FILE* archive);

// Writes the whole archive for the source text read from `source_fd` (named
// `source_name` in messages and for the comment leader), dated `now` (the
// vendor revision) and one second before (the trunk revision), by `author`,
// with the keyword mode `expand_mode` ("b", "o" ...; none when empty). 0, or
// the errno of the first failed write. A read error of the source is a
// problem, which ends an import.
Expected<int> write_vendor_archive(FILE* archive, int source_fd, const std::string& source_name,
                                   const VendorRelease& release, std::time_t now,
                                   const std::string& author, const std::string& expand_mode = "");

// Creates the archive at `archive_path` for `source_file` (in the current
// directory), with the source file's permissions less every write bit. Makes
// the archive's directory (group-writable) when it is missing. Errors go to
// standard error and, when given, to `import_log`. 0 on success; 1 when the
// archive could not be written (an archive already there stays as it was) or
// its permissions could not be set. A problem, which ends an import, when the
// source file can't be read or the disk is full (said to `import_log` first).
// Nothing happens under -n. `expand_mode` is the archive's keyword mode (as
// for write_vendor_archive).
Expected<int> create_vendor_archive(const RunContext& run, const VendorRelease& release, const std::string& archive_path,
                                    const std::string& source_file, FILE* import_log,
                                    const std::string& expand_mode = "");
