#include "repo/history_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/paths.h"
#include "base/pause.h"
#include "base/report.h"
#include "base/run_context.h"
#include "base/signals.h"
#include "repo/lock_owner.h"

namespace {

// The repository directory relative to the root; other paths unchanged.
std::string relative_to_root(std::string_view root, std::string_view repository) {
  if (!root.empty() && repository.starts_with(root)) {
    if (repository.size() == root.size()) return "";
    if (root.back() == '/') return std::string(repository.substr(root.size()));
    if (repository[root.size()] == '/') return std::string(repository.substr(root.size() + 1));
  }
  return std::string(repository);
}

void append_field(std::string& line, std::string_view field) {
  for (char c : field) line += (c == '|' || c == '\r' || c == '\n') ? ' ' : c;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads hexadecimal digits at `pos`, saturating instead of overflowing.
unsigned long read_hex(std::string_view text, std::size_t& pos) {
  unsigned long value = 0;
  const unsigned long limit = std::numeric_limits<unsigned long>::max();
  for (int digit; pos < text.size() && (digit = hex_value(text[pos])) >= 0; ++pos)
    value = value > (limit - digit) / 16 ? limit : value * 16 + digit;
  return value;
}

void skip_spaces(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
}

// Over a network file system two machines' appends can interleave (the
// client only emulates O_APPEND), so an append holds a lock file beside the
// log: made with O_EXCL, holding its owner's record, removed right after the
// one write. Signals wait meanwhile, so only a killed process leaves it; a
// lock whose owner is gone from this machine, or that stays unchanged for
// kStaleAfter (an append takes far less), is taken for a leftover.
// The lock file beside the log at `path`.
std::string lock_path_of(const std::string& path) { return path + ".lck"; }

class AppendLock {
 public:
  explicit AppendLock(std::string path);
  ~AppendLock();
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

 private:
  static constexpr auto kStaleAfter = std::chrono::seconds(5);
  std::string path_;
  bool held_ = false;
};

AppendLock::AppendLock(std::string path) : path_(std::move(path)) {
  static const std::string record = format_lock_owner(this_process_as_owner());
  struct Sighting {
    dev_t device = 0;
    ino_t inode = 0;
    std::chrono::steady_clock::time_point since{};
  } seen;
  for (;;) {
    signals_defer_begin();
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      held_ = true;
      [[maybe_unused]] auto written = ::write(fd, record.data(), record.size());
      ::close(fd);
      return;  // signals stay deferred until the lock is gone
    }
    int error = errno;
    signals_defer_end();
    // Where no lock can be made (a directory only the administrator may
    // write), the append goes on without one, as it always did.
    if (error != EEXIST) return;
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0) continue;  // released meanwhile
    auto now = std::chrono::steady_clock::now();
    if (seen.device != info.st_dev || seen.inode != info.st_ino) seen = {info.st_dev, info.st_ino, now};
    std::optional<LockOwner> owner = read_lock_owner(path_);
    bool stale = (owner && owner_state(*owner, this_process_as_owner().host) == OwnerState::kGone) ||
                 now - seen.since >= kStaleAfter;
    if (stale) {
      struct stat again {};
      if (::lstat(path_.c_str(), &again) == 0 && again.st_dev == info.st_dev &&
          again.st_ino == info.st_ino && ::unlink(path_.c_str()) == 0)
        report_problem(0, 0, "removed stale lock %s", path_.c_str());
      continue;
    }
    pause_between(std::chrono::milliseconds(1), std::chrono::milliseconds(10));
  }
}

AppendLock::~AppendLock() {
  if (!held_) return;
  ::unlink(path_.c_str());
  signals_defer_end();
}

}  // namespace

std::string history_file_path(const RunContext& run) {
  return join_path(join_path(run.root, "HOBROOT"), "history");
}

std::string history_lock_path(const RunContext& run) {
  return lock_path_of(history_file_path(run));
}

