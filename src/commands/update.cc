#include "commands/update.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/file_util.h"
#include "base/globals.h"
#include "base/identity.h"
#include "base/option_parser.h"
#include "base/paths.h"
#include "base/remove_tree.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/signals.h"
#include "base/usage.h"
#include "repo/history_log.h"
#include "repo/ignore_list.h"
#include "repo/rcs_programs.h"
#include "repo/revision_lookup.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/classify.h"

namespace {

// The settings of the walk in progress, read by the callbacks. One walk at a
// time; the next update_tree replaces them.
struct UpdateState {
  UpdateSettings settings;
  JoinRevisions join;
  // Names the file callback visited in the current directory; present only
  // between entering a directory and the end of its files.
  std::optional<std::set<std::string>> seen_files;
  // The directory each entered directory was entered from, innermost last:
  // pruning goes back there by path, not by "..".
  std::vector<std::string> parents;
};

UpdateState state;

// A working file moved aside while co writes the new one. Should a signal end
// the program meanwhile, the handler puts it back; rename is safe there.
struct PendingRestore {
  std::string backup;
  std::string file;
  volatile std::sig_atomic_t armed = 0;
};
PendingRestore pending_restore;

void restore_on_signal(int) {
  if (pending_restore.armed) {
    ::rename(pending_restore.backup.c_str(), pending_restore.file.c_str());
    pending_restore.armed = 0;
  }
}

void arm_restore(const std::string& backup, const std::string& file) {
  static bool registered = false;
  if (!registered) {
    register_for_termination(restore_on_signal);
    registered = true;
  }
  pending_restore.backup = backup;
  pending_restore.file = file;
  pending_restore.armed = 1;
}

void disarm_restore() { pending_restore.armed = 0; }

std::string shown_path(const std::string& update_dir, const std::string& file) {
  return update_dir.empty() ? file : join_path(update_dir, file);
}

int print_status_letter(const std::string& file, char letter, const std::string& update_dir) {
  if (!opt_really_quiet) std::printf("%c %s\n", letter, shown_path(update_dir, file).c_str());
  return 0;
}

VersionRequest version_request() {
  const UpdateSettings& s = state.settings;
  VersionRequest request;
  request.options = s.keyword_option;
  request.binary_keeps_mode = s.binary_keeps_mode;
  request.tag = s.tag;
  request.date = s.date;
  request.force = s.tag_must_match;
  return request;
}

void print_checkout_header(const std::string& file, const FileVersions& versions,
                           const std::string& update_dir) {
  std::fflush(stdout);
  std::fprintf(stderr, "===================================================================\n");
  std::fprintf(stderr, "Checking out %s\n", shown_path(update_dir, file).c_str());
  std::fprintf(stderr, "RCS:  %s\n", versions.archive->path.c_str());
  std::fprintf(stderr, "VERS: %s\n", versions.archive_revision->c_str());
  std::fprintf(stderr, "***************\n");
  std::fflush(stderr);
}

// Writes the repository revision of `file` into the working file (or to
// standard output with -p) and registers it. 0, or co's failing status; the
// working file as it was is kept aside in HOB/,,FILE and put back on failure.
// `kept_copy`: the local copy of a binary file that needed a merge has been
// moved there; the checkout is then reported and recorded as a conflict.
int checkout_working_file(const std::string& file, const std::string& repository,
                          EntriesList& entries, const ArchiveList* archives,
                          FileVersions& versions, const std::string& update_dir,
                          const std::string* kept_copy = nullptr) {
  const UpdateSettings& s = state.settings;
  if (!versions.archive || !versions.archive_revision) {
    // Only a file scheduled for removal whose archive has gone gets here.
    if (s.pipe_out) return 0;
    report_problem(0, 0, "could not check out %s", file.c_str());
    return 1;
  }

  std::string backup = working_file_backup(file);
  bool backed_up = false;
  if (!s.pipe_out) {
    if (path_exists(file) || is_symlink(file)) {
      move_file(file, backup);
      backed_up = !opt_noexec;
    } else {
      remove_file(backup);
    }
  }

  rcs_start(RcsProgram::CO);
  cmd_arg("-q");
  cmd_fmt_arg("-r%s", versions.archive_revision->c_str());
  if (!versions.keyword_options.empty()) cmd_arg(versions.keyword_options);
  if (s.pipe_out) {
    cmd_arg("-p");
    if (!opt_quiet) print_checkout_header(file, versions, update_dir);
  }
  cmd_arg(rcs_archive_argument(*versions.archive));
  if (!s.pipe_out) cmd_arg(file);
  if (backed_up) arm_restore(backup, file);
  int status = cmd_run(nullptr, nullptr, nullptr, s.pipe_out ? RUN_EVEN_IF_NOEXEC : 0);
  int run_error = errno;

  if (status != 0) {
    if (!s.pipe_out && path_exists(backup)) move_file(backup, file);
    disarm_restore();
    if (status == -1) report_problem(1, run_error, "could not check out %s", file.c_str());
    report_problem(0, 0, "could not check out %s", file.c_str());
    if (!s.pipe_out) remove_file(backup);
    return status;
  }
  disarm_restore();

  if (!s.pipe_out) {
    if (opt_writable)
      set_writable(file, true);
    else if (is_writable(file))
      set_writable(file, false);

    bool set_time = !versions.working_revision ||
                    (versions.recorded_time && versions.recorded_time->starts_with("Initial"));
    FileVersions fresh =
        make_file_versions(repository, version_request(), file, set_time, &entries, archives);
    // An emulation option of old RCS versions, not a keyword mode to keep.
    if (fresh.keyword_options == "-V4") fresh.keyword_options.clear();
    std::string revision = fresh.archive_revision.value_or("");
    std::string stamp = fresh.working_time.value_or("");
    if (kept_copy) stamp = conflict_time_stamp(stamp);
    Register(entries, file, revision, stamp, fresh.keyword_options, fresh.sticky_tag,
             fresh.sticky_date);
    if (state.join.any()) {
      // The join that follows starts from the revision just checked out.
      versions.working_revision = fresh.archive_revision;
      versions.archive_revision = fresh.archive_revision;
    }
    std::string shown = shown_path(update_dir, file);
    if (kept_copy) {
      if (!opt_noexec)
        report_problem(0, 0, "binary file %s cannot be merged; your copy is saved as %s",
                       shown.c_str(), kept_copy->c_str());
      history_append('C', update_dir, revision, file, repository);
    } else if (cmd_name == "update") {
      history_append('U', update_dir, revision, file, repository);
    }
    if (!opt_really_quiet) std::printf("%c %s\n", kept_copy ? 'C' : 'U', shown.c_str());
    remove_file(backup);
  }
  return 0;
}

// The file left the repository and holds nothing of its own: forget it.
int drop_vanished_file(const std::string& file, const std::string& repository,
                       EntriesList& entries, const std::string& update_dir) {
  history_append('W', update_dir, "", file, repository);
  Scratch_Entry(entries, file);
  remove_file(file);
  return 0;
}

// A binary file changed here and in the repository is never merged: the
// local copy goes where a merge keeps its backup, and the repository
// revision takes its place, in conflict until the user has chosen.
int keep_binary_and_check_out(const std::string& file, const std::string& repository,
                              EntriesList& entries, const ArchiveList* archives,
                              FileVersions& versions, const std::string& update_dir) {
  std::string kept = merge_backup_name(file, versions.working_revision.value_or(""));
  remove_file(kept);
  move_file(file, kept);
  int result =
      checkout_working_file(file, repository, entries, archives, versions, update_dir, &kept);
  if (result != 0) move_file(kept, file);
  return result;
}

// HOB/P/FILE and HOB/T/FILE (empty) and the Entries line "0": what the next
// commit needs to add the file.
void schedule_addition(const std::string& file, const FileVersions& versions,
                       EntriesList& entries) {
  for (const std::string& path : {add_options_file(file), add_description_file(file)}) {
    make_shared_directory(dir_name(path));
    if (!opt_noexec && !write_file_atomically(path, ""))
      report_problem(1, errno, "cannot write %s", path.c_str());
  }
  std::string options = versions.keyword_options == "-V4" ? "" : versions.keyword_options;
  Register(entries, file, "0", "Initial " + file, options, versions.sticky_tag,
           versions.sticky_date);
}

struct JoinedFile {
  std::optional<int> result;  // none: the ordinary update takes the file
  bool visited = true;        // false: the walk saw the file for the join alone, in vain
};

// A file that the joined revision has and the working directory lacks: its
// joined revision is written into the working directory and scheduled for
// addition ("A"). Files with an entry, or with a revision of their own for
// this update, are left to the ordinary update.
JoinedFile join_new_file(const std::string& file, const std::string& repository,
                         EntriesList& entries, const ArchiveList* archives,
                         const std::string& update_dir) {
  const UpdateSettings& s = state.settings;
  if (entries.lookup(file) || !archives) return {};
  const auto* node = archives->lookup(file);
  if (!node || !node->data) return {};
  const RcsArchive& archive = *node->data;
  // The walk looks into the Attic for the join alone: a file there that the
  // join does not bring in is none of this update's business.
  bool only_for_join = archive.in_attic() && !(s.selection & SELECT_ATTIC);

  FileVersions versions = make_file_versions(repository, version_request(), file, false,
                                             &entries, archives);
  if (versions.archive_revision) return {};
  std::optional<std::string> joined = joined_revision(archive, state.join);
  // Unchanged by what is joined (a file removed here that the branch did not
  // touch): nothing to bring back.
  if (joined && joined == join_base_revision(file, archive, archives, state.join))
    joined.reset();
  bool in_the_way = path_exists(file) || is_symlink(file);
  if (!joined || in_the_way || s.pipe_out) {
    if (!only_for_join) return {};
    if (!joined || s.pipe_out) return {0, false};
    report_problem(0, 0, "move away %s; it is in the way", shown_path(update_dir, file).c_str());
    return {1};
  }
  if (versions.sticky_tag || versions.sticky_date) {
    // A commit can continue an existing archive only on the trunk.
    const std::string& name = state.join.revision2 ? *state.join.revision2 : *state.join.revision1;
    report_problem(0, 0,
                   "%s is in %s but cannot be added on a sticky tag or date; it is not brought in",
                   shown_path(update_dir, file).c_str(), name.c_str());
    return {0};
  }

  rcs_start(RcsProgram::CO);
  cmd_arg("-q");
  cmd_fmt_arg("-r%s", joined->c_str());
  if (!versions.keyword_options.empty()) cmd_arg(versions.keyword_options);
  cmd_arg(rcs_archive_argument(archive));
  cmd_arg(file);
  int status = cmd_run(nullptr, nullptr, nullptr, 0);
  if (status != 0) {
    if (status == -1) report_problem(1, errno, "could not check out %s", file.c_str());
    report_problem(0, 0, "could not check out %s", file.c_str());
    return {status};
  }
  if (opt_writable)
    set_writable(file, true);
  else if (is_writable(file))
    set_writable(file, false);
  schedule_addition(file, versions, entries);
  return {print_status_letter(file, 'A', update_dir)};
}

int update_one_file(const std::string& file, const std::string& update_dir,
                    const std::string& repository, EntriesList* entries_given,
                    const ArchiveList* archives) {
  const UpdateSettings& s = state.settings;
  EntriesList no_entries;
  EntriesList& entries = entries_given ? *entries_given : no_entries;

  if (state.join.any()) {
    // A file that only the join looks at, and leaves alone, is not visited:
    // something by its name here is still listed as unknown.
    JoinedFile joined = join_new_file(file, repository, entries, archives, update_dir);
    if (joined.result) {
      if (state.seen_files && joined.visited) state.seen_files->insert(file);
      return *joined.result;
    }
  }
  if (state.seen_files) state.seen_files->insert(file);

  // co, rcsmerge and the backups would all write through the link, into
  // whatever it points at, and replace the link itself.
  if (!s.pipe_out && is_symlink(file)) {
    report_problem(0, 0, "%s is a symbolic link; not touched",
                   shown_path(update_dir, file).c_str());
    return 1;
  }

  FileVersions versions;
  FileStatus status = determine_status(file, version_request(), s.reset_sticky, repository,
                                       entries, archives, &versions);

  auto checkout = [&] {
    return checkout_working_file(file, repository, entries, archives, versions, update_dir);
  };
  int result = 0;
  bool joinable = true;
  switch (status) {
    case FileStatus::UNKNOWN:
      break;
    case FileStatus::UNRESOLVED_CONFLICT:
      if (!in_unresolved_conflict(versions)) {
        result = 1;
      } else if (s.pipe_out) {
        result = checkout();
      } else {
        // Still as the merge left it: the conflict is told again, and
        // nothing is merged into it.
        result = print_status_letter(file, 'C', update_dir);
        joinable = false;
      }
      break;
    case FileStatus::NEEDS_MERGE:
      if (s.pipe_out)
        result = checkout();
      else if (is_binary_file(versions))
        result = keep_binary_and_check_out(file, repository, entries, archives, versions,
                                           update_dir);
      else
        result = merge_working_file(file, repository, entries, versions, update_dir,
                                    state.join.any());
      break;
    case FileStatus::LOCALLY_MODIFIED:
      result = s.pipe_out ? checkout() : print_status_letter(file, 'M', update_dir);
      break;
    case FileStatus::NEEDS_CHECKOUT:
      result = checkout();
      break;
    case FileStatus::LOCALLY_ADDED:
      if (!s.pipe_out) result = print_status_letter(file, 'A', update_dir);
      break;
    case FileStatus::LOCALLY_REMOVED:
      result = s.pipe_out ? checkout() : print_status_letter(file, 'R', update_dir);
      break;
    case FileStatus::ENTRY_INVALID:
      if (!s.pipe_out) result = drop_vanished_file(file, repository, entries, update_dir);
      break;
    case FileStatus::UP_TO_DATE:
      if (s.pipe_out) result = checkout();
      break;
    default:
      report_problem(0, 0, "unknown file status %d for file %s", static_cast<int>(status),
                     file.c_str());
      break;
  }

  if (result == 0 && joinable && state.join.any())
    result = join_into_file(file, entries, archives, versions, update_dir, state.join);
  return result;
}

// "?" lines for what nobody knows about in the current directory, in name
// order, after the directory's own ignore file.
void list_unknown_files(const std::set<std::string>& seen, const std::string& update_dir) {
  std::string prefix = update_dir == "." ? "" : update_dir;
  auto names = sorted_directory_names(".");
  if (!names) return;
  ignore_add_file(kUpdateIgnoreFile, true);
  for (const std::string& name : *names) {
    if (seen.count(name) || is_directory(name) || ignore_match(name)) continue;
    print_status_letter(name, '?', prefix);
  }
}

int update_files_done(int errors, const std::string&, const std::string& update_dir) {
  if (state.seen_files) {
    list_unknown_files(*state.seen_files, update_dir);
    state.seen_files.reset();
  }
  // Exported trees carry no administrative directories.
  if (cmd_name == "export") remove_tree(ADM_DIR, true);
  return errors;
}

DirectoryResult update_enter_directory(const std::string& dir, const std::string& repository,
                                       const std::string& update_dir) {
  const UpdateSettings& s = state.settings;
  if (!is_directory(dir)) {
    if (!s.build_directories) return VISIT_NOTHING;
    if (opt_noexec) {
      report_problem(0, 0, "New directory `%s' -- ignored", dir.c_str());
      return VISIT_NOTHING;
    }
    create_directory(dir);
    make_admin_directory(dir, repository, s.tag, s.date);
  }

  // A walk of the repository side alone (-p, a dry run into a new place) has
  // no working directory to keep or list.
  if (!s.pipe_out && (s.selection & SELECT_WORKDIR)) {
    if (s.build_directories) remove_file(admin_path(dir, ADM_ENTRIES_STATIC));
    if (s.reset_sticky || s.tag || s.date) store_sticky_tag(dir, s.tag, s.date);
    state.seen_files.emplace();
  }
  if (!opt_quiet) report_problem(0, 0, "Updating %s", update_dir.c_str());

  auto cwd = current_dir();
  if (!cwd) report_problem(1, errno, "could not get working directory: %s", "");
  state.parents.push_back(*cwd);
  return VISIT_ALL;
}

bool directory_is_empty(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) {
    report_problem(0, 0, "cannot open directory %s for empty check", directory.c_str());
    return false;
  }
  bool empty = true;
  while (const struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::strcmp(name, ADM_DIR) == 0 || std::strcmp(name, ADM_OLD_DIR) == 0)
      continue;
    empty = false;
    break;
  }
  ::closedir(dir);
  return empty;
}

