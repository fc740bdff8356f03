// The journal of a working directory (HOB/Journal): the steps on a working
// file that must be done whole or not at all, written down before they start
// and struck out once Entries records their result. A command killed in the
// middle of one leaves its line behind; the next command in the directory
// finishes or undoes the step before it looks at anything else, so a merge is
// never applied twice and no text is lost.
//
//   merge: rcsmerge into FILE, whose text before it is kept in BACKUP. Undone
//          by putting BACKUP back (the merge then simply runs again).
//   check-in: ci of FILE (its text kept in HOB/,,FILE) and the co that gives
//          it back. Finished when the archive holds a revision with that
//          text (co and Entries done now), else undone (the file comes back
//          from HOB/,,FILE): a revision another writer added meanwhile is
//          not ours.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "workdir/walk_place.h"

class RunContext;

struct JournalStep {
  enum class Kind { kMerge, kCheckIn };
  Kind kind = Kind::kMerge;
  std::string file;
  std::string backup;            // merge: where FILE's text was kept
  size_t revisions_before = 0;   // check-in: revisions the archive had
  // check-in: when it started (seconds since 1970); 0 in an older record.
  // Its revision is dated no earlier.
  long long since = 0;
  bool operator==(const JournalStep&) const = default;
};

// "/M/FILE/BACKUP" and "/C/FILE/COUNT/SINCE" ("/C/FILE/COUNT" from an older
// version): FILE holds no '/', BACKUP may.
std::string format_journal_step(const JournalStep& step);
std::optional<JournalStep> parse_journal_step(std::string_view line);

// Writes the step into the current directory's journal before it starts
// (nothing under -n); the second form writes many at once. A problem when the
// journal can't be read or written.
Status journal_begin(const RunContext& run, const JournalStep& step);
Status journal_begin(const RunContext& run, const std::vector<JournalStep>& steps);
// Strikes out the steps of `file` (of `files`) once their result is recorded.
Status journal_end(const RunContext& run, const std::string& file);
Status journal_end(const RunContext& run, const std::vector<std::string>& files);
// The steps the current directory's journal holds.
Expected<std::vector<JournalStep>> journal_steps();

// Finishes or undoes every step left in the current working directory's
// journal, with a line saying what was done for each, and empties it. Called
// before anything else looks at the directory, `place` (its repository
// directory found). Nothing under -n. The number of steps that could not be
// settled, or a problem when the journal can't be read.
Expected<int> recover_journal(const RunContext& run, const WalkPlace& place);
