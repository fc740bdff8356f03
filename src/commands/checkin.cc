#include "commands/checkin.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "base/file_util.h"
#include "base/globals.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/temp_files.h"
#include "repo/history_log.h"
#include "repo/rcs_programs.h"
#include "repo/revision_locks.h"
#include "workdir/admin_names.h"
#include "workdir/file_versions.h"
#include "workdir/journal.h"

namespace {

bool begins_with_digit(const std::optional<std::string>& text) {
  return text && !text->empty() && std::isdigit(static_cast<unsigned char>((*text)[0]));
}

// "-rREV", or nothing when no revision was asked for.
void add_revision_option(const std::optional<std::string>& revision) {
  if (revision) cmd_fmt_arg("-r%s", revision->c_str());
}

}  // namespace

int run_showing_place(const std::string& from, const std::string& to) {
  if (opt_noexec) return cmd_run(nullptr, nullptr, nullptr, 0);
  std::string messages = make_temp_file("hob");
  int status = cmd_run(nullptr, nullptr, messages.c_str(), 0);
  int run_error = errno;
  std::string text = read_file(messages).value_or("");
  remove_temp_file(messages);
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  errno = run_error;
  return status;
}

int check_in_file(char kind, const std::string& file, const std::string& repository,
                  const std::string& archive_argument, const std::optional<std::string>& revision,
                  const std::optional<std::string>& tag, const std::string& message,
                  EntriesList& entries, const StagedArchive* staged) {
  std::printf("Checking in %s;\n", file.c_str());
  std::fflush(stdout);

  std::string backup = working_file_backup(file);
  if (!opt_noexec) duplicate_file(file, backup);
  // ci takes the working file away and co gives it back: should the command
  // die in between, the next one finishes or undoes the pair from here.
  size_t revisions_before = 0;
  if (!staged && !opt_noexec) {
    bool saved_really_quiet = opt_really_quiet;
    opt_really_quiet = true;
    if (RcsArchivePtr archive = read_archive(rcs_real_archive_path(archive_argument)))
      revisions_before = archive->versions.size();
    opt_really_quiet = saved_really_quiet;
  }
  journal_begin({JournalStep::Kind::kCheckIn, file, "", revisions_before});

  rcs_start(RcsProgram::CI);
  cmd_arg("-f");
  add_revision_option(revision);
  // One word: blanks and newlines of the message must reach ci intact.
  cmd_fmt_arg("-m%s", message.c_str());
  cmd_arg(staged ? staged->staged_argument : archive_argument);
  int status = staged ? run_showing_place(staged->staged_argument, archive_argument)
                      : cmd_run(nullptr, nullptr, nullptr, 0);
  // ci used up the lock commit set; with -r, the unlock below releases any other.
  if (status == 0 && !revision) note_revision_released(archive_argument);
  // The new archive goes into place with its first revision, or not at all.
  if (status == 0 && staged && staged->publish() != 0) status = 1;
  if (status == -1) {
    int error = errno;
    journal_end(file);
    remove_file(backup);
    if (!opt_noexec) report_problem(1, error, "could not check in %s -- fork failed", file.c_str());
    return 1;
  }
  if (status != 0) {
    if (!opt_noexec) {
      move_file(backup, file);
      journal_end(file);
      report_problem(0, 0, "could not check in %s", file.c_str());
    }
    return 1;
  }

  // ci has taken the working file away; co brings it back with the keywords
  // of the new revision expanded.
  rcs_start(RcsProgram::CO, "-q");
  add_revision_option(revision);
  cmd_arg(archive_argument);
  int co_status = cmd_run(nullptr, nullptr, nullptr, 0);
  if (co_status != 0) {
    // The revision is stored; the user keeps the text that went into it.
    move_file(backup, file);
    report_problem(0, co_status == -1 ? errno : 0, "could not check out %s", file.c_str());
  } else {
    set_writable(file, true);
    // An unchanged text keeps the user's file, and with it its time stamp.
    if (opt_noexec || files_differ(file, backup) != 0)
      remove_file(backup);
    else
      move_file(backup, file);
  }
  if (!opt_writable) set_writable(file, false);

  if (kind == 'A' && tag && !begins_with_digit(tag)) {
    rcs_start(RcsProgram::RCS, "-q");
    cmd_fmt_arg("-N%s:%s", tag->c_str(), revision.value_or("").c_str());
    cmd_arg(archive_argument);
    cmd_run(nullptr, nullptr, nullptr, 0);
  }

  VersionRequest request;
  request.tag = tag;
  request.force = true;
  FileVersions versions = make_file_versions(repository, request, file, true, &entries, nullptr);
  if (versions.keyword_options == "-V4") versions.keyword_options.clear();
  std::string new_revision = versions.archive_revision.value_or("");
  Register(entries, file, new_revision, versions.working_time.value_or(""),
           versions.keyword_options, versions.sticky_tag, versions.sticky_date);
  journal_end(file);
  history_append(kind, "", new_revision, file, repository);

  if (revision) {
    // ci released the lock it used; this releases one that commit set on a
    // revision ci did not take (a branch that did not exist yet).
    note_revision_released(archive_argument);
    rcs_start(RcsProgram::RCS, "-q -u");
    cmd_arg(archive_argument);
    cmd_run(nullptr, nullptr, "/dev/null", 0);
  }
  return 0;
}
