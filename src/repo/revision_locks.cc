#include "repo/revision_locks.h"

#include <map>

#include "base/report.h"
#include "base/run_command.h"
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
  for (const auto& [argument, revision] : locks) {
    rcs_start(RcsProgram::RCS, "-q");
    cmd_fmt_arg("-u%s", revision.c_str());
    cmd_arg(argument);
    cmd_run(nullptr, nullptr, "/dev/null", 0);
  }
}
