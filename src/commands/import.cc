// Import: walks the vendor tree in the current directory (no working
// directory; each repository directory write-locked while its files are
// written) and puts every file onto the vendor branch of its
// archive: new files get a new archive from the archive writer (binary files,
// or all with -k, with their own keyword mode), changed files a new vendor
// revision through ci, and every file the vendor and release tags. A file
// whose archive no longer defaults to the vendor branch has local changes on
// the trunk: it is a conflict to be merged by hand. Every report line also
// goes to a log that the loginfo filters receive at the end.
#include "commands/import.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/identity.h"
#include "base/option_table.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/temp_files.h"
#include "commands/quiet_options.h"
#include "repo/archive_writer.h"
#include "repo/ignore_list.h"
#include "repo/locks.h"
#include "repo/rcs_archive.h"
#include "repo/rcs_programs.h"
#include "repo/revision_lookup.h"
#include "steps/log_message.h"
#include "workdir/admin_names.h"
#include "workdir/file_versions.h"

namespace {

// The message a user gives is kept below this length; a newline is added.
constexpr size_t kMaxImportMessage = kMaxLogMessage - 2;

struct ImportSettings {
  IgnoreList ignore;  // the run-wide patterns (run_ignore_list, -I)
  RunContext context;  // the command's own copy of the run: -Q and -q change it
  VendorRelease release;
  // -k: the keyword mode of every new archive ("-kb" ...); without it binary
  // files get -kb and the others the default.
  std::optional<std::string> keyword_option;
  bool use_editor = true;  // no -m: the message comes from an editor
};

// One import's way through the vendor tree.
struct ImportRun {
  const ImportSettings& settings;
  IgnoreList ignore;  // the run-wide patterns, then each directory's file
  // The repository directory being filled; grows and shrinks with the walk.
  std::string repository;
  // Length of context.root when the repository argument was relative:
  // status lines show the path below the root.
  size_t root_length = 0;
  int conflicts = 0;
  FILE* log = nullptr;
  // The real path of the repository directory named on the command line,
  // when it exists: a source directory holding it is not descended into.
  std::optional<std::string> real_top{};
  // The release tag the conflicting files' previous vendor revisions carry,
  // when they agree on one: the join to offer starts there.
  std::optional<std::string> previous_release{};
  bool previous_release_unknown = false;
};

// A tag of `archive` on the vendor revision `revision` that this import does
// not set: the release imported before. The newest such tag (RCS lists
// symbols newest first); none when there is none.
std::optional<std::string> earlier_release_tag(const ImportRun& run, const RcsArchive& archive,
                                               const std::string& revision) {
  const VendorRelease& r = run.settings.release;
  for (const auto& node : archive.symbols) {
    if (!node.key || node.data != revision || *node.key == r.vendor_tag) continue;
    if (std::find(r.release_tags.begin(), r.release_tags.end(), *node.key) !=
        r.release_tags.end())
      continue;
    return *node.key;
  }
  return std::nullopt;
}

void note_previous_release(ImportRun& run, const std::optional<std::string>& tag) {
  if (!tag || (run.previous_release && *run.previous_release != *tag)) {
    run.previous_release_unknown = true;
    return;
  }
  run.previous_release = tag;
}

// The file's place below the root ("dir/f"), as the status lines show it.
std::string shown_path(const ImportRun& run, const std::string& file) {
  std::string shown = run.repository.substr(std::min(run.root_length, run.repository.size()));
  if (run.root_length > 0 && shown.starts_with('/')) shown.erase(0, 1);
  return join_path(shown, file);
}

// "L f", "N dir/f": the letter and the file's place below the root, on
// standard output (not under -Q) and always in the log.
void print_status(const RunContext& context, const ImportRun& run, char letter, const std::string& file) {
  std::string line = std::string(1, letter) + " " + shown_path(run, file) + "\n";
  if (!context.really_quiet()) std::fputs(line.c_str(), stdout);
  std::fputs(line.c_str(), run.log);
}

// Both on standard output (not under -Q) and in the log.
[[gnu::format(printf, 3, 4)]] void print_summary(const RunContext& context, const ImportRun& run,
                                                const char* format, ...) {
  va_list args;
  if (!context.really_quiet()) {
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
  }
  va_start(args, format);
  std::vfprintf(run.log, format, args);
  va_end(args);
}

// Why a directory entry cannot become an archive, or nothing.
const char* unimportable_reason(const std::string& name) {
  if (!is_regular_file(name)) return "not a regular file";
  // RCS keeps its own transient files under such names beside the archives,
  // and archive listings skip them.
  if (name.ends_with('_')) return "a file name ending in '_' cannot have an archive";
  if (name.find_first_of("\r\n") != std::string::npos)
    return "a file name with a carriage return or line feed cannot be checked out";
  return nullptr;
}

int rcs_failure_errno(int status) { return status == -1 ? errno : 0; }

// Sets the vendor tag on the vendor branch and every release tag on the
// branch's newest revision. 1 when the vendor tag could not be set.
int tag_vendor_revision(const RunContext& context, const ImportRun& run, const RcsTarget& target,
                        const std::string& archive_path, const std::string& file) {
  if (context.noexec) return 0;
  const VendorRelease& r = run.settings.release;
  int status = rcs_set_symbol(context, r.vendor_tag, r.vendor_branch).run(target);
  if (status != 0) {
    report_import_problem(run.log, rcs_failure_errno(status), "ERROR: Failed to set tag %s in %s",
                          r.vendor_tag.c_str(), archive_path.c_str());
    return 1;
  }

  VersionRequest request;
  request.tag = r.vendor_tag;
  request.force = true;
  FileVersions versions =
      make_file_versions(context, run.repository, request, file, nullptr, nullptr);
  for (const std::string& tag : r.release_tags) {
    status = 1;
    // Without a revision "-Ntag:" would name the default branch's head.
    if (versions.archive_revision)
      status = rcs_set_symbol(context, tag, *versions.archive_revision).run(target);
    if (status != 0)
      report_import_problem(run.log, 0, "WARNING: Couldn't add tag %s to %s", tag.c_str(),
                            archive_path.c_str());
  }
  return 0;
}

// Checks `file` in as the next revision of the vendor branch. ci removes the
// file it checks in, so it is given a private copy: the vendor's tree is never
// touched, even when the import is killed while ci runs. 0 or 1.
int check_in_vendor_revision(const RunContext& context, const ImportRun& run, const RcsTarget& target,
                             const std::string& archive_path, const std::string& file,
                             bool has_vendor_revision) {
  if (context.noexec) return 0;
  const std::string& branch = run.settings.release.vendor_branch;
  bool locked = false;
  if (has_vendor_revision) {
    RcsOperation lock = rcs_lock(context, branch);
    lock.redirections.output = "/dev/null";
    lock.redirections.error = "/dev/null";
    int status = lock.run(target);
    if (status == -1) {
      report_problem(0, errno, "fork failed");
      return 1;
    }
    // Not locked (a lock held already): ci judges for itself, and only a
    // lock taken here is undone after a failure.
    locked = status == 0;
  }

  std::string stage = make_temp_dir("hob", file.c_str());
  RcsTarget check_in = target;
  check_in.working_file = join_path(stage, file);
  duplicate_file(context, file, check_in.working_file);
  int status = rcs_check_in(context, {.revision = branch, .message = run.settings.release.message,
                             .quiet = true})
                   .run(check_in);
  int error = errno;
  remove_temp_file(stage);

  if (status != 0) {
    report_import_problem(run.log, status == -1 ? error : 0, "ERROR: Check-in of %s failed",
                          archive_path.c_str());
    if (locked) rcs_unlock(context, branch).run(target);
    return 1;
  }
  return 0;
}

// A file that has an archive: a new vendor revision when the text differs
// from the newest one, the tags in any case. 0 or 1.
int update_vendor_file(const RunContext& context, ImportRun& run, const std::string& file) {
  VersionRequest request;
  request.tag = run.settings.release.vendor_branch;
  request.force = true;
  FileVersions versions =
      make_file_versions(context, run.repository, request, file, nullptr, nullptr);
  if (!versions.archive) return 1;
  const RcsArchive& archive = *versions.archive;
  const RcsTarget target = rcs_target(archive);

  if (versions.archive_revision) {
    const std::string& revision = *versions.archive_revision;
    std::string vendor_text = make_temp_file("hob");
    RcsOperation co = rcs_check_out(context,
        {.revision = revision, .keyword_option = "-ko", .to_stdout = true, .force = true});
    co.redirections.output = vendor_text;
    co.flags |= RUN_EVEN_IF_NOEXEC;
    int status = co.run(target);
    if (status != 0) {
      report_import_problem(run.log, rcs_failure_errno(status),
                            "ERROR: cannot co revision %s of file %s", revision.c_str(),
                            archive.path.c_str());
      remove_temp_file(vendor_text);
      return 1;
    }
    bool same = files_differ(vendor_text, file) == 0;
    remove_temp_file(vendor_text);
    if (same) {
      int failed = tag_vendor_revision(context, run, target, archive.path, file);
      print_status(context, run, 'U', file);
      return failed ? 1 : 0;
    }
  }

  if (check_in_vendor_revision(context, run, target, archive.path, file,
                               versions.archive_revision.has_value()))
    return 1;
  if (tag_vendor_revision(context, run, target, archive.path, file)) return 1;
  // Commits on the trunk took the default branch away from the vendor
  // branch: the new vendor text must be merged by hand.
  if (archive.default_branch != run.settings.release.vendor_branch) {
    ++run.conflicts;
    note_previous_release(run, versions.archive_revision
                                   ? earlier_release_tag(run, archive, *versions.archive_revision)
                                   : std::nullopt);
    print_status(context, run, 'C', file);
  } else {
    print_status(context, run, 'U', file);
  }
  return 0;
}

int import_one_file(const RunContext& context, ImportRun& run, const std::string& file) {
  if (const char* reason = unimportable_reason(file)) {
    report_import_problem(run.log, 0, "ERROR: cannot import %s: %s",
                          join_path(run.repository, file).c_str(), reason);
    return 1;
  }
  std::string main_place = archive_main_path(run.repository, file);
  if (!path_exists(main_place) && !path_exists(archive_attic_path(run.repository, file))) {
    print_status(context, run, 'N', file);
    std::string mode;
    if (run.settings.keyword_option) {
      mode = run.settings.keyword_option->substr(2);
    } else if (has_nul_byte(file)) {
      // Keyword expansion would change a binary file on every checkout.
      mode = "b";
      if (!context.really_quiet())
        report_problem(0, 0, "%s looks binary; importing it with -kb",
                       shown_path(run, file).c_str());
    }
    return create_vendor_archive(context, run.settings.release, main_place, file, run.log, mode).or_exit();
  }
  return update_vendor_file(context, run, file);
}

int import_directory(const RunContext& context, ImportRun& run);

// Files of the repository directory that came from the vendor branch but are
// not in this release: one line each, on standard output (not under -Q) and
// in the log, so that they can be removed on the trunk.
void report_files_left_behind(const RunContext& context, const ImportRun& run, const std::vector<std::string>& names) {
  if (!is_directory(run.repository)) return;
  std::string archive_dir = archive_main_path(run.repository, "");
  auto listing = sorted_directory_names(archive_dir);
  if (!listing) return;
  const std::string first_vendor_revision = run.settings.release.vendor_branch + ".1";
  for (const std::string& entry : *listing) {
    std::string file = file_name_of_archive_entry(entry);
    if (file.empty() || std::binary_search(names.begin(), names.end(), file)) continue;
    RcsArchivePtr archive =
        archive_or_warning(locate_archive(file, run.repository), context.really_quiet());
    if (!archive || !archive->versions.contains(first_vendor_revision)) continue;
    print_summary(context, run, "%s is no longer in the vendor's release; 'hob remove' it on the trunk\n",
                  shown_path(run, file).c_str());
  }
}

// Whether the current source directory is the repository directory being
// filled or lies above it.
bool holds_repository(const ImportRun& run) {
  if (!run.real_top) return false;
  auto here = current_dir();
  if (!here) return false;
  std::string prefix = *here == "/" ? *here : *here + "/";
  return *run.real_top == *here || run.real_top->starts_with(prefix);
}

int import_subdirectory(const RunContext& context, ImportRun& run, const std::string& name) {
  auto cwd = current_dir();
  if (!cwd) {
    report_import_problem(run.log, errno, "ERROR: cannot get working directory");
    return 1;
  }
  run.repository = run.repository.empty() ? name : join_path(run.repository, name);
  if (!context.quiet) report_problem(0, 0, "Importing %s", run.repository.c_str());

  int result = 0;
  if (::chdir(name.c_str()) != 0) {
    report_import_problem(run.log, errno, "ERROR: cannot chdir to %s", run.repository.c_str());
    result = 1;
  } else if (holds_repository(run)) {
    // Importing it would fill the repository with itself, deeper each time.
    report_import_problem(run.log, 0, "ERROR: %s holds the repository -- not imported",
                          join_path(*cwd, name).c_str());
    result = 1;
  } else if (!is_directory(run.repository) && path_exists(run.repository)) {
    report_import_problem(run.log, 0, "ERROR: %s is a file, should be a directory!",
                          run.repository.c_str());
    result = 1;
  } else if (make_shared_directory(context, run.repository) != 0) {
    report_import_problem(run.log, errno, "ERROR: cannot mkdir %s -- not added",
                          run.repository.c_str());
    result = 1;
  } else {
    result = import_directory(context, run);
  }

  auto sep = last_separator(run.repository);
  run.repository.erase(sep == std::string::npos ? 0 : sep);
  if (::chdir(cwd->c_str()) != 0) report_problem(1, errno, "cannot chdir to %s", cwd->c_str());
  return result;
}

// The current source directory into the current repository directory: its
// files in name order, then its subdirectories.
int import_directory(const RunContext& context, ImportRun& run) {
  run.ignore.add_file(kImportIgnoreFile, true);
  auto listing = sorted_directory_names(".");
  if (!listing) return 1;
  const std::vector<std::string>& names = *listing;

  // Written under the directory's write lock, as commit writes: new archives
  // are put in place by a move that only the lock keeps safe where the file
  // system has no hard links, and no commit or tag works on an archive while
  // import adds its vendor revision. Released before the subdirectories, so
  // that one directory is locked at a time.
  if (Writer_Lock(context, std::vector<std::string>{run.repository}) != 0) {
    report_import_problem(run.log, 0, "ERROR: cannot lock %s -- not imported",
                          run.repository.c_str());
    return 1;
  }
  int errors = 0;
  // Chosen before descending: a subdirectory's ignore file replaces this
  // directory's patterns.
  std::vector<std::string> subdirectories;
  for (const std::string& name : names) {
    if (run.ignore.match(name)) {
      print_status(context, run, 'I', name);
    } else if (is_reserved_name(name)) {
      // Checked after the ignore list, so that its defaults still say "I"
      // for the RCS and HOB directories of a vendor's tree; with the list
      // reset (-I !) they are refused, never made into repository files or
      // directories that would break every checkout.
      report_import_problem(run.log, 0, "ERROR: cannot import %s: %s",
                            join_path(run.repository, name).c_str(), kReservedNameReason);
      ++errors;
    } else if (is_symlink(name)) {
      // Also a link to a directory: what the vendor tree holds is not all
      // imported, and the user must hear of it.
      print_status(context, run, 'L', name);
      ++errors;
    } else if (is_directory(name)) {
      subdirectories.push_back(name);
    } else {
      errors += import_one_file(context, run, name);
    }
  }
  report_files_left_behind(context, run, names);
  remove_locks();
  for (const std::string& name : subdirectories) errors += import_subdirectory(context, run, name);
  return errors;
}

// "Only branches with two dots": 1.1.1 and the like; the trunk revision it
// sprouts from is the branch less its last component.
void check_vendor_branch(const std::string& branch) {
  for (char c : branch)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.')
      report_problem(1, 0, "%s is not a numeric branch", branch.c_str());
  if (count_dots(branch) != 2)
    report_problem(1, 0, "Only branches with two dots are supported: %s", branch.c_str());
}

const OptionTable<ImportSettings>& option_table() {
  using S = ImportSettings;
  static const OptionTable<S> table = {
      "Usage: %s %s [-Qq] [-I ign] [-m msg] [-b branch]\n",
      "    repository vendor-tag release-tags...\n",
      really_quiet_option<S>(),
      somewhat_quiet_option<S>(),
      {'I', "\t-I ign\tMore files to ignore (! to reset).\n",
       [](S& settings, const char* pattern) { settings.ignore.add(pattern, false); }},
      {'b', "\t-b bra\tVendor branch id.\n",
       [](S& settings, const char* branch) { settings.release.vendor_branch = branch; }},
      {'m', "\t-m msg\tLog message.\n",
       [](S& settings, const char* message) {
         std::string& kept = settings.release.message;
         settings.use_editor = false;
         kept = message;
         if (kept.size() > kMaxImportMessage) {
           report_problem(0, 0, "warning: message too long; truncated!");
           kept.resize(kMaxImportMessage);
         }
       }},
      {'k', "\t-k kopt\tKeyword mode of new archives (default: -kb for binary files).\n",
       [](S& settings, const char* kopt) {
         settings.keyword_option = check_keyword_option(kopt).or_exit();
       }},
  };
  return table;
}

// The repository directory that `argument` names, refused outside the root
// or through a reserved name. `root_length` is the length of the root when
// status lines are to show paths below it.
std::string import_repository(const RunContext& context, const std::string& argument,
                              size_t& root_length) {
  std::string repository;
  root_length = 0;
  if (!is_absolute_path(argument) && context.root.empty()) {
    report_problem(0, 0, "missing HOBROOT environment variable\n");
    report_problem(1, 0, "Set it or specify the '-d' option to %s.", context.program_name().c_str());
  }
  if (context.root.empty()) {
    repository = argument;
  } else {
    // Import writes where it is told: only inside the root.
    std::optional<std::string> inside = path_inside(context.root, argument);
    if (!inside)
      report_problem(1, 0, "cannot import into %s: it lies outside the repository %s",
                     argument.c_str(), context.root.c_str());
    if (auto reserved = reserved_component(*inside))
      report_problem(1, 0, "cannot import into %s: `%s': %s", argument.c_str(),
                     reserved->c_str(), kReservedNameReason);
    repository = inside->empty() ? context.root : join_path(context.root, *inside);
    // Status lines show a relative argument's paths below the root, an
    // absolute one's whole.
    if (!is_absolute_path(argument)) root_length = context.root.size();
  }
  strip_trailing_separators(repository);
  return repository;
}

// Opens the report the loginfo filters get, at `log_path`, with the tags.
void start_import_log(ImportRun& run, const std::string& log_path) {
  const VendorRelease& release = run.settings.release;
  run.log = std::fopen(log_path.c_str(), "w+");
  if (!run.log) report_problem(1, errno, "cannot create temporary file `%s'", log_path.c_str());
  std::fprintf(run.log, "\nVendor Tag:\t%s\n", release.vendor_tag.c_str());
  std::fputs("Release Tags:\t", run.log);
  for (const std::string& tag : release.release_tags)
    std::fprintf(run.log, "%s\n\t\t", tag.c_str());
  std::fputs("\n", run.log);
}

// The closing lines: the conflicts and how to merge them, or that there were
// none; and whether the import is incomplete.
void print_import_summary(const RunContext& context, ImportRun& run, int errors,
                          const std::string& repository_argument) {
  const VendorRelease& release = run.settings.release;
  if (run.conflicts > 0) {
    print_summary(context, run, "\n%d conflicts created by this import.\n", run.conflicts);
    print_summary(context, run, "Use the following command to help the merge:\n\n");
    // Between the release imported before and this one when the conflicting
    // files name it; "yesterday" would miss a drop made less than a day ago.
    if (run.previous_release && !run.previous_release_unknown && !release.release_tags.empty())
      print_summary(context, run, "\t%s checkout -j%s -j%s %s\n\n", context.program_name().c_str(),
                    run.previous_release->c_str(), release.release_tags.front().c_str(),
                    repository_argument.c_str());
    else
      print_summary(context, run, "\t%s checkout -j%s:yesterday -j%s %s\n\n", context.program_name().c_str(),
                    release.vendor_tag.c_str(), release.vendor_tag.c_str(),
                    repository_argument.c_str());
  } else if (errors == 0) {
    print_summary(context, run, "\nNo conflicts created by this import\n\n");
  }
  // Never a summary that sounds like success when entries failed.
  if (errors > 0)
    print_summary(context, run, "%sThis import is incomplete: %d %s (see above)\n\n",
                  run.conflicts > 0 ? "" : "\n", errors, errors == 1 ? "failure" : "failures");
  std::fflush(stdout);
}

}  // namespace

