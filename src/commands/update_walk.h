// The update walk that update, checkout, export and add share. Per
// directory: every file is classified first and its step planned (check out,
// merge, report, forget); then the steps are carried out in file order, the
// checkouts by one co run per revision and keyword option, and Entries is
// written once. Also per directory: list unknown files, build new
// directories, keep sticky tag files, run the directory's update program and
// prune empty directories.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "repo/ignore_list.h"
#include "steps/merge.h"
#include "workdir/tree_walk.h"

struct UpdateSettings {
  // While the update command reads its options: its own copy of the run,
  // which -Q, -q and -p change. The walk is handed the context to use.
  RunContext* context = nullptr;
  std::optional<std::string> keyword_option;  // "-kkv" ...; none without -k
  bool binary_keeps_mode = false;             // export: binary archives ignore it
  std::optional<std::string> tag;             // -r
  std::optional<std::string> date;            // -D, dotted
  // Off with -f: a file without the tag or date falls back to its head.
  bool tag_must_match = true;
  bool local = false;
  bool build_directories = false;  // -d
  bool reset_sticky = false;       // -A
  bool prune = false;              // -P
  bool pipe_out = false;           // -p (the caller's context then changes nothing on disk)
  int selection = SELECT_WORKDIR | SELECT_REPOSITORY;
  // -j arguments as given ("REV" or "REV:DATE").
  std::optional<std::string> join1, join2;
  std::string preset_update_dir;
  std::vector<std::string> files;  // none: the whole tree
  bool record_updates = false;     // a "U" history record per file checked out
  bool warn_lost = false;          // "warning: F was lost" for a missing working file
  bool leave_no_admin = false;     // export: no HOB directories remain
  // checkout and export: every file's text is wanted, so archives are read
  // whole as the walk meets them (one open for the header and the text).
  bool read_archives_whole = false;
  // Files of a module definition: before the first directory's files are
  // classified, each one without a working file is entered as "Initial NAME"
  // at the revision asked for.
  std::vector<std::string> initial_entries;
  // The run-wide ignore patterns (run_ignore_list, -I); each directory's
  // own ignore file is added as the walk lists its unknown files.
  IgnoreList ignore;
};

// Takes one -j argument into the first free of the two; a third is fatal.
void add_join_argument(std::optional<std::string>& first, std::optional<std::string>& second,
                       const char* argument);

// Walks from the current directory with `settings` and returns the error
// count. settings.ignore holds the run-wide ignore patterns.
int update_tree(const RunContext& context, const UpdateSettings& settings);

// The same over `files` instead of settings.files.
int update_tree(const RunContext& context, const UpdateSettings& settings,
                const std::vector<std::string>& files);

// Export's refusal of a place that is a working directory already: it would
// strip it of its HOB. `shown` names the place for the user.
void report_export_into_working_directory(const std::string& shown);
