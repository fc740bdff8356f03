#include "repo/revision_locks.h"

#include <map>
#include <vector>

#include "base/report.h"
#include "repo/rcs_programs.h"

namespace {

std::map<std::string, std::string>& held() {
  static std::map<std::string, std::string> locks;
  return locks;
}

}  // namespace

void note_revision_locked(const std::string& archive_argument, const std::string& revision) {
  static bool registered = false;
  if (!registered) {
    add_exit_cleanup(release_revision_locks);
    registered = true;
  }
  held()[archive_argument] = revision;
}

void note_revision_released(const std::string& archive_argument) {
  held().erase(archive_argument);
}

void release_revision_locks() {
  auto locks = std::move(held());
  held().clear();
  RcsBatches runs;
  std::vector<size_t> tickets;
  for (const auto& [argument, revision] : locks) {
    RcsOperation unlock = rcs_unlock(revision);
    unlock.redirections.error = "/dev/null";
    tickets.push_back(runs.add(unlock, {argument, {}, {}}));
  }
  for (size_t ticket : tickets) runs.settle(ticket);
}
