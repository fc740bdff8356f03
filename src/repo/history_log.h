// The history log: the append-only file ROOT/HOBROOT/history, one
// line per checkout, release, update, merge, commit or repository tag. Writing
// records here; parsing them back for the history report.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Every record type letter the commands write or the report counts.
inline constexpr const char* kHistoryRecordTypes = "TOFWUCGMAR";

class RunContext;

// ROOT/HOBROOT/history, under the run's root.
std::string history_file_path(const RunContext& run);
// The lock file an append holds beside it: ROOT/HOBROOT/history.lck.
std::string history_lock_path(const RunContext& run);

// Appends one record. An empty update directory, revision or repository counts
// as none. For type T the update directory goes into the repository field (the
// marker or tag value of rtag) and the working directory is the run's start
// directory alone.
// Does nothing under -l/-n; a missing file turns logging off for the run; a file
// that cannot be opened drops the record silently; a failed write is fatal.
// The write is made under history_lock_path(), so that appends from several
// machines sharing the repository never interleave.
void history_append(const RunContext& run, char type, std::string_view update_dir,
                    std::string_view revision, std::string_view name, std::string_view repository);

// From now on every record of this run carries the time of this call: the
// records of one commit share their time, which (with the user and the
// working directory) tells them from those of another commit.
void history_keep_one_time();

// The repository field of a record about repository directory `repository`.
std::string history_repository_field(const RunContext& run, std::string_view repository);

// While a batch is in force, history_append keeps its records; the last
// batch to finish writes them in one append under one lock (on a network file
// system each append costs several requests). The tree walk keeps one per
// directory. The program's exit and the termination signals write what is
// kept; only a killed process loses it.
class HistoryBatch {
 public:
  HistoryBatch();
  ~HistoryBatch();
  HistoryBatch(const HistoryBatch&) = delete;
  HistoryBatch& operator=(const HistoryBatch&) = delete;
  // Ends the batch now rather than at the end of its scope.
  void finish();

 private:
  bool finished_ = false;
};

// The working-directory field for `working_dir` next to the repository field
// `repository`: a common end of more than 2 characters (never the first
// character of `working_dir`) is replaced by "*" and the count of unmatched
// repository characters in lower-case hex.
std::string shorten_working_directory(std::string_view working_dir, std::string_view repository);

// One record line, newline included. '|', CR and LF inside a field become
// blanks, so a field can never split the line.
std::string format_history_record(char type, std::time_t time, std::string_view user,
                                  std::string_view working_dir, std::string_view repository,
                                  std::string_view revision, std::string_view name);

// One record as read back. Fields after a missing "|" are absent.
struct HistoryRecord {
  char type = '\0';
  std::time_t time = 0;
  std::optional<std::string> user;
  std::optional<std::string> working_dir;  // cut at its last "*" when shortened
  std::optional<std::string> repository;
  std::optional<std::string> revision;
  std::optional<std::string> name;
  std::string rest;                   // the part of working_dir that "*N" stood for
  std::optional<std::string> module;  // the name, for types F, O and T

  // working_dir followed by rest.
  std::string full_working_directory() const;
};

// Whether `line` (without its newline, leading white space skipped) has a
// whole record's form: a type letter, eight hexadecimal digits, then five
// "|" and no more.
bool is_whole_history_record(std::string_view line);

// Parses one line (without its newline). nullopt for a blank line and for a
// line that is not a whole record.
std::optional<HistoryRecord> parse_history_record(std::string_view line);
