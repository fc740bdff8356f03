// Storing a directory's working files as new revisions, all at once: ci of
// every file (one run per revision asked for), then co so that keywords are
// expanded in the working files, then the new revisions in HOB/Entries and in
// the history log. Each working file is copied aside first, so a failed ci
// or co never costs the user's text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "repo/rcs_programs.h"
#include "workdir/entries_file.h"

class RunContext;

// One file (in the current directory) to be checked in.
struct FileCheckIn {
  std::string file{};
  // The archive ci writes to: for a new archive the one built aside, shown
  // as its place in ci's messages.
  RcsTarget target{};
  // The archive as RCS programs reach it once the revision is in (its place).
  std::string archive_argument{};
  // The revision or branch to check in to; none: the default. A given
  // revision is unlocked afterwards.
  std::optional<std::string> revision{};
  // A symbol that names the new revision (an addition on a branch).
  std::optional<std::string> symbol{};
  // For a new archive: moves it into its place once it holds its first
  // revision, before anything else reads it. 0, or 1 after a message.
  std::function<int()> publish{};
  // The revisions the archive held before (none for a new one): the journal
  // tells a check-in that happened from one that never did by them.
  size_t revisions_before = 0;
  // The revision found to hold the file's text when ci's status alone could
  // not tell (ci failed, or its run over many archives did); it is the one
  // checked out and registered, whatever else the archive holds by now.
  std::optional<std::string> stored_revision{};

  enum class Outcome {
    PENDING,
    DONE,         // checked in; the working file holds the new revision's text
    FAILED,       // reported; the working file is as it was
    NOT_REACHED,  // an interrupt came first: nothing happened to it
  };
  Outcome outcome = Outcome::PENDING;
  // DONE, but a step after ci failed (reported): co could not bring the
  // working file back (the user keeps the text that went in), or the symbol
  // could not be set. The file counts as failed.
  bool check_out_failed = false;
  bool symbol_failed = false;
};

// A check-in whose ci could not be started at all (errno `error`).
struct UnstartedCheckIn {
  std::string file;
  int error = 0;
};

// Checks in `check_ins`, which commit has locked, with the log `message`.
// Each file's "Checking in FILE;" line comes as its turn comes, with ci's
// messages for it. The files an interrupt (signals_pending) keeps ci from
// reaching are left alone, unannounced. When ci cannot be started, the files
// after that one are not tried either; the first such file comes back, for
// the caller to end the command with once it has finished the others.
std::optional<UnstartedCheckIn> run_check_ins(const RunContext& context,
                                              std::vector<FileCheckIn>& check_ins,
                                              const std::string& message);

// Registers a check-in that is DONE in Entries (with the revision's time as
// the working file's time) and in the history log; `kind` is the history
// letter, 'M' for a modified file and 'A' for an added one; `sticky_tag` is
// the file's sticky tag as committed. 0; or 1 after a message, with nothing
// registered, when the new revision cannot be found for that tag.
int register_check_in(const RunContext& context, char kind, const FileCheckIn& done,
                      const std::optional<std::string>& sticky_tag, const std::string& repository,
                      EntriesList& entries);
