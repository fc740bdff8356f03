#include "workdir/admin_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "workdir/admin_names.h"
#include "workdir/entries_file.h"

namespace {

// Every problem with a working directory first says which one it is.
Problem in_directory(const std::string& shown, Problem problem) {
  problem.notes.insert(problem.notes.begin(), format_text("in directory %s:", shown.c_str()));
  return problem;
}

// The administrative files, each of which must be a regular file if it is
// there at all, and the directories.
constexpr const char* kAdminFiles[] = {
    ADM_ENTRIES, ADM_ENTRIES_BACKUP, ADM_ENTRIES_STATIC, ADM_REPOSITORY, ADM_TAG,
    ADM_JOURNAL, ADM_ROOT,           ADM_CHECKIN_PROG,   ADM_UPDATE_PROG,
};

Status write_admin_line(const std::string& path, const std::string& line) {
  FILE* stream = open_or_die(path, "w+");
  if (std::fprintf(stream, "%s\n", line.c_str()) < 0) {
    Problem problem = make_problem(errno, "write to %s failed", path.c_str());
    std::fclose(stream);
    return unexpected(std::move(problem));
  }
  if (std::fclose(stream) != 0)
    return unexpected(make_problem(errno, "cannot close %s", path.c_str()));
  return {};
}

// `admin_name` ("HOB/Entries" ...) inside the staging directory `stage`.
std::string staged(const std::string& stage, const char* admin_name) {
  std::string_view name = admin_name;
  name.remove_prefix(std::string_view(ADM_DIR).size() + 1);
  return join_path(stage, std::string(name));
}

// Clears a staging directory that a command killed while it made HOB left
// behind. Only the administrative files are ever taken away: anything else in
// there stops the command.
Status clear_stage(const std::string& stage) {
  FileKind kind = file_kind(stage);
  if (kind == FileKind::kMissing) return {};
  // Emptied by name: through a link, the names would be taken from the
  // directory it points at.
  if (Status checked = require_admin_kind(stage, FileKind::kDirectory); !checked) return checked;
  for (const char* name : {ADM_ENTRIES, ADM_REPOSITORY, ADM_ROOT, ADM_TAG})
    ::unlink(staged(stage, name).c_str());
  if (::rmdir(stage.c_str()) != 0)
    return unexpected(make_problem(errno, "cannot remove %s, left by an interrupted checkout",
                                   stage.c_str()));
  return {};
}

}  // namespace

Status make_admin_directory(const RunContext& run, std::string_view directory, const std::string& repository,
                            const std::optional<std::string>& tag,
                            const std::optional<std::string>& date) {
  if (run.noexec) return {};
  if (!is_directory(repository))
    return unexpected(make_problem(0, "there is no repository %s", repository.c_str()));
  std::string admin = admin_path(directory, ADM_DIR);
  std::string old_admin = admin_path(directory, ADM_OLD_DIR);
  // A link counts as being there, even one that points nowhere.
  if (file_kind(admin) != FileKind::kMissing || file_kind(old_admin) != FileKind::kMissing)
    return unexpected(Problem{"there is a version here already"});

  // Filled under another name and renamed into place whole: a command killed
  // meanwhile leaves no HOB without its files (every later command would stop
  // at it), only the staging directory, which the next attempt clears.
  std::string stage = admin_path(directory, ADM_DIR_STAGE);
  if (Status cleared = clear_stage(stage); !cleared) return cleared;
  if (::mkdir(stage.c_str(), 0777) != 0)
    return unexpected(make_problem(errno, "cannot make directory %s", stage.c_str()));

  std::string cleaned = repository;
  normalize_path(cleaned);
  if (Status written = write_admin_line(staged(stage, ADM_REPOSITORY), cleaned); !written)
    return written;
  if (!run.root.empty()) {
    if (Status written = write_admin_line(staged(stage, ADM_ROOT), run.root); !written)
      return written;
  }
  std::string entries = staged(stage, ADM_ENTRIES);
  FILE* stream = open_or_die(entries, "w+");
  if (std::fclose(stream) != 0)
    return unexpected(make_problem(errno, "cannot close %s", entries.c_str()));
  if (tag || date) {
    Status written = write_admin_line(staged(stage, ADM_TAG), sticky_tag_line(tag, date));
    if (!written) return written;
  }

  if (::rename(stage.c_str(), admin.c_str()) != 0)
    return unexpected(
        make_problem(errno, "cannot rename %s to %s", stage.c_str(), admin.c_str()));
  return {};
}

Status require_admin_kind(const std::string& path, FileKind wanted) {
  FileKind kind = file_kind(path);
  if (kind == FileKind::kMissing || kind == wanted) return {};
  if (kind == FileKind::kUnknown)
    return unexpected(make_problem(errno, "cannot examine %s", path.c_str()));
  return unexpected(make_problem(0, "%s is %s, not %s; I give up", path.c_str(),
                                 file_kind_text(kind),
                                 wanted == FileKind::kDirectory ? "a directory"
                                                                : "a regular file"));
}

