// Repository locks: read-lock files, write-lock files and the master lock
// directory inside repository directories, the waiting for other users' locks,
// and the removal of every lock this process holds when it ends, fails or is
// interrupted.
#pragma once

#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/keyed_list.h"

class RunContext;

// Read-locks one repository directory; 0 on success, 1 after a warning.
// Waits while another process holds the directory's master lock directory.
int Reader_Lock(const RunContext& run, const std::string& repository);

// Write-locks every directory of the list, in order, waiting as long as other
// processes read or write any of them; 0 on success, 1 after a warning.
// Repeated directories are locked once.
int Writer_Lock(const RunContext& run, const std::vector<std::string>& repositories);

// The same for a list keyed by repository directory (unkeyed nodes are skipped).
template <typename T>
int Writer_Lock(const RunContext& run, const KeyedList<T>& repositories) {
  std::vector<std::string> directories;
  for (const auto& node : repositories)
    if (node.key) directories.push_back(*node.key);
  return Writer_Lock(run, directories);
}

// When this process's read lock on `repository`, held now, was made, by the
// clock of the file system that holds it; none without one.
std::optional<struct timespec> read_lock_time(const std::string& repository);

// Removes every lock file and master lock directory this process created.
// Registered as an exit clean-up each time a lock is taken, so fatal errors
// and the normal exit release the locks too.
void remove_locks();

// The same for the termination signals, registered each time a lock is taken:
// it only unlinks and removes the paths recorded when the locks were taken.
void remove_locks_on_signal(int signal_number);

// The longest a waiting reader or writer sleeps between two attempts: the
// pauses are randomised, start at a twentieth of it and double up to it.
extern std::chrono::milliseconds lock_wait_interval;

// Steps of the protocol, used by the operations above and by the tests.

// 0 locked (this process holds the master directory until remove_locks),
// 1 error (warned), 3 busy (another process reads or locks the directory).
// The directory is added to this process's write-locked directories.
int take_write_lock(const std::string& repository);

// 1 when any process has a read-lock file in `repository` (lock_owner then
// names its owner); fatal when the directory cannot be read.
int read_locks_present(const std::string& repository);

// Prints the waiting line for `repository` with lock_owner (at once, then at
// most every 30 seconds), then sleeps a short random while; when the lock
// that blocked is gone already, neither.
void announce_and_sleep(const std::string& repository);

// "uid%d" of the holder of the last lock seen, or "unknown".
const std::string& lock_owner();

// The decimal number in this process's lock file names: the process number,
// unless a file of that name was found already present.
int lock_file_number();
