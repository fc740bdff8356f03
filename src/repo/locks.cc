#include "repo/locks.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <ctime>
#include <algorithm>

#include "base/paths.h"
#include "base/pause.h"
#include "base/report.h"
#include "base/run_context.h"
#include "base/signals.h"
#include "repo/lock_owner.h"

// Process-wide on purpose: a tuning that tests shorten.
std::chrono::milliseconds lock_wait_interval = std::chrono::seconds(1);

namespace {

// One repository directory this process locks. The paths are complete before
// anything is created, and every change to a record (or to the containers that
// hold records) happens with signals deferred, so that the signal handler can
// read them without allocating and never sees a half-made record.
struct HeldLock {
  std::string directory;
  std::string master_dir;    // the master lock directory inside `directory`
  std::string master_owner;  // this process's owner record inside master_dir
  std::string lock_file;   // this process's lock file, once created
  bool file_created = false;
  bool master_created = false;  // this process made master_dir and still holds it
  // The modification time of lock_file as made: the file server's clock then.
  std::optional<struct timespec> made_at;
};

// The locks held, and how this process waits for others' (below). Process-wide
// on purpose: the termination signals and the exit clean-ups release them.
bool read_locked = false;
HeldLock read_lock;
KeyedList<HeldLock> write_locks;

std::string owner_text = "unknown";

// The lock that made the last attempt wait, for the waiting line.
struct Blocker {
  std::string path;
  std::optional<LockOwner> owner;
  std::optional<std::time_t> modified;
};
std::optional<Blocker> blocker;

// The waiting of this process: how many pauses since it last got a lock, and
// when and for which directory it last said that it waits.
int wait_attempts = 0;
std::optional<std::chrono::steady_clock::time_point> last_announced;
std::string last_announced_directory;
constexpr auto kAnnouncementInterval = std::chrono::seconds(30);

// The lock seen last without a record: the first time, its maker may be about
// to write it.
std::string looked_at_without_record;

// The record written into every lock this process makes; made once, so that
// the signal handler never formats anything.
const LockOwner& own_record() {
  static const LockOwner owner = this_process_as_owner();
  return owner;
}
const std::string& own_record_text() {
  static const std::string text = format_lock_owner(own_record());
  return text;
}

// Lock files carry the process number. When a file of that name already
// exists (a leftover, or the same number on another host sharing the
// repository) the number moves on by a stride above every process number this
// system hands out, so the name still tells which local process made it.
constexpr long long kLockNumberStride = 4194304;
// Process-wide on purpose, with the locks it names.
int lock_number = 0;

int current_lock_number() {
  if (lock_number == 0) lock_number = static_cast<int>(::getpid());
  return lock_number;
}

bool next_lock_number() {
  long long next = static_cast<long long>(current_lock_number()) + kLockNumberStride;
  if (next > INT_MAX) return false;
  lock_number = static_cast<int>(next);
  return true;
}

enum class LockKind { kRead, kWrite, kTest };

std::string lock_name(LockKind kind, int number) {
  const char* tag = kind == LockKind::kRead ? "rfl" : kind == LockKind::kWrite ? "wfl" : "tfl";
  if (short_names) return std::to_string(number) + "." + tag;
  return std::string("#hob.") + tag + "." + std::to_string(number);
}

const char* master_name() { return short_names ? "#hoblock" : "#hob.lock"; }

HeldLock new_record(const std::string& repository) {
  HeldLock lock;
  lock.directory = repository;
  lock.master_dir = join_path(repository, master_name());
  lock.master_owner = join_path(lock.master_dir, master_owner_file_name(own_record()));
  return lock;
}

void set_lock_owner(uid_t uid) { owner_text = "uid" + std::to_string(uid); }

// Only unlink/rmdir and flag stores: this runs inside the signal handler.
void release_paths(HeldLock& lock) {
  if (lock.file_created) ::unlink(lock.lock_file.c_str());
  if (lock.master_created) {
    ::unlink(lock.master_owner.c_str());
    ::rmdir(lock.master_dir.c_str());
  }
  lock.file_created = false;
  lock.master_created = false;
}

void register_lock_cleanup() {
  register_for_termination(remove_locks_on_signal);
  add_exit_cleanup(remove_locks);
}

// Creates this process's file of `kind` in `directory` exclusively, moving to
// another number while a file of that name exists; 0 or the system error.
// A `record` receives the path as the file is made (signals deferred
// meanwhile, so a handler sees either no file or a recorded one); without one
// the file is deleted again at once.
int create_exclusive(const std::string& directory, LockKind kind, HeldLock* record) {
  for (;;) {
    std::string path = join_path(directory, lock_name(kind, current_lock_number()));
    signals_defer_begin();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    int error = errno;
    if (fd >= 0 && record) {
      record->lock_file = path;
      record->file_created = true;
      const std::string& text = own_record_text();
      // A lock without its record still locks; it can only not be told stale.
      [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
      struct stat info {};
      if (::fstat(fd, &info) == 0) record->made_at = info.st_mtim;
    }
    if (fd >= 0) {
      ::close(fd);
      if (!record) ::unlink(path.c_str());
    }
    signals_defer_end();
    if (fd >= 0) return 0;
    if (error == EEXIST && next_lock_number()) continue;
    return error;
  }
}

// Creates and deletes the test file to prove that `repository` is writable;
// 0 or the system error. Only asked when the master directory cannot be made:
// a directory made there proves as much, in one operation instead of three,
// which counts on a network file system.
int prove_writable(const std::string& repository) {
  return create_exclusive(repository, LockKind::kTest, nullptr);
}

// Whether `name` is a lock file of `kind` (read or write), whoever made it.
bool is_lock_file_name(const char* name, LockKind kind) {
  const char* tag = kind == LockKind::kRead ? "rfl" : "wfl";
  if (!short_names)
    return ::strncasecmp(name, "#hob.", 5) == 0 && ::strncasecmp(name + 5, tag, 3) == 0;
  const char* p = name;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  return p != name && *p == '.' && ::strcasecmp(p + 1, tag) == 0;
}

void warn_stale(const std::string& path, const LockOwner& owner) {
  report_problem(0, 0, "removed stale lock %s (process %lld on host %s no longer runs)",
                 path.c_str(), owner.pid, owner.host.c_str());
}

// Removes the lock files in `directory` left by the dead `owner`.
void remove_files_of(const std::string& directory, const LockOwner& owner) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const struct dirent* entry = ::readdir(dir)) {
    if (!is_lock_file_name(entry->d_name, LockKind::kRead) &&
        !is_lock_file_name(entry->d_name, LockKind::kWrite))
      continue;
    std::string path = join_path(directory, entry->d_name);
    auto holder = read_lock_owner(path);
    if (holder && holder->host == owner.host && holder->pid == owner.pid &&
        (holder->identity.empty() || owner.identity.empty() || holder->identity == owner.identity))
      stale.push_back(path);
  }
  ::closedir(dir);
  for (const std::string& path : stale)
    if (::unlink(path.c_str()) == 0) warn_stale(path, owner);
}