// Whether the Entries of working directory `directory` still hold an addition
// ("0") or a removal ("-REV") waiting for a commit: such a directory is kept,
// however empty it looks.
bool schedules_changes(const std::string& directory) {
  for (const char* admin : {ADM_DIR, ADM_OLD_DIR}) {
    auto lines = read_lines(join_path(join_path(directory, admin), "Entries"));
    if (!lines) continue;
    for (const TextLine& line : *lines) {
      // "/NAME/REV/..."
      if (line.text.empty() || line.text[0] != '/') continue;
      auto start = line.text.find('/', 1);
      if (start == std::string::npos) continue;
      auto end = line.text.find('/', start + 1);
      std::string revision = line.text.substr(start + 1, end == std::string::npos
                                                             ? std::string::npos
                                                             : end - start - 1);
      if (revision == "0" || (!revision.empty() && revision[0] == '-')) return true;
    }
  }
  return false;
}

// The first line of HOB/Update.prg is a command line; it gets the repository
// directory as one more word.
void run_update_program(const std::string& update_dir) {
  FILE* stream = std::fopen(ADM_UPDATE_PROG, "r");
  if (!stream) return;
  std::string repository = repository_of_directory("", update_dir);
  std::string line;
  if (read_line(stream, line) && !split_words(line).empty()) {
    cmd_start("%s", line.c_str());
    cmd_arg(repository);
    std::printf("%s %s: Executing '", prog_name.c_str(), cmd_name.c_str());
    cmd_print(stdout);
    std::printf("'\n");
    cmd_run(nullptr, nullptr, nullptr, 0);
  }
  std::fclose(stream);
}

