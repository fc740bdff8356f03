/*
 * Keeps a process-wide list of working files moved to a backup name, and renames each armed one
 * back when a termination signal or the exit cleanup runs. make_room_aside registers both hooks
 * once, empties the list and reserves its capacity. arm_aside appends an entry and only then
 * publishes the larger count; disarm_aside clears one entry's flag. The handler reads only entries
 * below aside_count.
 */
#include "workdir/aside_files.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/report.h"
#include "base/signals.h"
#include "workdir/admin_names.h"

namespace {

struct AsideFile {
  std::string backup;
  std::string file;
  volatile std::sig_atomic_t armed = 0;
};
// Process-wide on purpose: a fatal exit and the termination signals put the
// armed files back.
std::vector<AsideFile> aside_files;
// Only entries below this count are complete; the handler reads no further.
volatile std::sig_atomic_t aside_count = 0;

void restore_aside_files() {
  for (std::sig_atomic_t i = 0; i < aside_count; ++i) {
    AsideFile& aside = aside_files[i];
    if (aside.armed) {
      ::rename(aside.backup.c_str(), aside.file.c_str());
      aside.armed = 0;
    }
  }
}

void restore_aside_on_signal(int) { restore_aside_files(); }

}  // namespace

void make_room_aside(size_t files) {
  static bool registered = false;
  if (!registered) {
    // The static flag keeps the handlers from being added again on later directories.
    register_for_termination(restore_aside_on_signal);
    add_exit_cleanup(restore_aside_files);
    registered = true;
  }
  // Zeroed before the clear, so a handler arriving meanwhile walks no entry being destroyed.
  aside_count = 0;
  aside_files.clear();
  aside_files.reserve(files);
}

size_t arm_aside(const std::string& backup, const std::string& file) {
  size_t index = aside_files.size();
  aside_files.push_back({backup, file, 1});
  // The handler may count the file only once it is complete.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // The first armed file gets index 0 and makes the count 1.
  aside_count = static_cast<std::sig_atomic_t>(index + 1);
  return index;
}

void disarm_aside(size_t index) { aside_files[index].armed = 0; }

LeftoverBackups::LeftoverBackups(const RunContext& run, size_t files_to_write) {
  // With fewer than 3 files, or under noexec, names_ stays empty and may_hold answers true for
  // each file.
  if (files_to_write < 3 || run.noexec) return;
  auto names = sorted_directory_names(ADM_DIR);
  if (!names) return;
  names_.emplace();
  for (const std::string& name : *names)
    if (name.starts_with(",,")) names_->insert(name.substr(2));
}