// Clears `lock` (a lock file, or a master directory) when its `owner` ran on
// this host and no longer runs; true when it is gone now, by us or another
// waiter. A master directory goes only after its owner's record could be
// unlinked: of several waiters that found the same dead owner only one
// succeeds, so none of them can remove a directory that a live process has
// made since.
// A master directory whose record file has no text yet is judged by the
// file's name only once the same directory has been seen so a while before:
// its maker may be about to write the record.
bool clear_if_stale(const std::string& lock, const LockOwner& owner) {
  static const std::string local_host = own_record().host;
  if (owner_state(owner, local_host) != OwnerState::kGone) return false;
  struct stat info {};
  if (::stat(lock.c_str(), &info) != 0) return errno == ENOENT;
  if (owner.named_only) {
    struct Sighting {
      std::string path;
      dev_t device = 0;
      ino_t inode = 0;
      std::chrono::steady_clock::time_point when;
    };
    static Sighting seen;  // with the wait state above, process-wide
    auto now = std::chrono::steady_clock::now();
    if (seen.path != lock || seen.device != info.st_dev || seen.inode != info.st_ino) {
      seen = {lock, info.st_dev, info.st_ino, now};
      return false;
    }
    if (now - seen.when < std::chrono::seconds(1)) return false;
  }
  if (S_ISDIR(info.st_mode)) {
    std::string record = join_path(lock, master_owner_file_name(owner));
    if (::unlink(record.c_str()) != 0) return errno == ENOENT;
    ::rmdir(lock.c_str());
    warn_stale(lock, owner);
    remove_files_of(dir_name(lock), owner);
    return true;
  }
  if (::unlink(lock.c_str()) != 0) return errno == ENOENT;
  warn_stale(lock, owner);
  return true;
}

