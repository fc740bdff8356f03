// Telling a touched but unchanged working file from an edited one: the
// revision its entry names is checked out and compared with it. The files of
// a directory are checked together: their revisions go into a private
// directory with one co run per revision and keyword option, and each
// working file is compared with its revision in-process. Where the revision's
// text can be made without co (workdir/fast_checkout.h), no copy is written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "workdir/classify.h"
#include "workdir/file_versions.h"

class RevisionComparisons {
 public:
  explicit RevisionComparisons(const RunContext& run);
  ~RevisionComparisons();  // the private directory goes
  RevisionComparisons(const RevisionComparisons&) = delete;
  RevisionComparisons& operator=(const RevisionComparisons&) = delete;

  // Plans comparing `file` (in the current directory) with the revision its
  // entry names (the archive's default when it has none), checked out with
  // the entry's keyword option; returns its ticket.
  size_t add(const std::string& file, const FileVersions& versions);
  // SAME or DIFFERENT; FAILED, after a warning, when the revision could not
  // be checked out, and without one when the file has no archive. The first
  // call runs the check-outs; ask in ticket order, so that co's messages come
  // in file order. Runs under -n too.
  Comparison result(size_t ticket);

 private:
  const RunContext& run_;
  struct Planned;
  std::vector<Planned> planned_;
  struct Runs;
  std::unique_ptr<Runs> runs_;
  std::string directory_;  // made on first use
  std::string made_without_co_;  // " FILE" for each revision made in-process
};