Status check_admin_files(std::string_view directory, std::string_view display_name) {
  std::string shown = display_name.empty() ? "." : std::string(display_name);
  std::optional<Problem> found;
  auto check = [&](const std::string& path, FileKind wanted) {
    if (found) return;
    if (Status checked = require_admin_kind(path, wanted); !checked)
      found = in_directory(shown, std::move(checked.error()));
  };
  // HOB, HOB.adm and Merge.Bak lie beside the user's files and may share a
  // name with one (which add then refuses by name, and which is no working
  // directory): only a link or a special file is refused here. A merge
  // checks Merge.Bak again before it writes a backup.
  for (const char* name : {ADM_DIR, ADM_OLD_DIR, ADM_MERGE_BACKUP_DIR}) {
    std::string path = admin_path(directory, name);
    if (file_kind(path) != FileKind::kRegular) check(path, FileKind::kDirectory);
  }
  std::string admin = admin_path(directory, ADM_DIR);
  if (file_kind(admin) == FileKind::kDirectory) {
    for (const char* name : kAdminFiles) check(admin_path(directory, name), FileKind::kRegular);
    check(admin_path(directory, ADM_ADD_OPTIONS_DIR), FileKind::kDirectory);
    check(admin_path(directory, ADM_ADD_DESCRIPTION_DIR), FileKind::kDirectory);
    // The backups HOB/,,FILE that co and ci work around.
    if (auto names = sorted_directory_names(admin)) {
      for (const std::string& name : *names)
        if (name.starts_with(",,")) check(join_path(admin, name), FileKind::kRegular);
    }
  }
  if (found) return unexpected(std::move(*found));
  return {};
}

Problem no_working_directory(const RunContext& run, std::string_view display_name) {
  return in_directory(display_name.empty() ? "." : std::string(display_name),
                      make_problem(0, "there is no version here; do '%s checkout' first",
                                   run.program_name().c_str()));
}

Expected<std::string> repository_of_directory(const RunContext& run, std::string_view directory,
                                              std::string_view display_name) {
  std::string shown = display_name.empty() ? "." : std::string(display_name);
  auto failed = [&](Problem problem) {
    return unexpected(in_directory(shown, std::move(problem)));
  };
  if (Status checked = check_admin_files(directory, shown); !checked)
    return unexpected(std::move(checked.error()));
  std::string admin = admin_path(directory, ADM_DIR);
  std::string old_admin = admin_path(directory, ADM_OLD_DIR);
  bool has_admin = is_directory(admin);
  bool has_old_admin = is_directory(old_admin);
  if (has_admin && has_old_admin)
    return failed(make_problem(0, "error: both `%s' and `%s' exist; I give up", ADM_DIR,
                               ADM_OLD_DIR));
  if (!has_admin && !has_old_admin) return unexpected(no_working_directory(run, shown));
  std::string entries = admin_path(directory, ADM_ENTRIES);
  if (!has_admin) {
    // A format migration, not a change the user asked for: done even under -n.
    if (run.trace) std::fprintf(stderr, "-> rename(%s,%s)\n", old_admin.c_str(), admin.c_str());
    if (std::rename(old_admin.c_str(), admin.c_str()) != 0)
      return failed(make_problem(errno, "cannot rename `%s' to `%s'; I give up", ADM_OLD_DIR,
                                 ADM_DIR));
    // A missing Entries file is reported just below.
    if (Status checked = check_admin_files(directory, shown); !checked)
      return unexpected(std::move(checked.error()));
    if (is_readable(entries)) {
      if (Status upgraded = upgrade_old_entries(run, directory); !upgraded)
        return unexpected(std::move(upgraded.error()));
    }
  }

  std::string repository_file = admin_path(directory, ADM_REPOSITORY);
  if (!is_readable(entries) || !is_readable(repository_file))
    return failed(Problem{"*PANIC* administration files missing"});

  std::optional<std::string> text = read_file(repository_file);
  // An empty file has no system error.
  if (!text || text->empty())
    return failed(make_problem(text ? 0 : errno, "cannot read %s", repository_file.c_str()));
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // An empty line would make the root itself this directory's repository
  // directory, where none of its files has an archive: every file would look
  // gone from the repository.
  if (line.empty())
    return failed(make_problem(0, "cannot read %s: it names no repository directory",
                               repository_file.c_str()));

  if (line == ".." || line.starts_with("../"))
    return failed({"illegal source repository", 0,
                   {"`..'-relative repositories are not supported."}});
  std::string repository = line;
  if (!is_absolute_path(line) && run.root.empty())
    return failed({"illegal repository setting", 0,
                   {"must set the HOBROOT environment variable\n",
                    format_text("or specify the '-d' option to %s.", run.program_name().c_str())}});
  if (!run.root.empty()) {
    // Whatever the line says, commands here read and write only inside the
    // root: a working directory may come from someone else.
    std::optional<std::string> inside = path_inside(run.root, line);
    if (!inside)
      return failed({"illegal source repository", 0,
                     {format_text("repository `%s' lies outside the repository root %s",
                                  line.c_str(), run.root.c_str())}});
    if (auto reserved = reserved_component(*inside))
      return failed({"illegal source repository", 0,
                     {format_text("repository `%s': `%s': %s", line.c_str(), reserved->c_str(),
                                  kReservedNameReason)}});
    repository = inside->empty() ? run.root : join_path(run.root, *inside);
  }
  if (!is_directory(repository))
    return failed(make_problem(0, "there is no repository %s", repository.c_str()));
  normalize_path(repository);
  return repository;
}

Expected<std::optional<std::string>> recorded_root(std::string_view directory) {
  std::string path = admin_path(directory, ADM_ROOT);
  std::optional<std::string> line = read_first_line(path);
  if (!line) {
    // No HOB, or one without the file: nothing recorded.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return unexpected(make_problem(errno, "cannot read %s", path.c_str()));
  }
  if (line->empty()) return std::optional<std::string>();
  return line;
}

Status check_recorded_root(const RunContext& run, std::string_view display_name) {
  Expected<std::optional<std::string>> recorded = recorded_root("");
  if (!recorded) return unexpected(std::move(recorded.error()));
  if (!*recorded || run.root.empty()) return {};
  std::string own = **recorded;
  normalize_path(own);
  if (own == run.root) return {};
  return unexpected(in_directory(
      std::string(display_name),
      make_problem(0, "this directory's root %s (%s) is not %s, the root of this command",
                   own.c_str(), ADM_ROOT, run.root.c_str())));
}

