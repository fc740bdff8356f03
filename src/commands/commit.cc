/*
 * Runs the commit command. It parses the options into the run's CommitSettings and settles the log
 * message from -m or a file, then walks the named files up to three times. The first walk only
 * records each repository directory; those directories are sorted and write-locked together. The
 * second, check_walk, loads the archives and must report no errors. The third, commit_walk, reuses
 * those archives and is skipped under noexec. remove_locks runs both after a failed check and at
 * the end of the run.
 */
#include "commands/commit.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/keyed_list.h"
#include "base/option_table.h"
#include "base/report.h"
#include "commands/commit_check.h"
#include "commands/commit_directory.h"
#include "repo/history_log.h"
#include "repo/locks.h"
#include "steps/log_message.h"
#include "workdir/tree_walk.h"

namespace {

// A message truncated where it is too long for a log message.
std::string checked_message(std::string text) {
  // The test is >=, so a message of exactly kMaxLogMessage bytes still gets the warning even
  // though resize leaves it unchanged.
  if (text.size() >= kMaxLogMessage) {
    report_problem(0, 0, "warning: message too long; truncated!");
    text.resize(kMaxLogMessage);
  }
  return text;
}

std::string read_log_file(const std::string& path) {
  int fd = open_regular_for_reading(path, Links::kFollow);
  if (fd < 0) report_problem(1, errno, "cannot read log message from %s", path.c_str());
  // The buffer holds kMaxLogMessage bytes and nothing past it is read, so a longer file is cut
  // without the warning that checked_message gives.
  std::string text(kMaxLogMessage, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    // A read interrupted by a signal is retried rather than treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) report_problem(1, errno, "cannot read log message from %s", path.c_str());
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Shrinks the buffer to the bytes actually read; an empty file gives an empty message.
  text.resize(got);
  // ci takes the message as a C string: everything after a NUL would be
  // lost without a word.
  if (text.find('\0') != std::string::npos)
    report_problem(1, 0, "log message file %s holds a NUL byte", path.c_str());
  return text;
}

// The table is built once, on the first call, as a function-local static. -R and -l write the same
// field, with -R storing false.
const OptionTable<CommitSettings>& option_table() {
  using S = CommitSettings;
  static const OptionTable<S> table = {
      "Usage: %s %s [-cnRl] [-m msg | -f logfile] [-r rev] files...\n",
      {'c', "\t-c\tCommit conflict markers a merge left, on purpose.\n", &S::commit_markers},
      {'n', "\t-n\tDo not run the module program (if any).\n",
       {&S::run_checkin_program, false}},
      {'R', "\t-R\tProcess directories recursively.\n", {&S::local, false}},
      {'l', "\t-l\tLocal directory only (not recursive).\n", &S::local},
      {'f', "\t-f file\tRead the log message from file.\n",
       [](S& settings, const char* file) {
         // Both -f and -m turn the editor off; giving both is caught later in commit_command, not
         // here.
         settings.use_editor = false;
         settings.log_file = file;
       }},
      {'m', "\t-m msg\tLog message.\n",
       [](S& settings, const char* message) {
         settings.use_editor = false;
         settings.message = checked_message(message);
       }},
      {'r', "\t-r rev\tCommit to this branch or trunk revision.\n", &S::tag},
  };
  return table;
}

}  // namespace

const OptionList& commit_options() { return option_table(); }

int commit_command(const RunContext& context, int argc, char** argv) {
  CommitRun run(context);
  CommitSettings& settings = run.settings;
  int first_file = option_table().parse(argc, argv, settings);
  std::vector<std::string> files(argv + first_file, argv + argc);
  history_keep_one_time();

  // A tag that starts with a digit is a revision number: trailing dots are dropped (for example
  // "1.2." becomes "1.2"), and the walks then ignore sticky tags.
  if (settings.tag && begins_with_digit(*settings.tag)) {
    settings.numeric_tag = true;
    while (!settings.tag->empty() && settings.tag->back() == '.') settings.tag->pop_back();
  }
  if (settings.log_file) {
    if (!settings.message.empty())
      report_problem(1, 0, "cannot specify both a message and a log file");
    settings.message = read_log_file(*settings.log_file);
  }
  // With no files named, the tag counts as the top tag, so the sticky notice later speaks of
  // directories rather than files.
  if (files.empty()) settings.top_tag = settings.tag;

  WalkOptions walk(context);
  walk.local = settings.local;
  walk.selection = SELECT_WORKDIR;
  walk.ignore_sticky = settings.numeric_tag;
  walk.read_lock = false;  // the write locks keep everybody else out

  WalkCallbacks collect;
  // Passes the error count through unchanged; its only work is recording each nonempty repository
  // directory.
  collect.files_done = [&run](int errors, const WalkPlace& place) {
    if (!place.repository.empty()) run.lock_directories.insert(place.repository);
    return errors;
  };
  recurse_tree(collect, files, walk);

  KeyedList<char>& lock_directories = run.lock_directories;
  // Sorting by key gives the write locks a fixed order by directory name.
  lock_directories.sort([](const KeyedList<char>::Node& a, const KeyedList<char>::Node& b) {
    return *a.key < *b.key;
  });
  if (Writer_Lock(context, lock_directories) != 0) report_problem(1, 0, "lock failed - giving up");

  walk.load_archives = true;
  // Any error in the check walk releases every lock before the problem is reported, so no file is
  // committed.
  if (check_walk(run, files, walk) != 0) {
    remove_locks();
    report_problem(1, 0, "correct above errors first!");
  }

  int errors = 0;
  // Under noexec the commit walk never runs and the result stays 0.
  if (!context.noexec) {
    // The check walk's archives serve the commit: none is read again.
    walk.load_archives = false;
    errors = commit_walk(run, files, walk);
    // -r made what it committed sticky: the way back is worth a word.
    if (settings.tag && run.committed > 0 && !context.really_quiet())
      report_problem(0, 0, "the %s committed are now sticky to `%s'; `hob update -A' returns "
                     "them to the head",
                     settings.top_tag ? "directories" : "files", settings.tag->c_str());
  }

  remove_locks();
  return errors;
}
