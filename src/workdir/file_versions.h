// What is known about one file: the revision and time stamp in Entries, the
// revision the archive yields for the request (with sticky tags and dates
// applied), the working file's time stamp now, and the keyword option in force.
#pragma once

#include <optional>
#include <string>

#include "base/file_kind.h"
#include "repo/rcs_archive.h"
#include "workdir/entries_file.h"

struct FileVersions {
  // From Entries: "0" for an added file, "-REV" for a removed one.
  std::optional<std::string> working_revision;
  // What the archive yields for the request; none without an archive, when
  // nothing matches, or for an Attic archive asked without a forced tag/date.
  std::optional<std::string> archive_revision;
  // The working file's time stamp text now (only when Entries were given;
  // a symbolic link's is its target's).
  std::optional<std::string> working_time;
  // The working file is a symbolic link (known only when Entries were given).
  bool working_is_symlink = false;
  // What stands at the working file's name (known only when Entries were
  // given; kMissing otherwise).
  FileKind working_kind = FileKind::kMissing;
  std::optional<std::string> recorded_time;
  std::string keyword_options;  // "" when none
  std::optional<std::string> sticky_tag;
  std::optional<std::string> sticky_date;
  std::optional<EntryRecord> entry;  // a copy of the file's Entries line
  RcsArchivePtr archive;
};

struct VersionRequest {
  std::optional<std::string> options;  // -k as given (even empty)
  std::optional<std::string> tag;      // -r
  std::optional<std::string> date;     // -D, dotted
  bool force = false;                  // a tag/date that doesn't apply gives nothing
  // A binary archive keeps its own mode whatever `options` asks: export
  // expands keywords everywhere else, but a binary file must leave as it is.
  bool binary_keeps_mode = false;
};

// `entries` and `archives` may be null: without Entries there is no entry, no
// directory sticky tag and no working time stamp; without an archive list the
// archive is located in `repository`. Only looks: nothing is changed.
FileVersions make_file_versions(const RunContext& run, const std::string& repository,
                                const VersionRequest& request, const std::string& file,
                                const EntriesList* entries, const ArchiveList* archives);

// Gives the working file `file` the time of `versions.archive_revision` (a
// file just checked out or in is as old as its revision) and takes its new
// time stamp into `versions.working_time`. Nothing under -n, without an
// archive revision, or when the revision's time can't be read.
void set_working_time_to_revision(const RunContext& run, const std::string& file,
                                  FileVersions& versions);

// The keyword option an Entries line records for `versions`: "-V4", an
// emulation option of old RCS versions rather than a keyword mode, is left out.
std::string recorded_keyword_options(const FileVersions& versions);

// Whether the working file is something hob must neither read nor write: a
// symbolic link (an RCS program would read or write whatever it points at),
// a FIFO (reading it waits for ever), a device or a socket. A directory is
// left to the classification.
bool working_file_refused(const FileVersions& versions);

// The status-change and modification times of `file` in ctime form, joined by
// one blank (49 characters); none when the file cannot be examined.
std::optional<std::string> working_time_stamp(const std::string& file);
