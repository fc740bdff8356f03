#include "commands/add.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/identity.h"
#include "base/option_table.h"
#include "base/paths.h"
#include "base/prompt.h"
#include "base/report.h"
#include "commands/update_walk.h"
#include "repo/ignore_list.h"
#include "repo/rcs_archive.h"
#include "repo/revision_lookup.h"
#include "steps/log_message.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/file_versions.h"

namespace {

// Creates `path` (truncating it) with `text` in it; every failure is fatal.
void write_add_file(const RunContext& context, const std::string& path, std::string_view text) {
  require_admin_kind(dir_name(path), FileKind::kDirectory).or_exit();
  make_shared_directory(context, dir_name(path));
  FILE* stream = open_or_die(path, "w+");
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size())
    report_problem(1, errno, "cannot write to %s", path.c_str());
  if (std::fclose(stream) != 0) report_problem(1, errno, "cannot close %s", path.c_str());
}

// Names whose archive could not be created or whose Entries line could not
// be read back: the reason, or nothing when the name is fine. Directory
// names may end in '_': only archives of that name clash with RCS's own
// transient files.
// co writes a working file under its name with six more characters first, so
// a longer name can be checked in but never checked out again (measured with
// GNU RCS 5.10 on a file system allowing 255-byte names).
constexpr size_t kLongestName = 249;

const char* unusable_name_reason(const std::string& name) {
  if (name.find('/') != std::string::npos) return "cannot add files with '/' in their name";
  // HOB and HOB.adm directories are refused by the directory check, which
  // says so in its own words.
  if (is_reserved_name(name) &&
      !((name == ADM_DIR || name == ADM_OLD_DIR) && is_directory(name)))
    return kReservedNameReason;
  if (name.size() > kLongestName && !is_directory(name))
    return "cannot add files whose name is longer than 249 bytes";
  if (name.find_first_of("\r\n") != std::string::npos)
    return "cannot add files with a carriage return or line feed in their name";
  if (name.ends_with('_') && !is_directory(name))
    return "cannot add files whose name ends in '_'";
  return nullptr;
}

// Brings back `file`, scheduled for removal as revision `revision`, by
// registering it again and checking it out. 0 or 1.
int resurrect_file(const RunContext& context, const IgnoreList& ignore, const std::string& file,
                   const std::string& revision,
                   const FileVersions& versions, EntriesList& entries) {
  Register(context, entries, file, revision, "Resurrected " + file, versions.keyword_options,
           versions.sticky_tag, versions.sticky_date);
  // A plain update of the one file, without update's warning for a lost
  // working file: bringing it back is the point.
  UpdateSettings settings;
  settings.ignore = ignore;
  settings.record_updates = true;
  settings.files = {file};
  int result = update_tree(context, settings);
  // The update rewrote Entries behind our list; a later Register must not
  // write the stale lines back.
  entries = read_entries(context, false).or_exit();
  if (result != 0) {
    report_problem(0, 0, "could not resurrect %s", file.c_str());
    return 1;
  }
  report_problem(0, 0, "%s, version %s, resurrected", file.c_str(), revision.c_str());
  return 0;
}

// What one add run was asked and has done.
struct AddRun {
  std::optional<std::string> keyword_option;  // -k
  std::string message;                         // -m
  int scheduled = 0;                           // files scheduled (not under -q)
  IgnoreList ignore;  // for the update that brings a resurrected file back
};

// The root as a comparable path: absolute (read against the starting
// directory) and without "." or ".." steps.
std::string comparable_root(const RunContext& context, const std::string& root) {
  std::string absolute = is_absolute_path(root) ? root : join_path(context.start_directory, root);
  std::string normal = std::filesystem::path(absolute).lexically_normal().string();
  strip_trailing_separators(normal);
  return normal;
}

