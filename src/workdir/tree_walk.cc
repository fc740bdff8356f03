#include "workdir/tree_walk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "repo/history_log.h"
#include "repo/locks.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/archive_record.h"
#include "workdir/fast_checkout.h"
#include "workdir/journal.h"

namespace {

void sort_names(NameList& names) {
  names.sort([](const NameList::Node& a, const NameList::Node& b) { return *a.key < *b.key; });
}

bool entry_is_directory(const std::string& dir, const struct dirent* entry, bool follow) {
  if (entry->d_type != DT_UNKNOWN && !(follow && entry->d_type == DT_LNK))
    return entry->d_type == DT_DIR;
  struct stat st;
  std::string path = join_path(dir, entry->d_name);
  int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return rc == 0 && S_ISDIR(st.st_mode);
}

// A name that Entries, HOB/Reposit.ory and every report keep on one line
// could not hold: a line break in it would make a second line of its own.
bool breaks_lines(std::string_view name) {
  return name.find_first_of("\n\r") != std::string_view::npos;
}

// The name with its line breaks shown as \n and \r, for the warning.
std::string shown_with_breaks(std::string_view name) {
  std::string shown;
  for (char c : name) {
    if (c == '\n')
      shown += "\\n";
    else if (c == '\r')
      shown += "\\r";
    else
      shown += c;
  }
  return shown;
}

// Adds the file names of the archives in `directory`. ENOENT counts as an
// empty directory: a repository directory gets its RCS subdirectory only with
// its first archive. Returns false when the directory exists but can't be read.
bool scan_archive_names(const std::string& directory, NameList& names) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return errno == ENOENT;
  while (const struct dirent* entry = ::readdir(dir)) {
    std::string name = file_name_of_archive_entry(entry->d_name);
    if (name.empty() || name == "." || name == "..") continue;
    // The directories new archives are built in are nobody's files; any
    // other directory stands where an archive should be, and the file's
    // command then reports it and counts it as not done.
    if (name.starts_with(kNewArchiveDirPrefix) && entry_is_directory(directory, entry, true))
      continue;
    if (breaks_lines(name)) {
      report_problem(0, 0, "skipping archive %s: its name holds a line break",
                     shown_with_breaks(join_path(directory, entry->d_name)).c_str());
      continue;
    }
    names.insert(name);
  }
  ::closedir(dir);
  return true;
}

bool skipped_subdirectory(const char* name) {
  static const char* const kSkipped[] = {".", "..", "Attic", "RCS", "#hoblock"};
  static const char* const kSkippedLong[] = {".", "..", "Attic", "#hob.lock"};
  if (short_names) {
    for (const char* skip : kSkipped)
      if (std::strcmp(name, skip) == 0) return true;
    return false;
  }
  for (const char* skip : kSkippedLong)
    if (std::strcmp(name, skip) == 0) return true;
  return !file_name_of_archive_entry(name).empty();
}