// 0 created (this process now holds it), 1 error (warned), 2 present,
// 4 the directory is not writable (warned as a failed lock of `kind`).
// With `wait`, waits while another process holds it instead of answering 2.
int acquire_master_lock(HeldLock& lock, bool wait, LockKind kind) {
  if (lock.master_created) return 0;
  bool proven_writable = false;
  for (;;) {
    // Deferred so that a signal cannot strike between the creation and the
    // record that makes the clean-up remove the directory.
    signals_defer_begin();
    int made = ::mkdir(lock.master_dir.c_str(), 0777);
    int error = errno;
    if (made == 0) {
      lock.master_created = true;
      int fd = ::open(lock.master_owner.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        const std::string& text = own_record_text();
        [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
        ::close(fd);
      }
    }
    signals_defer_end();
    if (made == 0) return 0;
    // An unwritable directory is named as such, even with a master directory
    // left in it, rather than waited for.
    if (!proven_writable) {
      if (int unwritable = prove_writable(lock.directory)) {
        report_problem(0, unwritable, "cannot create %s lock in repository `%s'",
                       kind == LockKind::kRead ? "read" : "write", lock.directory.c_str());
        return 4;
      }
      proven_writable = true;
    }
    if (error != EEXIST) {
      report_problem(0, error, "failed to create lock directory in repository `%s'",
                     lock.directory.c_str());
      return 1;
    }
    struct stat info {};
    if (::stat(lock.master_dir.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;  // its holder just released it
      report_problem(0, errno, "couldn't stat lock directory `%s'", lock.master_dir.c_str());
      return 1;
    }
    set_lock_owner(info.st_uid);
    std::optional<LockOwner> holder = read_lock_owner(lock.master_dir);
    if (holder && clear_if_stale(lock.master_dir, *holder)) continue;
    blocker = Blocker{lock.master_dir, holder, info.st_mtime};
    if (!wait) return 2;
    announce_and_sleep(lock.directory);
  }
}

void release_master(HeldLock& lock) {
  if (!lock.master_created) return;
  signals_defer_begin();
  ::unlink(lock.master_owner.c_str());
  int removed = ::rmdir(lock.master_dir.c_str());
  int error = errno;
  // A directory that is gone is no longer ours; one that could not be removed
  // still is, and remove_locks tries again.
  if (removed == 0 || error == ENOENT) lock.master_created = false;
  signals_defer_end();
  if (removed != 0)
    report_problem(0, error, "failed to remove lock dir `%s'", lock.master_dir.c_str());
}

void remove_lock_files(HeldLock& lock) {
  signals_defer_begin();
  release_paths(lock);
  signals_defer_end();
}

// A failed read lock holds nothing: whatever it made goes, and the next
// Reader_Lock starts afresh.
void forget_read_lock() {
  signals_defer_begin();
  release_paths(read_lock);
  read_locked = false;
  read_lock = HeldLock{};
  signals_defer_end();
}

}  // namespace

void remove_locks_on_signal(int) {
  if (read_locked) release_paths(read_lock);
  for (auto& node : write_locks) release_paths(node.data);
}

const std::string& lock_owner() { return owner_text; }

std::optional<struct timespec> read_lock_time(const std::string& repository) {
  if (!read_locked || !read_lock.file_created || read_lock.directory != repository)
    return std::nullopt;
  return read_lock.made_at;
}

int lock_file_number() { return current_lock_number(); }

void announce_and_sleep(const std::string& repository) {
  struct stat info {};
  if (blocker && ::lstat(blocker->path.c_str(), &info) != 0 && errno == ENOENT) {
    // Released while we looked: nothing to name, nothing to wait for.
    blocker.reset();
    pause_between(std::chrono::milliseconds(1), std::chrono::milliseconds(5));
    return;
  }
  auto clock_now = std::chrono::steady_clock::now();
  // Short waits, retried often: the message is said once, then again only
  // while the wait goes on.
  if (!last_announced || last_announced_directory != repository ||
      clock_now - *last_announced >= kAnnouncementInterval) {
    last_announced = clock_now;
    last_announced_directory = repository;
    std::time_t now = std::time(nullptr);
    char clock_text[32] = "";
    ::ctime_r(&now, clock_text);
    report_problem(0, 0, "[%8.8s] waiting for %s's lock in %s", clock_text + 11,
                   owner_text.c_str(), repository.c_str());
    // Which lock, whose and how old: a person can then tell a lock left
    // behind on another host from a long-running command.
    if (blocker) {
      bool first_look = !blocker->owner && looked_at_without_record != blocker->path;
      if (!blocker->owner) looked_at_without_record = blocker->path;
      report_problem(0, 0, "lock %s: %s", blocker->path.c_str(),
                     describe_lock_owner(blocker->owner, blocker->modified, now, first_look)
                         .c_str());
    }
  }
  // Randomised and never long, so that a waiter keeps its chance against
  // those who come later.
  pause_before_retry(wait_attempts++,
                     std::max(lock_wait_interval / 20, std::chrono::milliseconds(1)),
                     lock_wait_interval);
}

int read_locks_present(const std::string& repository) {
  DIR* dir = ::opendir(repository.c_str());
  if (!dir) {
    report_problem(1, 0, "cannot open directory %s", repository.c_str());
    return 0;
  }
  int found = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (!is_lock_file_name(entry->d_name, LockKind::kRead)) continue;
    std::string path = join_path(repository, entry->d_name);
    std::optional<LockOwner> holder = read_lock_owner(path);
    if (holder && clear_if_stale(path, *holder)) continue;
    struct stat info {};
    std::optional<std::time_t> modified;
    if (::stat(path.c_str(), &info) == 0) {
      set_lock_owner(info.st_uid);
      modified = info.st_mtime;
    }
    blocker = Blocker{path, holder, modified};
    found = 1;
    break;
  }
  ::closedir(dir);
  return found;
}

