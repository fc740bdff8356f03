/*
 * Writes, reads and judges the one-line owner record kept in each lock. format_lock_owner and
 * parse_lock_owner turn a LockOwner into text and back. read_lock_owner finds the record in a lock
 * file or in a master directory's "owner-" file, falling back to that file's name when its text
 * can't be parsed. owner_state decides, for owners on this host and identity only, whether the
 * process is gone, and describe_lock_owner words it for a waiting message.
 */
#include "repo/lock_owner.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/paths.h"

namespace {

// Field 22 of /proc/PID/stat (start time in clock ticks since boot); 0 where
// there is no such file. The command name (field 2) may hold blanks and
// parentheses, so counting starts after its last ')'.
unsigned long long process_start_ticks(long long pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!stat_file || !std::getline(stat_file, text)) return 0;
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // Fields 3..21 come first.
  for (int i = 3; i <= 21; ++i)
    if (!(fields >> field)) return 0;
  unsigned long long start = 0;
  if (!(fields >> start)) return 0;
  return start;
}

std::optional<std::string> read_small_file(const std::string& path) {
  // Anyone may put something else by a lock's name: a FIFO must not hold the
  // waiting command up.
  int fd = open_regular_for_reading(path);
  if (fd < 0) return std::nullopt;
  // Reads at most 256 bytes. A one-line record longer than that loses its final newline, and
  // parse_lock_owner then rejects it.
  std::string text(256, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

}  // namespace

LockOwner this_process_as_owner() {
  // Host and start ticks are fixed on the first call; created is taken anew on each call.
  static const std::string host = host_name().value_or("(unknown)");
  static const unsigned long long start = process_start_ticks(::getpid());
  LockOwner owner;
  owner.host = host;
  owner.pid = ::getpid();
  owner.created = std::time(nullptr);
  owner.process_start = start;
  owner.identity = machine_identity();
  return owner;
}

std::string format_lock_owner(const LockOwner& owner) {
  // Traced: host h1, pid 42, created 100, start 7 and no identity give "h1 42 100 7\n".
  std::string text = owner.host + " " + std::to_string(owner.pid) + " " +
                     std::to_string(owner.created) + " " + std::to_string(owner.process_start);
  if (!owner.identity.empty()) text += " " + owner.identity;
  return text + "\n";
}

std::optional<LockOwner> parse_lock_owner(std::string_view text) {
  // Without its final newline the record may still be being written, so it is not parsed.
  if (text.empty() || text.back() != '\n') return std::nullopt;
  std::istringstream fields{std::string(text)};
  LockOwner owner;
  std::string rest;
  if (!(fields >> owner.host >> owner.pid >> owner.created >> owner.process_start))
    return std::nullopt;
  // A fifth field is the identity; a sixth rejects the whole record.
  if (fields >> owner.identity && fields >> rest) return std::nullopt;
  // kill() with 0 or a negative number addresses process groups, so owner_state could not judge
  // one process from such a record.
  if (owner.pid <= 0) return std::nullopt;
  return owner;
}

std::string master_owner_file_name(const LockOwner& owner) {
  // E.g. "owner-1234-h1". The number comes first because owner_of_record_name splits at the first
  // dash, and a host name may hold dashes.
  return "owner-" + std::to_string(owner.pid) + "-" + owner.host;
}

std::optional<LockOwner> read_lock_owner(const std::string& lock_path) {
  struct stat info {};
  if (::stat(lock_path.c_str(), &info) != 0) return std::nullopt;
  std::string record_path = lock_path;
  if (S_ISDIR(info.st_mode)) {
    DIR* dir = ::opendir(lock_path.c_str());
    if (!dir) return std::nullopt;
    record_path.clear();
    while (const struct dirent* entry = ::readdir(dir)) {
      if (std::string_view(entry->d_name).starts_with("owner-")) {
        record_path = lock_path + "/" + entry->d_name;
        break;
      }
    }
    ::closedir(dir);
    if (record_path.empty()) return std::nullopt;
  }
  auto text = read_small_file(record_path);
  std::optional<LockOwner> owner = text ? parse_lock_owner(*text) : std::nullopt;
  // A holder killed after making its record file, before writing it: the
  // file's name still says which process on which host it was.
  if (!owner && S_ISDIR(info.st_mode)) owner = owner_of_record_name(base_name(record_path));
  return owner;
}

std::optional<LockOwner> owner_of_record_name(std::string_view name) {
  constexpr std::string_view kPrefix = "owner-";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  auto dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return std::nullopt;
  LockOwner owner;
  for (char c : name.substr(0, dash)) {
    // The bound is checked before multiplying, so the number stays near 10^9 at most and cannot
    // overflow. "owner-1234-h1" gives pid 1234 and host "h1".
    if (c < '0' || c > '9' || owner.pid > 100000000) return std::nullopt;
    owner.pid = owner.pid * 10 + (c - '0');
  }
  if (owner.pid <= 0) return std::nullopt;
  owner.host = std::string(name.substr(dash + 1));
  owner.named_only = true;
  return owner;  // no start time known: a process of that number counts as running
}

OwnerState owner_state(const LockOwner& owner, const std::string& local_host,
                       const std::string& local_identity) {
  if (owner.host != local_host) return OwnerState::kUnknown;
  // The same name on another machine: its processes can't be seen from here.
  if (!owner.identity.empty() && owner.identity != local_identity) return OwnerState::kUnknown;
  // Signal 0 only tests for the process. ESRCH means there is none; another failure such as EPERM
  // means one exists under another user, so the check falls through.
  if (::kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH) return OwnerState::kGone;
  if (owner.process_start != 0) {
    unsigned long long now_start = process_start_ticks(owner.pid);
    // A readable start time that differs means the number now belongs to a later process. An
    // unreadable one (0) leaves the owner running.
    if (now_start != 0 && now_start != owner.process_start) return OwnerState::kGone;
  }
  return OwnerState::kRunning;
}

std::string describe_lock_owner(const std::optional<LockOwner>& owner,
                                std::optional<std::time_t> modified, std::time_t now,
                                bool first_look) {
  std::string text;
  if (!owner) {
    text = first_look ? "owner not yet known" : "owner unknown";
  } else {
    static const std::string here = host_name().value_or("(unknown)");
    // Only the same host name with a differing identity counts as another machine; a record
    // without identity never does.
    bool elsewhere = owner->host == here && !owner->identity.empty() &&
                     owner->identity != machine_identity();
    text = "process " + std::to_string(owner->pid) +
           (elsewhere ? " on another machine named " : " on host ") + owner->host;
  }
  if (modified) {
    // A lock time ahead of now counts as 0 seconds. E.g. now 175 and modified 100 give "75 seconds
    // old".
    long long age = now > *modified ? static_cast<long long>(now - *modified) : 0;
    text += ", " + std::to_string(age) + (age == 1 ? " second old" : " seconds old");
  }
  return text;
}