std::string shorten_working_directory(std::string_view working_dir, std::string_view repository) {
  std::size_t common = 0;
  while (common < repository.size() && common + 1 < working_dir.size() &&
         working_dir[working_dir.size() - 1 - common] ==
             repository[repository.size() - 1 - common])
    ++common;
  if (common <= 2) return std::string(working_dir);
  char count[2 * sizeof(std::size_t) + 1];
  std::snprintf(count, sizeof count, "%zx", repository.size() - common);
  std::string shortened(working_dir.substr(0, working_dir.size() - common));
  shortened += '*';
  shortened += count;
  return shortened;
}

std::string format_history_record(char type, std::time_t time, std::string_view user,
                                  std::string_view working_dir, std::string_view repository,
                                  std::string_view revision, std::string_view name) {
  char head[2 + 2 * sizeof(unsigned long) + 1];
  std::snprintf(head, sizeof head, "%c%08lx", type, static_cast<unsigned long>(time));
  std::string line = head;
  for (std::string_view field : {user, working_dir, repository, revision, name}) {
    line += '|';
    append_field(line, field);
  }
  line += '\n';
  return line;
}

namespace {
// Process-wide, as the held records below are: the records a run writes
// after history_keep_one_time carry its time, whichever step writes them.
std::optional<std::time_t> one_time;
}  // namespace

void history_keep_one_time() { one_time = std::time(nullptr); }

std::string history_repository_field(const RunContext& run, std::string_view repository) {
  return relative_to_root(run.root, repository);
}