int update_leave_directory(const std::string& dir, int errors, const std::string& update_dir) {
  const UpdateSettings& s = state.settings;
  std::string parent = state.parents.back();
  state.parents.pop_back();

  if (errors == 0 && !s.pipe_out && !opt_noexec) run_update_program(update_dir);
  if (cmd_name == "export") remove_tree(ADM_DIR, true);

  if (::chdir(parent.c_str()) != 0)
    report_problem(1, errno, "could not chdir to %s", parent.c_str());
  // The directory the command started in is never pruned.
  if (s.prune && dir != "." && directory_is_empty(dir) && !schedules_changes(dir))
    remove_tree(dir, true);
  return errors;
}

[[noreturn]] void update_usage() {
  show_usage({"Usage:\n %s %s [-APQdflRpq] [-k kopt] [-r rev|-D date] [-j rev] [-I ign] "
              "[files...]\n",
              "\t-A\tReset any sticky tags/date/kopts.\n", "\t-P\tPrune empty directories.\n",
              "\t-Q\tReally quiet.\n", "\t-d\tBuild directories, like checkout does.\n",
              "\t-f\tForce a head revision match if tag/date not found.\n",
              "\t-l\tLocal directory only, no recursion.\n",
              "\t-R\tProcess directories recursively.\n",
              "\t-p\tSend updates to standard output.\n", "\t-q\tSomewhat quiet.\n",
              "\t-k kopt\tUse RCS kopt -k option on checkout.\n",
              "\t-r rev\tUpdate using specified revision/tag.\n",
              "\t-D date\tSet date to update from.\n",
              "\t-j rev\tMerge in changes made between current revision and rev.\n",
              "\t-I ign\tMore files to ignore (! to reset).\n"});
}

}  // namespace

