// Working files without co: the revision reader's text with keywords
// expanded in-process (repo/keyword_expansion.h), written as co writes it:
// the archive's mode without write permission, the time of writing, through
// a temporary renamed into place. co still runs where a user named the
// directory of the RCS programs (-b, RCSBIN), for archives the
// reader refuses, for texts the expansion declines ($Log$ ...), and for
// archives without strict locking (co leaves those writable).
#pragma once

#include <sys/types.h>

#include <string>

#include "repo/rcs_archive.h"

class RunContext;

// Whether this run may make working texts without co at all (-n aside:
// working files are then not written anyway).
bool fast_checkout_allowed(const RunContext& run);

// A revision's working text as co would write it from the current directory.
struct WorkingText {
  std::string text;
  mode_t mode = 0;  // the file's mode as co leaves it
};

// The text of `revision` (a number) of `archive` (read again whole when only
// its header was read) under `keyword_option`; false when co must make it.
bool fast_working_text(const RunContext& run, const RcsArchivePtr& archive,
                       const std::string& revision, const std::string& keyword_option,
                       WorkingText& out);

// Writes `text` to `file` in the current directory through a temporary (in
// the administrative directory when there is one, else beside the file) and
// a rename: 0, or -1 with errno set.
int write_working_file(const std::string& file, const WorkingText& text);
// The same when it is known whether HOB is a directory (not a link). A
// `new_file` is written where it goes, without a temporary, when nothing is
// there (export: a file cut short by a kill spoils no working directory).
int write_working_file(const std::string& file, const WorkingText& text, bool admin_is_directory,
                       bool new_file = false);

// Whether `path` is a directory, not a link to one.
bool is_real_directory(const char* path);

// Removes what a write_working_file cut short by a kill left in the current
// directory's HOB (its ",w." files; never a link or anything else).
void clear_unfinished_writes(const RunContext& run);

// "-> written without co: FILE FILE ..." under -t, when `files` is not empty.
void trace_written_without_co(const RunContext& run, const char* what, const std::string& files);
