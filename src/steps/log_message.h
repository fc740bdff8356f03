// Log messages for commit, add (of a directory) and import: the edit cycle
// that gets a message from the user's editor or the repository's editinfo
// program (with the rcsinfo template and a "HOB: " block naming the changed
// files), and the report of a change that every matching loginfo filter
// receives on its standard input.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RunContext;

// What happened to one name of a directory's change.
enum class ChangeKind {
  MODIFIED,
  ADDED,
  REMOVED,
  // A note about the directory itself ("- New directory"); the name is the
  // text of the note. Notes go to the loginfo filters, not into summaries.
  DIRECTORY_NOTE,
};

struct FileChange {
  std::string name;  // relative to its directory
  ChangeKind kind;
};

// One directory's changes, in the order the caller found them.
using ChangeList = std::vector<FileChange>;

// Every line of the message file that starts with this is ours and is
// dropped when the message is read back.
inline constexpr std::string_view kLogPrefix = "HOB: ";
// Messages are kept below this many characters.
inline constexpr size_t kMaxLogMessage = 10000;

// Writes the "Modified Files:", "Added Files:" and "Removed Files:" blocks
// (each only when there is such a file), every line starting with `prefix`,
// the names wrapped before column 70.
void write_change_summary(FILE* stream, std::string_view prefix, const ChangeList& changes);

// The edit cycle of one run: lets the user edit a message for each
// directory's changes. What the user said holds for the rest of the run (the
// answer "!"), and a template is put into the message file only the first
// time its name comes up, so that a commit over many directories does not
// repeat it.
class LogMessageEditor {
 public:
  // Lets the user edit `message` for the changes in `repository`
  // (`directory`, when given, is named in the message file), and leaves the
  // result in `message`. Does nothing under -n or after the answer "!".
  // Ends the program when the user aborts or the editinfo program rejects
  // the message.
  void edit(const RunContext& context, const std::optional<std::string>& directory,
            std::string& message, const std::string& repository, const ChangeList& changes);

 private:
  bool keep_for_the_rest_ = false;  // "!": the message stands unchanged
  std::string last_template_;
};

// Sends the report of a change in `repository` (the revision or branch when
// not empty, the message, a copy of `status_file` when given) to every
// matching loginfo filter. Returns how many filters could not be started
// (each reported); what a filter that ran exits with is its own business.
int run_log_filters(const RunContext& context, const std::string& repository,
                    const std::string& message, const std::optional<std::string>& revision,
                    FILE* status_file, const ChangeList& changes);

// A loginfo command line with every "%s" replaced by `argument` put in single
// quotes (quotes inside it written '\'' so that the shell sees one word) and
// every "%%" by "%"; everything else is kept as it stands. A "%s" inside
// quotes of the line gets the same one word: '%s' and "%s" lose their
// quotes, and a longer quoted text is closed around the value and opened
// again after it.
std::string substitute_filter_command(std::string_view command, std::string_view argument);
