#include "steps/checkin.h"

#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <utility>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "base/signals.h"
#include "repo/history_log.h"
#include "repo/revision_locks.h"
#include "repo/revision_lookup.h"
#include "repo/stored_text.h"
#include "workdir/admin_names.h"
#include "workdir/file_versions.h"
#include "workdir/journal.h"

namespace {

using Outcome = FileCheckIn::Outcome;

RcsTarget placed_target(const FileCheckIn& check_in) {
  return {check_in.archive_argument, check_in.target.shown, {}};
}

// "75 seconds", "12 minutes", "3 hours".
std::string describe_duration(long long seconds) {
  if (seconds < 120) return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " minutes";
  return std::to_string(seconds / 3600) + " hours";
}

// ci refuses a revision dated before the last one of the archive: when that
// one lies ahead of this machine's clock, another machine's clock runs ahead.
void explain_clock_skew(const FileCheckIn& check_in) {
  RcsArchivePtr archive = read_archive_quietly(check_in.archive_argument);
  if (!archive) return;
  std::time_t now = std::time(nullptr);
  std::string newest;
  std::time_t newest_time = 0;
  for (const auto& node : archive->versions) {
    std::time_t when = revision_time(archive.get(), node.data.version, nullptr, 0);
    if (when > newest_time) {
      newest_time = when;
      newest = node.data.version;
    }
  }
  if (newest_time <= now) return;
  std::string dotted;
  revision_time(archive.get(), newest, &dotted, 0);
  report_problem(0, 0,
                 "%s: revision %s of %s is dated %s, %s after this machine's clock: the clocks "
                 "of the machines sharing the repository differ; set the clocks right (have "
                 "every machine follow a time server) and commit again",
                 check_in.file.c_str(), newest.c_str(),
                 rcs_real_archive_path(check_in.archive_argument).c_str(), dotted.c_str(),
                 describe_duration(static_cast<long long>(newest_time - now)).c_str());
}

// ci of every file, one run per revision; each file is announced as its
// turn comes, so that ci's messages for it follow its line.
std::optional<UnstartedCheckIn> check_in_all(const RunContext& context,
                                             std::vector<FileCheckIn>& check_ins,
                                             const std::string& message) {
  // A revision this ci stores is dated no earlier; a ci whose status can't
  // be trusted counts as done only where a revision since then holds the
  // file's text (the copy taken aside).
  const std::time_t started = std::time(nullptr);
  auto found = std::make_shared<std::map<std::string, std::string>>();
  auto holds_text = [&context, started, found](const RcsTarget& target) {
    std::optional<std::string> revision = revision_holding_text(
        context, target, working_file_backup(base_name(target.archive)), started, {"-ko"});
    if (revision) (*found)[target.archive] = *revision;
    return revision.has_value();
  };
  RcsBatches runs;
  std::vector<size_t> tickets;
  for (FileCheckIn& check_in : check_ins) {
    if (!context.noexec) duplicate_file(context, check_in.file, working_file_backup(check_in.file));
    CheckIn how;
    how.revision = check_in.revision.value_or("");
    // One word: blanks and newlines of the message must reach ci intact.
    how.message = message;
    RcsOperation ci = rcs_check_in(context, how);
    ci.holds_result = holds_text;
    tickets.push_back(runs.add(ci, check_in.target));
  }
  // ci takes the working files away and co gives them back: should the
  // command die in between, the next one finishes or undoes each pair.
  std::vector<JournalStep> steps;
  for (const FileCheckIn& check_in : check_ins)
    steps.push_back({JournalStep::Kind::kCheckIn, check_in.file, "", check_in.revisions_before,
                     static_cast<long long>(started)});
  journal_begin(context, steps).or_exit();

  std::optional<UnstartedCheckIn> unstarted;
  for (size_t i = 0; i < check_ins.size(); ++i) {
    FileCheckIn& check_in = check_ins[i];
    std::string backup = working_file_backup(check_in.file);
    if (unstarted || (signals_pending() && !runs.finished(tickets[i]))) {
      check_in.outcome = Outcome::NOT_REACHED;
      if (!context.noexec) remove_file(context, backup);
      continue;
    }
    std::printf("Checking in %s;\n", check_in.file.c_str());
    std::fflush(stdout);
    int status = runs.settle(tickets[i]);
    // ci can be stopped after it stored the revision (an interrupt to the
    // whole process group), and another writer may have added one of its
    // own meanwhile: a revision with our text decides.
    if (status > 0 && !check_in.publish && !context.noexec) {
      if (auto stored = revision_holding_text(context, check_in.target, backup, started, {"-ko"})) {
        check_in.stored_revision = stored;
        status = 0;
      }
    } else if (status == 0) {
      auto known = found->find(check_in.target.archive);
      if (known != found->end()) check_in.stored_revision = known->second;
    }
    // ci used up the lock commit set; with -r, the unlock after the check-out
    // releases any other.
    if (status == 0 && !check_in.revision) note_revision_released(check_in.archive_argument);
    // A new archive goes into place with its first revision, or not at all.
    if (status == 0 && check_in.publish && check_in.publish() != 0) status = 1;
    if (status == -1 && !context.noexec) {
      unstarted = UnstartedCheckIn{check_in.file, errno};
      check_in.outcome = Outcome::NOT_REACHED;
      remove_file(context, backup);
      continue;
    }
    if (status != 0) {
      check_in.outcome = Outcome::FAILED;
      if (!context.noexec) {
        move_file(context, backup, check_in.file);
        report_problem(0, 0, "could not check in %s", check_in.file.c_str());
        explain_clock_skew(check_in);
      }
      continue;
    }
    check_in.outcome = Outcome::DONE;
  }
  return unstarted;
}

// ci has taken the working files away; co brings them back with the keywords
// of the new revisions expanded.
void check_out_all(const RunContext& context, std::vector<FileCheckIn>& check_ins) {
  RcsBatches runs;
  std::vector<size_t> tickets(check_ins.size());
  for (size_t i = 0; i < check_ins.size(); ++i) {
    if (check_ins[i].outcome != Outcome::DONE) continue;
    CheckOut how;
    how.revision = check_ins[i].stored_revision.value_or(check_ins[i].revision.value_or(""));
    tickets[i] = runs.add(rcs_check_out(context, how), placed_target(check_ins[i]));
  }
  for (size_t i = 0; i < check_ins.size(); ++i) {
    FileCheckIn& check_in = check_ins[i];
    if (check_in.outcome != Outcome::DONE) continue;
    const std::string& file = check_in.file;
    std::string backup = working_file_backup(file);
    int status = runs.settle(tickets[i]);
    if (status != 0) {
      // The revision is stored; the user keeps the text that went into it.
      move_file(context, backup, file);
      report_problem(0, status == -1 ? errno : 0, "could not check out %s", file.c_str());
      check_in.check_out_failed = true;
    } else {
      set_writable(context, file, true);
      // An unchanged text keeps the user's file, and with it its time stamp.
      if (context.noexec || files_differ(file, backup) != 0)
        remove_file(context, backup);
      else
        move_file(context, backup, file);
    }
    if (!context.writable) set_writable(context, file, false);
  }
}

// The symbols that name new revisions, then the unlocking of the revisions
// given: ci released the lock it used; this releases one that commit set on
// a revision ci did not take (a branch that did not exist yet).
void finish_archives(const RunContext& context, std::vector<FileCheckIn>& check_ins) {
  RcsBatches symbols;
  std::vector<std::pair<FileCheckIn*, size_t>> tickets;
  for (FileCheckIn& check_in : check_ins)
    if (check_in.outcome == Outcome::DONE && check_in.symbol)
      tickets.emplace_back(&check_in, symbols.add(rcs_set_symbol(context, *check_in.symbol,
                                                                 check_in.revision.value_or("")),
                                                  placed_target(check_in)));
  for (auto [check_in, ticket] : tickets) {
    int status = symbols.settle(ticket);
    if (status == 0) continue;
    // Without its symbol the new revision is not where the file's tag says.
    report_problem(0, status == -1 ? errno : 0, "failed to set tag %s to revision %s in %s",
                   check_in->symbol->c_str(), check_in->revision.value_or("").c_str(),
                   rcs_real_archive_path(check_in->archive_argument).c_str());
    check_in->symbol_failed = true;
  }

  RcsBatches unlocks;
  std::vector<size_t> unlock_tickets;
  for (const FileCheckIn& check_in : check_ins) {
    if (check_in.outcome != Outcome::DONE || !check_in.revision) continue;
    note_revision_released(check_in.archive_argument);
    RcsOperation unlock = rcs_unlock(context, "");
    unlock.redirections.error = "/dev/null";
    unlock_tickets.push_back(unlocks.add(unlock, placed_target(check_in)));
  }
  for (size_t ticket : unlock_tickets) unlocks.settle(ticket);
}

}  // namespace