int update_tree(const UpdateSettings& settings) {
  state.settings = settings;
  state.join = JoinRevisions{};
  if (settings.join1) state.join.add(*settings.join1);
  if (settings.join2) state.join.add(*settings.join2);
  state.seen_files.reset();
  state.parents.clear();

  WalkCallbacks callbacks;
  callbacks.file = update_one_file;
  callbacks.files_done = update_files_done;
  callbacks.enter = update_enter_directory;
  callbacks.leave = update_leave_directory;
  WalkOptions walk;
  walk.local = settings.local;
  walk.selection = settings.selection;
  // Files the joined revision has may lie in the Attic: added on a branch,
  // or removed here.
  if (state.join.any() && (walk.selection & SELECT_REPOSITORY)) walk.selection |= SELECT_ATTIC;
  walk.ignore_sticky = settings.reset_sticky;
  walk.read_lock = true;
  walk.preset_update_dir = settings.preset_update_dir;
  walk.load_archives = true;
  return recurse_tree(callbacks, settings.files, walk);
}

int update_tree(const UpdateSettings& settings, const std::vector<std::string>& files) {
  UpdateSettings with_files = settings;
  with_files.files = files;
  return update_tree(with_files);
}

void add_join_argument(std::optional<std::string>& first, std::optional<std::string>& second,
                       const char* argument) {
  if (!first)
    first = argument;
  else if (!second)
    second = argument;
  else
    report_problem(1, 0, "only two -j options can be specified");
}