bool scan_subdirectories(const std::string& directory, bool working_only, NameList& names) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return false;
  while (const struct dirent* entry = ::readdir(dir)) {
    if (skipped_subdirectory(entry->d_name)) continue;
    if (!entry_is_directory(directory, entry, !working_only)) continue;
    if (working_only && !is_working_directory(join_path(directory, entry->d_name))) continue;
    if (breaks_lines(entry->d_name)) {
      report_problem(0, 0, "skipping directory %s: its name holds a line break",
                     shown_with_breaks(join_path(directory, entry->d_name)).c_str());
      continue;
    }
    names.insert(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

std::string cwd_or_die() {
  auto cwd = current_dir();
  if (!cwd) report_problem(1, errno, "could not get working directory: %s", "");
  return *cwd;
}

void chdir_or_die(const std::string& directory) {
  if (::chdir(directory.c_str()) != 0)
    report_problem(1, errno, "could not chdir to %s", directory.c_str());
}

// Reports a name hob keeps for its own directories, met where a working
// file or directory should be: from Entries, an archive listing, a
// repository directory or an argument. Never visited: checking it out would
// write into HOB or take the repository's structure for files. 1 (an error).
int refuse_reserved_name(const std::string& update_dir, const std::string& name) {
  std::string shown = update_dir.empty() || update_dir == "." ? name : join_path(update_dir, name);
  report_problem(0, 0, "skipping `%s': %s", shown.c_str(), kReservedNameReason);
  return 1;
}

// The archives of a directory's files, through HOB/Archives where the walk
// keeps it (read-locked working directories).
ArchiveList load_archives(const WalkOptions& options, const NameList& files,
                          const std::string& repository, std::vector<ArchiveProblem>& problems) {
  if (options.archive_record && (options.selection & SELECT_WORKDIR) && options.read_lock &&
      !options.write_lock)
    return archives_with_record(*options.run, files, repository, problems, options.archive_read);
  return archives_for_files(files, repository, problems, options.archive_read);
}

class Walker {
 public:
  Walker(const WalkCallbacks& callbacks, const WalkOptions& options)
      : cb_(callbacks), opt_(options), run_(*options.run), update_dir_(options.preset_update_dir) {}

  int run(const std::vector<std::string>& arguments);

 private:
  int walk_directory(DirectoryResult result, NameList* files, NameList* subdirs);
  int visit_subdirectory(const std::string& name, const std::string& repository,
                         DirectoryResult level);
  void sort_argument(const std::string& name, NameList& files, NameList& subdirs);

  const WalkCallbacks& cb_;
  const WalkOptions& opt_;
  const RunContext& run_;
  std::string update_dir_;
};

int Walker::run(const std::vector<std::string>& arguments) {
  DirectoryResult top = opt_.local ? VISIT_NO_SUBDIRS : VISIT_ALL;
  if (arguments.empty()) {
    NameList subdirs;
    if ((opt_.selection & SELECT_WORKDIR) && !is_working_directory(".")) {
      // A parent of working directories walks each of them; a place with none
      // here and none below has nothing to work on, and says so.
      subdirs = list_subdirectories("", SELECT_WORKDIR).or_exit();
      if (subdirs.empty()) report_fatal(no_working_directory(run_, update_dir_));
    } else
      subdirs.insert(".");
    return walk_directory(top, nullptr, &subdirs);
  }

  bool any_separator = false;
  for (const std::string& argument : arguments)
    if (first_separator(argument) != std::string::npos) any_separator = true;

  if (!any_separator) {
    NameList files, subdirs;
    for (const std::string& argument : arguments) sort_argument(argument, files, subdirs);
    return walk_directory(top, files.empty() ? nullptr : &files,
                          subdirs.empty() ? nullptr : &subdirs);
  }

  int errors = 0;
  std::string home = cwd_or_die();
  for (std::string argument : arguments) {
    strip_trailing_separators(argument);
    if (reserved_component(dir_name(argument))) {
      errors += refuse_reserved_name(update_dir_, argument);
      continue;
    }
    std::string saved_update_dir = update_dir_;
    auto sep = last_separator(argument);
    std::string name = argument;
    if (sep != std::string::npos) {
      std::string dir = sep == 0 ? "/" : argument.substr(0, sep);
      name = argument.substr(sep + 1);
      update_dir_ = join_path(update_dir_, dir);
      chdir_or_die(dir);
    }
    NameList files, subdirs;
    sort_argument(name, files, subdirs);
    errors += walk_directory(top, files.empty() ? nullptr : &files,
                             subdirs.empty() ? nullptr : &subdirs);
    chdir_or_die(home);
    update_dir_ = saved_update_dir;
  }
  return errors;
}

void Walker::sort_argument(const std::string& name, NameList& files, NameList& subdirs) {
  if (is_directory(name)) {
    subdirs.insert(name);
  } else if (is_working_directory(".")) {
    std::string repository =
        repository_of_directory(run_, "", update_dir_.empty() ? "." : update_dir_).or_exit();
    if (is_directory(join_path(repository, name)))
      subdirs.insert(name);
    else
      files.insert(name);
  } else {
    files.insert(name);
  }
}

int Walker::walk_directory(DirectoryResult result, NameList* given_files,
                           NameList* given_subdirs) {
  if (result == VISIT_NOTHING) return 0;

  std::string repository;
  int errors = 0;
  if (opt_.selection & SELECT_WORKDIR) {
    if (is_working_directory(".")) {
      repository = repository_of_directory(run_, "", update_dir_.empty() ? "." : update_dir_).or_exit();
      check_recorded_root(run_, update_dir_.empty() ? "." : update_dir_).or_exit();
      // What a killed command left half done is settled before anything here
      // is looked at.
      errors += recover_journal(run_, update_dir_.empty() ? "." : update_dir_).or_exit();
      clear_unfinished_writes(run_);
    }
  } else {
    repository = cwd_or_die();
  }

  bool call_files_done = !(given_subdirs && !given_files);
  NameList scanned_files, scanned_subdirs;
  NameList* files = given_files;
  NameList* subdirs = given_subdirs;
  std::optional<EntriesList> entries;

  // A directory that is no working directory (named on the command line, or
  // a repository directory met here without HOB): its files are nobody's,
  // and only working directories below it are walked. With none there is
  // nothing to work on, which is an error, not success; the rest of the
  // walk goes on.
  bool not_working = (opt_.selection & SELECT_WORKDIR) && repository.empty();
  if (not_working && !given_files && !given_subdirs) {
    scanned_subdirs = list_subdirectories("", SELECT_WORKDIR).or_exit();
    if (scanned_subdirs.empty()) {
      report_problem(0, 0, "there is no version in %s; do '%s checkout' first",
                     update_dir_.empty() ? "." : update_dir_.c_str(), run_.program_name().c_str());
      return 1;
    }
    if (result != VISIT_NO_SUBDIRS) subdirs = &scanned_subdirs;
    call_files_done = false;
  } else if (!given_files && !given_subdirs) {
    if (cb_.file && result != VISIT_NO_FILES) {
      int selection = opt_.selection;
      if (is_readable(ADM_TAG)) selection |= SELECT_ATTIC;
      entries.emplace();
      scanned_files =
          list_directory_files(run_, repository, selection, opt_.ignore_sticky, &*entries).or_exit();
      if (!(opt_.selection & SELECT_WORKDIR)) entries.reset();
      files = &scanned_files;
    }
    if (result != VISIT_NO_SUBDIRS) {
      scanned_subdirs = list_subdirectories(repository, opt_.selection).or_exit();
      subdirs = &scanned_subdirs;
    }
  } else if (given_files && cb_.file && (opt_.selection & SELECT_WORKDIR)) {
    if (repository.empty()) report_fatal(no_working_directory(run_, update_dir_));
    entries = read_entries(run_, opt_.ignore_sticky).or_exit();
  }

  if (files) {
    for (auto node = files->begin(); node != files->end();) {
      if (!is_reserved_name(*node->key)) {
        ++node;
        continue;
      }
      errors += refuse_reserved_name(update_dir_, *node->key);
      node = files->erase(node);
    }
  }

  if (files) {
    // A directory without files to visit has no archive to read: no read lock
    // (on a network file system each costs a few round trips).
    bool locking = (opt_.write_lock || (opt_.read_lock && !files->empty())) &&
                   !repository.empty() && !run_.noexec;
    if (locking && opt_.write_lock && Writer_Lock(run_, std::vector<std::string>{repository}) != 0)
      report_problem(1, 0, "write lock failed - giving up");
    if (locking && !opt_.write_lock && Reader_Lock(run_, repository) != 0)
      report_problem(1, 0, "read lock failed - giving up");
    // The directory's history records go out together, before its lock does.
    HistoryBatch history;
    std::optional<ArchiveList> archives;
    std::vector<ArchiveProblem> problems;
    if (opt_.load_archives && !repository.empty())
      archives = load_archives(opt_, *files, repository, problems);
    std::set<std::string> unreadable;
    for (const ArchiveProblem& problem : problems) {
      if (problem.unfinished) {
        if (!run_.really_quiet()) report_archive_problem(problem);
        continue;
      }
      // An archive that is there but can't be read says nothing about the
      // file: taken for "no archive", the file would count as gone from the
      // repository and be deleted. Said even under -Q, as it fails the command.
      if (!opt_.quiet_archives) report_archive_problem(problem);
      unreadable.insert(problem.file);
    }
    if (cb_.file) {
      for (const auto& node : *files) {
        if (unreadable.count(*node.key)) {
          if (cb_.unreadable) cb_.unreadable(*node.key);
          ++errors;
          continue;
        }
        errors += cb_.file(*node.key, update_dir_, repository, entries ? &*entries : nullptr,
                           archives ? &*archives : nullptr);
      }
    }
    if (cb_.files_visited) errors += cb_.files_visited(update_dir_, repository);
    history.finish();
    if (locking) remove_locks();
  }

  if (call_files_done && cb_.files_done)
    errors = cb_.files_done(errors, repository, update_dir_.empty() ? "." : update_dir_);

  if (subdirs) {
    for (const auto& node : *subdirs) errors += visit_subdirectory(*node.key, repository, result);
  }
  return errors;
}

int Walker::visit_subdirectory(const std::string& name, const std::string& repository,
                               DirectoryResult level) {
  if (is_reserved_name(name)) return refuse_reserved_name(update_dir_, name);
  std::string saved_update_dir = update_dir_;
  if (name != ".")
    update_dir_ = join_path(update_dir_, name);
  else if (update_dir_.empty())
    update_dir_ = ".";
  std::string sub_repository;
  if (!repository.empty()) sub_repository = name == "." ? repository : join_path(repository, name);

  DirectoryResult result = cb_.enter ? cb_.enter(name, sub_repository, update_dir_) : VISIT_ALL;
  if (result == VISIT_NOTHING) {
    update_dir_ = saved_update_dir;
    return 0;
  }

  std::string home = cwd_or_die();
  chdir_or_die(name);
  if (level == VISIT_NO_SUBDIRS) result = VISIT_NO_SUBDIRS;
  bool dot = update_dir_ == ".";
  if (dot) update_dir_.clear();
  int errors = walk_directory(result, nullptr, nullptr);
  if (dot) update_dir_ = ".";
  if (cb_.leave) errors = cb_.leave(name, errors, update_dir_);
  chdir_or_die(home);
  update_dir_ = saved_update_dir;
  return errors;
}

}  // namespace

bool is_working_directory(const std::string& directory) {
  return is_directory(join_path(directory, ADM_DIR)) ||
         is_directory(join_path(directory, ADM_OLD_DIR));
}

Expected<NameList> list_directory_files(const RunContext& run, const std::string& repository, int selection,
                                        bool ignore_sticky, EntriesList* entries_out) {
  NameList names;
  if (selection & SELECT_WORKDIR) {
    Expected<EntriesList> entries = read_entries(run, ignore_sticky);
    if (!entries) return unexpected(std::move(entries.error()));
    for (const auto& node : *entries) names.insert(*node.key);
    if (entries_out) *entries_out = std::move(*entries);
  }
  if ((selection & SELECT_REPOSITORY) && !repository.empty() && !is_readable(ADM_ENTRIES_STATIC)) {
    std::string place = short_names ? join_path(repository, "RCS") : repository;
    if (!scan_archive_names(place, names))
      return unexpected(make_problem(errno, "cannot open directory %s", repository.c_str()));
    if (selection & SELECT_ATTIC) scan_archive_names(join_path(repository, "Attic"), names);
  }
  sort_names(names);
  return names;
}

Expected<NameList> list_subdirectories(const std::string& repository, int selection) {
  NameList names;
  if ((selection & SELECT_WORKDIR) && !scan_subdirectories(".", true, names))
    return unexpected(make_problem(errno, "cannot open current directory"));
  if ((selection & SELECT_REPOSITORY) && !repository.empty() &&
      !scan_subdirectories(repository, false, names))
    return unexpected(make_problem(errno, "cannot open directory %s", repository.c_str()));
  sort_names(names);
  return names;
}

WalkOptions working_tree_walk(const RunContext& run, bool local) {
  WalkOptions walk(run);
  walk.local = local;
  walk.selection = SELECT_WORKDIR;
  walk.read_lock = true;
  walk.load_archives = true;
  return walk;
}

decltype(WalkCallbacks::enter) announce_directories(const RunContext& run, std::string verb) {
  return [&run, verb = std::move(verb)](const std::string&, const std::string&,
                                        const std::string& update_dir) {
    if (!run.quiet) report_problem(0, 0, "%s %s", verb.c_str(), update_dir.c_str());
    return VISIT_ALL;
  };
}

int recurse_tree(const WalkCallbacks& callbacks, const std::vector<std::string>& arguments,
                 const WalkOptions& options) {
  Walker walker(callbacks, options);
  return walker.run(arguments);
}