int Reader_Lock(const RunContext& run, const std::string& repository) {
  if (run.noexec) return 0;
  if (read_locked) {
    report_problem(0, 0, "Reader_Lock called while read locks set - Help!");
    return 1;
  }
  signals_defer_begin();
  read_lock = new_record(repository);
  read_locked = true;
  signals_defer_end();
  register_lock_cleanup();

  // The usual case first: the reader's file, then a look for a writer. A
  // writer makes the master directory before it looks for readers' files and
  // keeps it while it writes, so whichever of the two came second sees the
  // other; on a network file system this costs a third of the round trips of
  // making the file under the master directory. Any master directory seen
  // (a writer's, a reader's in its moment, a dead process's) sends us the
  // long way, which waits, names and clears as ever.
  int error = create_exclusive(repository, LockKind::kRead, &read_lock);
  if (error) {
    report_problem(0, error, "cannot create read lock in repository `%s'", repository.c_str());
    forget_read_lock();
    return 1;
  }
  struct stat master_info {};
  if (::lstat(read_lock.master_dir.c_str(), &master_info) != 0 && errno == ENOENT) {
    wait_attempts = 0;
    return 0;
  }
  remove_lock_files(read_lock);

  if (int master = acquire_master_lock(read_lock, true, LockKind::kRead)) {
    if (master != 4)
      report_problem(0, 0, "failed to obtain dir lock in repository `%s'", repository.c_str());
    forget_read_lock();
    return 1;
  }
  // A reader holds the master directory only while it adds its file.
  error = create_exclusive(repository, LockKind::kRead, &read_lock);
  if (error)
    report_problem(0, error, "cannot create read lock in repository `%s'", repository.c_str());
  release_master(read_lock);
  if (error) {
    forget_read_lock();
    return 1;
  }
  wait_attempts = 0;
  return 0;
}

int take_write_lock(const std::string& repository) {
  register_lock_cleanup();
  auto* node = write_locks.lookup(repository);
  if (!node) {
    signals_defer_begin();
    write_locks.insert(repository, new_record(repository));
    node = write_locks.lookup(repository);
    signals_defer_end();
  }
  HeldLock& lock = node->data;
  if (lock.file_created) return 0;

  // A master directory this process did not make belongs to a reader about to
  // add its file or to another writer: either way the directory is busy.
  int master = acquire_master_lock(lock, false, LockKind::kWrite);
  if (master == 1 || master == 4) return 1;
  if (master == 2) return 3;
  if (read_locks_present(repository)) {
    release_master(lock);
    return 3;
  }
  int error = create_exclusive(repository, LockKind::kWrite, &lock);
  if (error == 0) return 0;  // the master directory stays ours until remove_locks
  release_master(lock);
  report_problem(0, error, "cannot create write lock in repository `%s'", repository.c_str());
  return 1;
}

int Writer_Lock(const RunContext& run, const std::vector<std::string>& repositories) {
  if (run.noexec) return 0;
  if (!write_locks.empty()) {
    report_problem(0, 0, "Writer_Lock called while write locks set - Help!");
    return 1;
  }
  for (;;) {
    int status = 0;
    owner_text = "unknown";
    const std::string* busy = nullptr;
    for (const std::string& repository : repositories) {
      if (status != 0) break;
      status = take_write_lock(repository);
      busy = &repository;
    }
    switch (status) {
      case 0:
        wait_attempts = 0;
        return 0;
      case 3:
        remove_locks();
        announce_and_sleep(*busy);
        continue;
      case 1:
        remove_locks();
        report_problem(0, 0, "lock failed - giving up");
        return 1;
      default:
        report_problem(0, 0, "unknown lock status %d in Writer_Lock", status);
        return 1;
    }
  }
}

void remove_locks() {
  signals_defer_begin();
  if (read_locked) {
    remove_lock_files(read_lock);
    read_locked = false;
    read_lock = HeldLock{};
  }
  for (auto& node : write_locks) remove_lock_files(node.data);
  write_locks.clear();
  signals_defer_end();
}