int update_command(int argc, char** argv) {
  if (argc == -1) update_usage();
  ignore_setup();

  UpdateSettings settings;
  OptionParser options(argc, argv, "ApPflRQqdk:r:D:j:I:");
  for (int c; (c = options.next()) != -1;) {
    switch (c) {
      case 'A': settings.reset_sticky = true; break;
      case 'P': settings.prune = true; break;
      case 'Q': opt_really_quiet = opt_quiet = true; break;
      case 'q': opt_quiet = true; break;
      case 'd': settings.build_directories = true; break;
      case 'f': settings.tag_must_match = false; break;
      case 'l': settings.local = true; break;
      case 'R': settings.local = false; break;
      case 'p':
        settings.pipe_out = true;
        opt_noexec = true;  // nothing in the working tree may change
        break;
      case 'k': settings.keyword_option = check_keyword_option(options.argument()); break;
      case 'r': settings.tag = options.argument(); break;
      case 'D': settings.date = option_date_to_rcs(options.argument()); break;
      case 'j':
        add_join_argument(settings.join1, settings.join2, options.argument());
        break;
      case 'I': ignore_add(options.argument(), false); break;
      default: update_usage();
    }
  }
  settings.files.assign(argv + options.index(), argv + argc);

  if (settings.files.empty() && !settings.pipe_out) {
    if (settings.build_directories) remove_file(ADM_ENTRIES_STATIC);
    // Outside a working directory there is no tag file to keep; the working
    // directories below get theirs as they are entered.
    if ((settings.reset_sticky || settings.tag || settings.date) && is_working_directory("."))
      store_sticky_tag("", settings.tag, settings.date);
  }
  if (settings.tag || settings.date) settings.selection |= SELECT_ATTIC;
  return update_tree(settings);
}