std::optional<UnstartedCheckIn> run_check_ins(const RunContext& context,
                                              std::vector<FileCheckIn>& check_ins,
                                              const std::string& message) {
  std::optional<UnstartedCheckIn> unstarted = check_in_all(context, check_ins, message);
  check_out_all(context, check_ins);
  finish_archives(context, check_ins);
  return unstarted;
}

int register_check_in(const RunContext& context, char kind, const FileCheckIn& done,
                      const std::optional<std::string>& sticky_tag, const std::string& repository,
                      EntriesList& entries) {
  VersionRequest request;
  request.tag = sticky_tag;
  request.force = true;
  FileVersions versions =
      make_file_versions(context, repository, request, done.file, &entries, nullptr);
  set_working_time_to_revision(context, done.file, versions);
  std::optional<std::string> new_revision = versions.archive_revision;
  if (done.stored_revision && new_revision != done.stored_revision && versions.archive) {
    // Another writer's revision came after ours: ours is what the file holds.
    new_revision = *done.stored_revision;
    std::time_t when = revision_time(versions.archive.get(), *new_revision, nullptr, 0);
    struct utimbuf times = {when, when};
    if (when > 0) ::utime(done.file.c_str(), &times);
    versions.working_time = working_time_stamp(done.file);
  }
  if (!new_revision) {
    // An entry without a revision would make the file look gone from the
    // repository: its line stays as it was.
    report_problem(0, 0, "cannot find the new revision of %s%s%s; its entry is unchanged",
                   done.file.c_str(), sticky_tag ? " on " : "",
                   sticky_tag ? sticky_tag->c_str() : "");
    return 1;
  }
  Register(context, entries, done.file, *new_revision, versions.working_time.value_or(""),
           recorded_keyword_options(versions), versions.sticky_tag, versions.sticky_date);
  history_append(context, kind, "", *new_revision, done.file, repository);
  return 0;
}
