// What the commit's walks share: the run's settings and what the check walk
// hands on to the commit walk, directory by directory.
#pragma once

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/keyed_list.h"
#include "repo/rcs_archive.h"
#include "steps/log_message.h"
#include "workdir/classify.h"

class RunContext;

inline bool begins_with_digit(std::string_view text) {
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

struct CommitSettings {
  std::string message;
  std::optional<std::string> log_file;
  bool use_editor = true;
  bool run_checkin_program = true;
  bool local = false;
  std::optional<std::string> tag;  // -r
  bool numeric_tag = false;
  // -c: conflict markers left by a merge are committed on purpose.
  bool commit_markers = false;
  // -r without file names: every directory left becomes sticky to it.
  std::optional<std::string> top_tag;
  // Whether the current directory's message has been edited in this walk.
  bool message_edited = false;
  LogMessageEditor log_editor;  // the run's edit cycle
};

// What the check walk decided for one file.
struct CommitItem {
  FileStatus status = FileStatus::UNKNOWN;
  std::optional<std::string> revision;  // revision or branch to commit to
  std::optional<std::string> tag;       // the file's sticky tag as checked
  RcsArchivePtr archive;                // as the check walk read it
};

struct CommitDirectory {
  ChangeList changes;  // for the log message, the filters and the loginfo report
  KeyedList<CommitItem> items;
  // Items handed to check-in so far: files named one by one on the command
  // line reach their directory in several walks.
  size_t handled = 0;
};

// One commit run: its settings and what its walks hand on to each other.
struct CommitRun {
  explicit CommitRun(const RunContext& run_context) : context(run_context) {}

  const RunContext& context;
  CommitSettings settings;
  KeyedList<char> lock_directories;
  // Keyed by the directory as the walk names it (WalkPlace::directory).
  KeyedList<CommitDirectory> pending_commits;
  // Files the commit walk handed to check-in.
  size_t committed = 0;

  CommitDirectory* find_directory(const std::string& directory) {
    auto* node = pending_commits.lookup(directory);
    return node ? &node->data : nullptr;
  }
};
