/*
 * Keeps a process-wide record of the revision locks this run holds, keyed by the archive argument
 * given to the RCS programs, together with the run context of the first lock noted. The first note
 * registers release_revision_locks as an exit clean-up. A release empties the records before it
 * unlocks anything, then queues one unlock per recorded archive in a batch and settles every
 * ticket.
 */
#include "repo/revision_locks.h"

#include <map>
#include <optional>
#include <vector>

#include "base/report.h"
#include "base/run_context.h"
#include "repo/rcs_programs.h"

namespace {

// Process-wide on purpose: the exit clean-ups release them, a fatal error
// included. The run they were set in is kept with them for the release.
std::map<std::string, std::string>& held() {
  static std::map<std::string, std::string> locks;
  return locks;
}

std::optional<RunContext>& held_run() {
  static std::optional<RunContext> run;
  return run;
}

}  // namespace

void note_revision_locked(const RunContext& run, const std::string& archive_argument,
                          const std::string& revision) {
  static bool registered = false;
  if (!registered) {
    add_exit_cleanup(release_revision_locks);
    registered = true;
  }
  // Only the first run is kept, and the release for every archive uses it.
  if (!held_run()) held_run() = run;
  // A second note for the same archive replaces the revision noted before.
  held()[archive_argument] = revision;
}

void note_revision_released(const std::string& archive_argument) {
  held().erase(archive_argument);
}

void release_revision_locks() {
  // Taking the records out first means a later call finds nothing left to unlock, for example the
  // exit clean-up after an explicit release.
  auto locks = std::move(held());
  held().clear();
  std::optional<RunContext> run = std::move(held_run());
  held_run().reset();
  if (!run) return;
  RcsBatches runs;
  std::vector<size_t> tickets;
  for (const auto& [argument, revision] : locks) {
    RcsOperation unlock = rcs_unlock(*run, revision);
    unlock.redirections.error = "/dev/null";
    tickets.push_back(runs.add(unlock, {argument, {}, {}}));
  }
  for (size_t ticket : tickets) runs.settle(ticket);
}