// For "DIR/FILE": DIR, when it is a working directory of this command's
// repository below the current directory, reached without a symbolic link
// and without "..". Otherwise nothing: the name is taken as a whole (and
// refused for its '/').
std::optional<std::string> working_subdirectory_of(const RunContext& context, const std::string& name) {
  auto sep = last_separator(name);
  if (sep == std::string::npos || sep == 0 || sep + 1 == name.size()) return std::nullopt;
  std::string dir = name.substr(0, sep);
  std::string walked;
  for (size_t at = 0; at <= dir.size();) {
    size_t end = dir.find('/', at);
    if (end == std::string::npos) end = dir.size();
    std::string step = dir.substr(at, end - at);
    if (step == "..") return std::nullopt;
    walked = walked.empty() ? step : walked + "/" + step;
    if (!step.empty() && step != ".") {
      struct stat st {};
      if (::lstat(walked.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    }
    at = end + 1;
  }
  if (!is_working_directory(dir)) return std::nullopt;
  std::optional<std::string> root = recorded_root(dir).or_exit();
  if (!root || context.root.empty() ||
      comparable_root(context, *root) != comparable_root(context, context.root))
    return std::nullopt;
  return dir;
}

// One name of the command line, in the current directory (whose repository
// directory and Entries are given); `shown` is how messages name it. The
// error count.
int add_one(const RunContext& context, AddRun& run, const std::string& repository, EntriesList& entries,
            const std::string& name, const std::string& shown) {
  if (const char* reason = unusable_name_reason(name)) {
    report_problem(0, 0, "%s; %s not added", reason, shown.c_str());
    return 1;
  }
  // Whatever add or a later checkout wrote would go through a link to a
  // file that may lie anywhere, even outside the working tree; a FIFO,
  // device or socket has no text to add (and reading a FIFO waits).
  if (FileKind kind = file_kind(name); kind == FileKind::kSymlink ||
                                       kind == FileKind::kFifo ||
                                       kind == FileKind::kDevice ||
                                       kind == FileKind::kSocket) {
    report_problem(0, 0, "%s is %s; not added", shown.c_str(), file_kind_text(kind));
    return 1;
  }
  // No file can have these names; the directory check gives the message.
  if (name == "." || name == "..") return add_subdirectory(context, repository, name);

  int errors = 0;
  VersionRequest request;
  request.options = run.keyword_option;
  FileVersions v = make_file_versions(context, repository, request, name, &entries, nullptr);
  if (!v.working_revision) {
    if (v.archive_revision) {
      report_problem(0, 0, "%s added independently by second party", shown.c_str());
      ++errors;
    } else if (!v.working_time) {
      report_problem(0, 0, "nothing known about %s", shown.c_str());
      ++errors;
    } else if (!is_directory(name)) {
      std::string in_repository = join_path(repository, name);
      if (is_directory(in_repository)) {
        report_problem(0, 0, "cannot add file `%s' since the directory", name.c_str());
        report_problem(0, 0, "`%s' already exists in the repository", in_repository.c_str());
        report_problem(1, 0, "illegal filename overlap");
      }
      // Keyword expansion would change a binary file on every checkout.
      bool binary = !run.keyword_option && has_nul_byte(name);
      std::string options = binary ? "-kb" : v.keyword_options;
      if (add_file_entry(context, repository, name, options, run.message, entries) != 0) {
        ++errors;
      } else {
        if (binary && !context.really_quiet())
          report_problem(0, 0, "%s looks binary; adding it with -kb", shown.c_str());
        if (!context.quiet) {
          ++run.scheduled;
          report_problem(0, 0, "scheduling file `%s' for addition", shown.c_str());
        }
      }
    }
  } else if (*v.working_revision == "0") {
    report_problem(0, 0, "%s has already been entered", shown.c_str());
    ++errors;
  } else if (v.working_revision->starts_with('-')) {
    if (v.working_time) {
      report_problem(0, 0, "%s should be removed and is still there (or is back again)",
                     shown.c_str());
      ++errors;
    } else if (!v.archive_revision) {
      report_problem(0, 0, "cannot resurrect %s; RCS file removed by second party",
                     shown.c_str());
      ++errors;
    } else {
      errors += resurrect_file(context, run.ignore, name, v.working_revision->substr(1), v, entries);
    }
  } else {
    report_problem(0, 0, "%s already exists, with version number %s", shown.c_str(),
                   v.working_revision->c_str());
    ++errors;
  }

  if (errors == 0 && is_directory(name))
    errors += add_subdirectory(context, repository, name);
  return errors;
}

// Adds `file` in the working directory `dir`, as add does there.
int add_in_subdirectory(const RunContext& context, AddRun& run, const std::string& dir, const std::string& file,
                        const std::string& shown) {
  std::optional<std::string> home = current_dir();
  if (!home) report_problem(1, errno, "cannot get working directory: %s", "");
  if (::chdir(dir.c_str()) != 0) {
    report_problem(0, errno, "cannot chdir to %s", dir.c_str());
    return 1;
  }
  std::string repository = repository_of_directory(context, "", dir).or_exit();
  EntriesList entries = read_entries(context, false).or_exit();
  int errors = add_one(context, run, repository, entries, file, shown);
  if (::chdir(home->c_str()) != 0) report_problem(1, errno, "cannot chdir to %s", home->c_str());
  return errors;
}

const OptionTable<AddRun>& option_table() {
  static const OptionTable<AddRun> table = {
      "Usage: %s %s [-k rcs-kflag] [-m message] files...\n",
      {'k', "\t-k\tUse \"rcs-kflag\" to add the file with the specified kflag.\n",
       [](AddRun& run, const char* kflag) {
         run.keyword_option = check_keyword_option(kflag).or_exit();
       }},
      {'m', "\t-m\tUse \"message\" for the creation log.\n",
       [](AddRun& run, const char* message) {
         run.message = message;
         if (run.message.size() >= kMaxLogMessage) {
           report_problem(0, 0, "warning: message too long; truncated!");
           run.message.resize(kMaxLogMessage - 1);
         }
       }},
  };
  return table;
}

}  // namespace

const OptionList& add_options() { return option_table(); }

int add_file_entry(const RunContext& context, const std::string& repository, const std::string& file,
                   const std::string& keyword_option, const std::string& message,
                   EntriesList& entries) {
  // A file added in a directory that follows a branch (or a date) follows
  // it too, so that its first commit goes where the directory's files go.
  std::optional<std::string> tag, date;
  if (entries.dir_info && !entries.dir_info->ignore_sticky) {
    tag = entries.dir_info->sticky_tag;
    date = entries.dir_info->sticky_date;
  }
  // A file removed earlier comes back on the trunk: its commit continues the
  // old archive's history there. A branch has no place for that history.
  if ((tag || date) && is_readable(archive_attic_path(repository, file))) {
    report_problem(0, 0, "there is an old file %s already in %s/%s", file.c_str(),
                   repository.c_str(), "Attic");
    return 1;
  }
  if (!context.noexec) {
    write_add_file(context, add_options_file(file), "");
    write_add_file(context, add_description_file(file), message);
    Register(context, entries, file, "0", "Initial " + file, keyword_option, tag, date);
  }
  return 0;
}

int add_subdirectory(const RunContext& context, const std::string& repository, const std::string& directory) {
  // "." and ".." would put the current or the parent directory under the
  // wrong repository directory.
  if (first_separator(directory) != std::string::npos || directory == "." ||
      directory == "..") {
    report_problem(0, 0, "directory %s not added; must be a direct sub-directory",
                   directory.c_str());
    return 1;
  }
  if (directory == ADM_DIR || directory == ADM_OLD_DIR) {
    report_problem(0, 0, "cannot add a `%s' or a `%s' directory", ADM_DIR, ADM_OLD_DIR);
    return 1;
  }

  StickyTag sticky = load_sticky_tag().or_exit();
  std::optional<std::string> home = current_dir();
  if (!home) {
    report_problem(0, 0, "cannot get working directory: %s", std::strerror(errno));
    return 1;
  }
  if (::chdir(directory.c_str()) != 0) {
    report_problem(0, errno, "cannot chdir to %s", directory.c_str());
    return 1;
  }

  int result = 0;
  if (path_exists(ADM_DIR) || path_exists(ADM_OLD_DIR)) {
    report_problem(0, 0, "%s/%s (or %s/%s) already exists", directory.c_str(), ADM_DIR,
                   directory.c_str(), ADM_OLD_DIR);
  } else {
    const std::string new_repository = join_path(repository, directory);
    if (path_exists(new_repository) && !is_directory(new_repository)) {
      report_problem(0, 0, "%s is not a directory; %s not added", new_repository.c_str(),
                     directory.c_str());
      result = 1;
    } else {
      std::string report = "Directory " + new_repository + " added to the repository\n";
      if (sticky.tag) report += "--> Using per-directory sticky tag `" + *sticky.tag + "'\n";
      if (sticky.date) report += "--> Using per-directory sticky date `" + *sticky.date + "'\n";

      bool make_admin = true;
      if (!is_directory(new_repository)) {
        std::printf("Add directory %s to the repository (y/n) [n] ? ", new_repository.c_str());
        std::fflush(stdout);
        std::clearerr(stdin);
        if (!ask_yes_no()) {
          report_problem(0, 0, "directory %s not added", new_repository.c_str());
          make_admin = false;
        } else if (make_shared_directory(context, new_repository) != 0) {
          report_problem(0, errno, "cannot mkdir %s", new_repository.c_str());
          make_admin = false;
          result = 1;
        } else {
          // The archives of the directory's files go here; made now so that it
          // is group-writable like its parent, whoever commits first.
          if (short_names) {
            std::string archives = join_path(new_repository, "RCS");
            if (make_shared_directory(context, archives) != 0)
              report_problem(0, errno, "cannot mkdir %s", archives.c_str());
          }
          ChangeList changes{{"- New directory", ChangeKind::DIRECTORY_NOTE}};
          result += run_log_filters(context, new_repository, report, std::nullopt, nullptr, changes);
        }
      }
      if (make_admin) {
        make_admin_directory(context, "", new_repository, sticky.tag, sticky.date).or_exit();
        std::fputs(report.c_str(), stdout);
        std::fflush(stdout);
      }
    }
  }

  if (::chdir(home->c_str()) != 0) report_problem(1, errno, "cannot chdir to %s", home->c_str());
  return result;
}

int add_command(const RunContext& context, int argc, char** argv) {
  if (argc == 1) option_table().usage();

  AddRun run;
  // Resurrecting a file runs update, which wants the ignore list; read once.
  run.ignore = run_ignore_list(context);
  int first_file = option_table().parse(argc, argv, run);
  if (first_file >= argc) option_table().usage();

  std::optional<std::string> repository;
  EntriesList entries;
  int errors = 0;
  for (int i = first_file; i < argc; ++i) {
    const std::string name = argv[i];
    if (std::optional<std::string> dir = working_subdirectory_of(context, name)) {
      errors += add_in_subdirectory(context, run, *dir, name.substr(dir->size() + 1), name);
      continue;
    }
    if (!repository) {
      repository = repository_of_directory(context, "", "").or_exit();
      entries = read_entries(context, false).or_exit();
    }
    errors += add_one(context, run, *repository, entries, name, name);
  }

  int scheduled = run.scheduled;
  if (scheduled > 0)
    report_problem(0, 0, "use 'hob commit' to add %s permanently",
                   scheduled == 1 ? "this file" : "these files");
  return errors;
}