const OptionList& import_options() { return option_table(); }

int import_command(const RunContext& run_context, int argc, char** argv) {
  ImportSettings settings;
  settings.context = run_context;
  settings.ignore = run_ignore_list(run_context);
  VendorRelease& release = settings.release;
  int first_word = option_table().parse(argc, argv, settings);
  const RunContext& context = settings.context;
  if (argc - first_word < 3) option_table().usage();
  const std::string repository_argument = argv[first_word];
  release.vendor_tag = argv[first_word + 1];
  release.release_tags.assign(argv + first_word + 2, argv + argc);

  check_new_tag_name(release.vendor_tag).or_exit();
  for (const std::string& tag : release.release_tags) check_new_tag_name(tag).or_exit();

  size_t root_length = 0;
  std::string repository = import_repository(context, repository_argument, root_length);

  check_vendor_branch(release.vendor_branch);
  release.vendor_root = release.vendor_branch.substr(0, release.vendor_branch.rfind('.'));

  if (settings.use_editor)
    LogMessageEditor().edit(context, std::nullopt, release.message, repository, {});
  if (release.message.empty() || release.message.back() != '\n') release.message += '\n';

  ImportRun run{.settings = settings,
                .ignore = settings.ignore,
                .repository = repository,
                .root_length = root_length};

  // Everything import makes in the repository is for the whole group.
  mode_t old_mask = ::umask(002);
  create_path(context, run.repository);
  if (char* real = ::realpath(run.repository.c_str(), nullptr)) {
    run.real_top = real;
    std::free(real);
  }

  const std::string log_path = make_temp_file("hob");
  start_import_log(run, log_path);

  int errors = import_directory(context, run);
  print_import_summary(context, run, errors, repository_argument);

  const ChangeList changes = {{"- Imported sources", ChangeKind::DIRECTORY_NOTE}};
  errors += run_log_filters(context, run.repository, release.message, release.vendor_branch, run.log,
                            changes);

  std::fclose(run.log);
  run.log = nullptr;
  remove_temp_file(log_path);
  ::umask(old_mask);
  return errors;
}
