// The changes command: the commits of a tree, newest first, each once with
// its date, author, message and the files and revisions it changed, across
// directories. A commit is put together from the archives' revisions (same
// author and message, each within five minutes of the one before, a file at
// most once) and, for commits hob made, from the history log, whose records
// of one commit (the same user, working directory and time) join what the
// message rule would split and add the removals.
#pragma once

#include <ctime>
#include <string>
#include <vector>

class RunContext;

class OptionList;

// One revision, or one removal the history log records.
struct ChangeItem {
  std::string path;      // as shown: update directory and file
  std::string revision;  // for a removal, the revision the file was last at
  std::string author;
  std::time_t time = 0;
  std::string message;
  bool removal = false;
  // The history log's commit the item belongs to, or -1.
  long history_commit = -1;
};

struct ChangeSet {
  std::time_t time = 0;  // of its oldest item
  std::string author;
  std::vector<ChangeItem> items;  // by message (in order of time), then path
};

// How far apart (seconds) two revisions with the same author and message may
// be and still be one commit.
inline constexpr std::time_t kCommitWindow = 5 * 60;

// The commits the items make, newest first.
std::vector<ChangeSet> group_changes(std::vector<ChangeItem> items);

// hob changes [-lR] [-s date] [-u date] [-r tag1:tag2] [files...]
int changes_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& changes_options();
