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
int refuse_reserved_name(const WalkPlace& place, const std::string& name) {
  report_problem(0, 0, "skipping `%s': %s", place.shown(name).c_str(), kReservedNameReason);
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

// One directory on its way through walk_directory: where it is, the names to
// visit in it (given by the caller or listed here) and its Entries.
struct DirectoryVisit {
  WalkPlace place;
  NameList* files = nullptr;
  NameList* subdirs = nullptr;
  NameList listed_files, listed_subdirs;
  std::optional<EntriesList> entries;
  bool call_files_done = true;
};

class Walker {
 public:
  Walker(const WalkCallbacks& callbacks, const WalkOptions& options)
      : cb_(callbacks), opt_(options), run_(*options.run), path_(options.preset_update_dir) {}

  int run(const std::vector<std::string>& arguments);

 private:
  int walk_directory(DirectoryResult result, NameList* files, NameList* subdirs);
  int settle_directory(DirectoryVisit& visit);
  bool choose_names(DirectoryResult result, DirectoryVisit& visit);
  int refuse_reserved_files(DirectoryVisit& visit);
  int visit_files(DirectoryVisit& visit);
  int visit_subdirectory(const std::string& name, const std::string& repository,
                         DirectoryResult level);
  void sort_argument(const std::string& name, NameList& files, NameList& subdirs);

  const WalkCallbacks& cb_;
  const WalkOptions& opt_;
  const RunContext& run_;
  // The current directory's path from where the command started ("" at the
  // top): what WalkPlace::path holds.
  std::string path_;
};

int Walker::run(const std::vector<std::string>& arguments) {
  DirectoryResult top = opt_.local ? VISIT_NO_SUBDIRS : VISIT_ALL;
  if (arguments.empty()) {
    NameList subdirs;
    if ((opt_.selection & SELECT_WORKDIR) && !is_working_directory(".")) {
      // A parent of working directories walks each of them; a place with none
      // here and none below has nothing to work on, and says so.
      subdirs = list_subdirectories("", SELECT_WORKDIR).or_exit();
      if (subdirs.empty()) report_fatal(no_working_directory(run_, WalkPlace(path_, "").directory));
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
      errors += refuse_reserved_name(WalkPlace(path_, ""), argument);
      continue;
    }
    std::string saved_path = path_;
    auto sep = last_separator(argument);
    std::string name = argument;
    if (sep != std::string::npos) {
      std::string dir = sep == 0 ? "/" : argument.substr(0, sep);
      name = argument.substr(sep + 1);
      path_ = join_path(path_, dir);
      chdir_or_die(dir);
    }
    NameList files, subdirs;
    sort_argument(name, files, subdirs);
    errors += walk_directory(top, files.empty() ? nullptr : &files,
                             subdirs.empty() ? nullptr : &subdirs);
    chdir_or_die(home);
    path_ = saved_path;
  }
  return errors;
}

void Walker::sort_argument(const std::string& name, NameList& files, NameList& subdirs) {
  if (is_directory(name)) {
    subdirs.insert(name);
  } else if (is_working_directory(".")) {
    std::string repository =
        repository_of_directory(run_, "", WalkPlace(path_, "").directory).or_exit();
    if (is_directory(join_path(repository, name)))
      subdirs.insert(name);
    else
      files.insert(name);
  } else {
    files.insert(name);
  }
}

// Finds the current directory's repository directory and, in a working
// directory, settles what a killed command left half done before anything
// here is looked at.
int Walker::settle_directory(DirectoryVisit& visit) {
  WalkPlace& place = visit.place;
  if (!(opt_.selection & SELECT_WORKDIR)) {
    place.repository = cwd_or_die();
    return 0;
  }
  if (!is_working_directory(".")) return 0;
  place.repository = repository_of_directory(run_, "", place.directory).or_exit();
  check_recorded_root(run_, place.directory).or_exit();
  int errors = recover_journal(run_, place).or_exit();
  clear_unfinished_writes(run_);
  return errors;
}

// The files and subdirectories to visit: those given, or those listed here.
// False when the directory has nothing to work on (said, an error).
bool Walker::choose_names(DirectoryResult result, DirectoryVisit& visit) {
  const WalkPlace& place = visit.place;
  bool given = visit.files || visit.subdirs;
  // A directory that is no working directory (named on the command line, or
  // a repository directory met here without HOB): its files are nobody's,
  // and only working directories below it are walked. With none there is
  // nothing to work on, which is an error, not success; the rest of the
  // walk goes on.
  bool not_working = (opt_.selection & SELECT_WORKDIR) && place.repository.empty();
  if (not_working && !given) {
    visit.listed_subdirs = list_subdirectories("", SELECT_WORKDIR).or_exit();
    if (visit.listed_subdirs.empty()) {
      report_problem(0, 0, "there is no version in %s; do '%s checkout' first",
                     place.directory.c_str(), run_.program_name().c_str());
      return false;
    }
    if (result != VISIT_NO_SUBDIRS) visit.subdirs = &visit.listed_subdirs;
    visit.call_files_done = false;
  } else if (!given) {
    if (cb_.file && result != VISIT_NO_FILES) {
      int selection = opt_.selection;
      if (is_readable(ADM_TAG)) selection |= SELECT_ATTIC;
      visit.entries.emplace();
      visit.listed_files =
          list_directory_files(run_, place.repository, selection, opt_.ignore_sticky, &*visit.entries)
              .or_exit();
      if (!(opt_.selection & SELECT_WORKDIR)) visit.entries.reset();
      visit.files = &visit.listed_files;
    }
    if (result != VISIT_NO_SUBDIRS) {
      visit.listed_subdirs = list_subdirectories(place.repository, opt_.selection).or_exit();
      visit.subdirs = &visit.listed_subdirs;
    }
  } else if (visit.files && cb_.file && (opt_.selection & SELECT_WORKDIR)) {
    if (place.repository.empty()) report_fatal(no_working_directory(run_, place.directory));
    visit.entries = read_entries(run_, opt_.ignore_sticky).or_exit();
  }
  return true;
}

int Walker::refuse_reserved_files(DirectoryVisit& visit) {
  int errors = 0;
  for (auto node = visit.files->begin(); node != visit.files->end();) {
    if (!is_reserved_name(*node->key)) {
      ++node;
      continue;
    }
    errors += refuse_reserved_name(visit.place, *node->key);
    node = visit.files->erase(node);
  }
  return errors;
}

// The directory's files, under its lock, with their archives; then the
// files_visited callback while the lock is still held.
int Walker::visit_files(DirectoryVisit& visit) {
  WalkPlace& place = visit.place;
  int errors = 0;
  // A directory without files to visit has no archive to read: no read lock
  // (on a network file system each costs a few round trips).
  bool locking = (opt_.write_lock || (opt_.read_lock && !visit.files->empty())) &&
                 !place.repository.empty() && !run_.noexec;
  if (locking && opt_.write_lock && Writer_Lock(run_, std::vector<std::string>{place.repository}) != 0)
    report_problem(1, 0, "write lock failed - giving up");
  if (locking && !opt_.write_lock && Reader_Lock(run_, place.repository) != 0)
    report_problem(1, 0, "read lock failed - giving up");
  // The directory's history records go out together, before its lock does.
  HistoryBatch history;
  std::optional<ArchiveList> archives;
  std::vector<ArchiveProblem> problems;
  if (opt_.load_archives && !place.repository.empty())
    archives = load_archives(opt_, *visit.files, place.repository, problems);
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
  place.entries = visit.entries ? &*visit.entries : nullptr;
  place.archives = archives ? &*archives : nullptr;
  if (cb_.file) {
    for (const auto& node : *visit.files) {
      if (unreadable.count(*node.key)) {
        if (cb_.unreadable) cb_.unreadable(*node.key);
        ++errors;
        continue;
      }
      errors += cb_.file(*node.key, place);
    }
  }
  if (cb_.files_visited) errors += cb_.files_visited(place);
  place.archives = nullptr;
  history.finish();
  if (locking) remove_locks();
  return errors;
}

int Walker::walk_directory(DirectoryResult result, NameList* given_files,
                           NameList* given_subdirs) {
  if (result == VISIT_NOTHING) return 0;
  DirectoryVisit visit;
  visit.place = WalkPlace(path_, "");
  visit.files = given_files;
  visit.subdirs = given_subdirs;
  visit.call_files_done = !(given_subdirs && !given_files);
  int errors = settle_directory(visit);
  if (!choose_names(result, visit)) return 1;
  if (visit.files) {
    errors += refuse_reserved_files(visit);
    errors += visit_files(visit);
  }
  if (visit.call_files_done && cb_.files_done) errors = cb_.files_done(errors, visit.place);
  if (visit.subdirs) {
    for (const auto& node : *visit.subdirs)
      errors += visit_subdirectory(*node.key, visit.place.repository, result);
  }
  return errors;
}

int Walker::visit_subdirectory(const std::string& name, const std::string& repository,
                               DirectoryResult level) {
  // "." is the top directory itself (also when a module's place is "."):
  // the names under it have no directory part.
  std::string path = name != "." ? join_path(path_, name) : path_ == "." ? "" : path_;
  WalkPlace place(path, "");
  if (is_reserved_name(name)) return refuse_reserved_name(WalkPlace(path_, ""), name);
  if (!repository.empty())
    place.repository = name == "." ? repository : join_path(repository, name);

  DirectoryResult result = cb_.enter ? cb_.enter(name, place) : VISIT_ALL;
  if (result == VISIT_NOTHING) return 0;

  std::string home = cwd_or_die();
  chdir_or_die(name);
  if (level == VISIT_NO_SUBDIRS) result = VISIT_NO_SUBDIRS;
  std::string saved_path = path_;
  path_ = path;
  int errors = walk_directory(result, nullptr, nullptr);
  path_ = saved_path;
  if (cb_.leave) errors = cb_.leave(name, errors, place);
  chdir_or_die(home);
  return errors;
}

}  // namespace

bool is_working_directory(const std::string& directory) {
  return is_directory(join_path(directory, ADM_DIR)) ||
         is_directory(join_path(directory, ADM_OLD_DIR));
}

Expected<NameList> list_directory_files(const RunContext& run, const std::string& repository,
                                        int selection,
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
  return [&run, verb = std::move(verb)](const std::string&, const WalkPlace& place) {
    if (!run.quiet) report_problem(0, 0, "%s %s", verb.c_str(), place.directory.c_str());
    return VISIT_ALL;
  };
}

int recurse_tree(const WalkCallbacks& callbacks, const std::vector<std::string>& arguments,
                 const WalkOptions& options) {
  Walker walker(callbacks, options);
  return walker.run(arguments);
}