namespace {

// Records kept by the batches in force, and where they go. Process-wide on
// purpose: the termination handler writes them, so they are changed only with
// signals deferred.
int batch_depth = 0;
std::string held_lines;
std::string held_path;
volatile sig_atomic_t held_written_by_handler = 0;

// Appends `text` to the log at `path` in one write under the append lock. A
// file that cannot be opened drops the text silently; a failed write is
// fatal, or a warning when `fatal` is false (at the program's end).
void append_to_log(const std::string& path, const std::string& text, bool fatal) {
  // Never created here (the administrator decides), never written through a
  // link or into a FIFO put in its place since start-up.
  if (file_kind(path) != FileKind::kRegular) return;
  int fd = open_regular_for_writing(path, O_WRONLY | O_APPEND);
  if (fd < 0) return;
  // One write on an O_APPEND descriptor keeps concurrent records of this
  // machine whole; the lock keeps those of other machines out meanwhile.
  int error = 0;
  {
    AppendLock lock(lock_path_of(path));
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (error != 0)
    report_problem(fatal ? 1 : 0, error, "cannot write to history file: %s", path.c_str());
}

void flush_held(bool fatal) {
  if (held_lines.empty()) return;
  signals_defer_begin();
  std::string text = std::move(held_lines);
  held_lines.clear();
  bool written = held_written_by_handler != 0;
  signals_defer_end();
  if (!written) append_to_log(held_path, text, fatal);
}

void flush_at_exit() { flush_held(false); }

// A termination signal ends the program before the batch does: the kept
// records are written without the append lock, which can't be waited for
// here.
void flush_on_signal(int) {
  if (held_lines.empty() || held_written_by_handler) return;
  // No link followed, no FIFO waited on: only calls safe in a handler.
  int fd = ::open(held_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  [[maybe_unused]] auto written = ::write(fd, held_lines.data(), held_lines.size());
  ::close(fd);
  held_written_by_handler = 1;
}

}  // namespace

HistoryBatch::HistoryBatch() { ++batch_depth; }

HistoryBatch::~HistoryBatch() { finish(); }

void HistoryBatch::finish() {
  if (finished_) return;
  finished_ = true;
  if (--batch_depth == 0) flush_held(true);
}

void history_append(const RunContext& run, char type, std::string_view update_dir,
                    std::string_view revision, std::string_view name, std::string_view repository) {
  if (!run.history_wanted()) return;
  std::string path = history_file_path(run);
  // Checked once per batch: the log was there a moment ago.
  if (held_lines.empty() && !path_exists(path)) {
    // The log is kept only where the administrator created it.
    run.note_history_missing();
    return;
  }
  if (run.trace) std::fprintf(stderr, "-> fopen(%s,%s)\n", path.c_str(), "a");
  if (run.noexec) return;

  std::string repository_field;
  std::string working_dir = run.start_directory;
  if (type == 'T') {
    repository_field = std::string(update_dir);
  } else {
    repository_field = relative_to_root(run.root, repository);
    if (!update_dir.empty()) {
      if (working_dir.empty() || working_dir.back() != '/') working_dir += '/';
      working_dir += update_dir;
    }
  }
  // Shorten the sanitised texts, so that the reader rebuilds what was written.
  std::string clean_dir, clean_repository;
  append_field(clean_dir, working_dir);
  append_field(clean_repository, repository_field);
  std::string line =
      format_history_record(type, one_time.value_or(std::time(nullptr)), user_name(),
                            shorten_working_directory(clean_dir, clean_repository),
                            clean_repository, revision, name);

  if (batch_depth == 0) {
    append_to_log(path, line, true);
    return;
  }
  static bool registered = false;
  if (!registered) {
    registered = true;
    register_for_termination(flush_on_signal);
  }
  add_exit_cleanup(flush_at_exit);
  signals_defer_begin();
  if (held_lines.empty()) held_path = path;
  held_lines += line;
  signals_defer_end();
}

std::string HistoryRecord::full_working_directory() const {
  return working_dir.value_or("") + rest;
}

bool is_whole_history_record(std::string_view line) {
  std::size_t pos = 0;
  skip_spaces(line, pos);
  if (pos + 10 > line.size() || !std::isalpha(static_cast<unsigned char>(line[pos])))
    return false;
  for (std::size_t i = pos + 1; i < pos + 9; ++i)
    if (hex_value(line[i]) < 0) return false;
  return line[pos + 9] == '|' && std::count(line.begin(), line.end(), '|') == 5;
}

std::optional<HistoryRecord> parse_history_record(std::string_view line) {
  std::size_t pos = 0;
  skip_spaces(line, pos);
  // Two records written at once over a network file system may splice into
  // one line or leave a tail on its own: such a line is no record.
  if (!is_whole_history_record(line)) return std::nullopt;

  HistoryRecord record;
  record.type = line[pos++];
  record.time = static_cast<std::time_t>(read_hex(line, pos));
  if (pos == line.size()) return record;
  ++pos;  // the "|" after the time

  // Each field runs to the next "|"; without one it takes the rest of the line
  // and the fields after it are absent.
  bool more = true;
  for (std::optional<std::string>* field :
       {&record.user, &record.working_dir, &record.repository, &record.revision}) {
    skip_spaces(line, pos);
    std::size_t bar = line.find('|', pos);
    *field = std::string(line.substr(pos, bar == std::string_view::npos ? bar : bar - pos));
    if (bar == std::string_view::npos) {
      more = false;
      break;
    }
    pos = bar + 1;
  }
  if (more) {
    skip_spaces(line, pos);
    std::size_t bar = line.find('|', pos);
    record.name = std::string(line.substr(pos, bar == std::string_view::npos ? bar : bar - pos));
  }

  if (record.working_dir) {
    std::string& dir = *record.working_dir;
    std::size_t star = dir.rfind('*');
    if (star != std::string::npos) {
      std::string_view count(dir);
      std::size_t at = star + 1;
      skip_spaces(count, at);
      unsigned long offset = read_hex(count, at);
      dir.resize(star);
      // A damaged or hand-edited count must not reach past the field.
      if (record.repository && offset < record.repository->size())
        record.rest = record.repository->substr(offset);
    }
  }
  if (record.type == 'F' || record.type == 'O' || record.type == 'T') record.module = record.name;
  return record;
}
