/*
 * Runs other programs with posix_spawn. Command::run opens any redirection files, spawns the child
 * with those files duplicated onto its standard handles, closes our copies and waits. open_pipe
 * spawns a child with one end of a pipe as its standard input or output and records the stream and
 * process number in a process-wide list, where pipe_close finds them to close and wait. Signals
 * are deferred around each wait. While any write pipe is open SIGPIPE is ignored, and its earlier
 * disposition is restored when the last one closes.
 */
#include "base/run_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/file_util.h"
#include "base/report.h"
#include "base/run_context.h"
#include "base/signals.h"

extern char** environ;

namespace {

// Keeps a descriptor we opened off 0..2, so that the child's dup2 onto a
// standard handle never meets itself (and loses nothing to close-on-exec).
int above_standard_handles(int fd) {
  // Example: if open returns 1 because standard output was closed, the descriptor is copied to the
  // lowest free one from 3 up and 1 is closed. fcntl's errno survives the close; a negative fd
  // passes through unchanged.
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved_errno = errno;
  ::close(fd);
  errno = saved_errno;
  return moved;
}

void close_if_open(int fd) {
  if (fd >= 0) ::close(fd);
}

// Our environment with the extra entries replacing inherited ones.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  // An inherited "PATH=/bin" is dropped when extra has "PATH", but "PATHX=..." is kept because the
  // character after the name must be '='. Extra entries are appended after the inherited ones, in
  // their order.
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : extra)
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
        replaced = true;
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers point into texts, so texts must stay alive and unchanged while the result is used;
// the trailing nullptr ends the list as exec requires.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

// Found along PATH once per run instead of by trying every PATH directory at
// every start; when it is not found, the spawn searches and reports ENOENT
// itself.
std::string find_program(const std::string& name) {
  // Misses are cached as empty paths too, so a missing program is not searched for again; lookups
  // scan the list linearly.
  static std::vector<std::pair<std::string, std::string>> cache;
  for (const auto& [known, path] : cache)
    if (known == name) return path;
  std::string found;
  const char* search = std::getenv("PATH");
  // This fallback search list is used only when PATH is unset.
  std::string_view dirs = search ? search : "/usr/local/bin:/usr/bin:/bin";
  while (found.empty()) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty element means the current directory: in "/bin::/usr/bin" the second element tries
    // "./name", as a leading or trailing colon does.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      found = candidate;
    // Stops after the last element; finding a match ends the loop earlier through its condition.
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  cache.emplace_back(name, found);
  return cache.back().second;
}

namespace {

// A redirection of the child: `fd` (ours, close-on-exec) becomes `target`.
struct Redirection {
  // The descriptor we opened; target is the child's standard handle, 0, 1 or 2.
  int fd;
  int target;
};

// Starts words[0] (searched along PATH when it has no '/'). The child gets
// default SIGPIPE handling and an empty signal mask whatever ours are.
// Returns the child's process number, or -1 with errno set.
pid_t spawn_child(const std::vector<std::string>& words,
                  const std::vector<Redirection>& redirections, bool merge_stderr,
                  const std::vector<std::pair<std::string, std::string>>* extra_env) {
  // A copy, because argv needs non-const char* while words is const.
  std::vector<std::string> args = words;
  std::vector<char*> argv = pointers_to(args);
  std::vector<std::string> env_texts;
  std::vector<char*> envp;
  // With no extra entries envp stays empty and the child inherits environ as it is.
  if (extra_env && !extra_env->empty()) {
    env_texts = child_environment(*extra_env);
    envp = pointers_to(env_texts);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (const Redirection& r : redirections)
    posix_spawn_file_actions_adddup2(&actions, r.fd, r.target);
  // Added after the redirections, so standard error follows a redirected standard output into its
  // file.
  if (merge_stderr) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // SIGPIPE returns to its default in the child even while open_pipe has us ignoring it.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  char** child_env = envp.empty() ? environ : envp.data();
  std::string program =
      words[0].find('/') == std::string::npos ? find_program(words[0]) : words[0];
  // An empty path from find_program leaves the search, and its ENOENT, to posix_spawnp;
  // posix_spawn returns its error rather than setting errno.
  int error = program.empty()
                  ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), child_env)
                  : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                  child_env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

// Waits for the child: its exit code, or 128 + the signal that killed it.
// Callers defer signals around the child's life (from before it starts), so
// that the child's own clean-up of the files it writes comes before ours.
int wait_for(pid_t pid) {
  // Example: a child killed by SIGTERM (15) gives 143. waitpid is retried after EINTR; any other
  // failure gives -1.
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Opens a redirection file; on failure warns naming the file and the program
// and leaves the open's errno in place.
int open_redirection(const std::string& path, int open_flags, const char* message_format,
                     const std::string& program) {
  // Mode 0666 applies only when O_CREAT creates the file, and the umask still narrows it.
  int fd = above_standard_handles(::open(path.c_str(), open_flags | O_CLOEXEC, 0666));
  if (fd < 0) {
    // Kept because report_problem may change errno before the caller sees it.
    int saved_errno = errno;
    report_problem(0, saved_errno, message_format, path.c_str(), program.c_str());
    errno = saved_errno;
  }
  return fd;
}

struct PipeSlot {
  FILE* stream;
  pid_t pid;
  // Whether this pipe counts in open_write_pipes and must give its count back when closed.
  bool writing;
};

std::vector<PipeSlot>& pipe_slots() {
  static std::vector<PipeSlot> slots;
  return slots;
}

// A filter that stops reading must not kill us with SIGPIPE while we write
// to it: SIGPIPE is ignored while any write pipe is open. Process-wide on
// purpose, as a signal's disposition is.
int open_write_pipes = 0;
// Filled only when the count goes from 0 to 1, so it holds the disposition from before the first
// write pipe.
struct sigaction saved_sigpipe;

FILE* open_pipe(const std::vector<std::string>& words, const char* mode) {
  // 'r' is tested first, so a mode holding both letters opens a reading pipe.
  bool reading = std::strchr(mode, 'r') != nullptr;
  if (!reading && !std::strchr(mode, 'w')) {
    errno = EINVAL;
    return nullptr;
  }
  int ends[2];
  // Both ends are close-on-exec so they reach no other child; this child gets its end only through
  // the dup2 file action.
  if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  int read_end = above_standard_handles(ends[0]);
  int write_end = above_standard_handles(ends[1]);
  if (read_end < 0 || write_end < 0) {
    int saved_errno = errno;
    close_if_open(read_end);
    close_if_open(write_end);
    errno = saved_errno;
    return nullptr;
  }
  // For "r" the child writes into write_end as its standard output; for "w" it reads read_end as
  // its standard input.
  int child_end = reading ? write_end : read_end;
  int our_end = reading ? read_end : write_end;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = spawn_child(words, {{child_end, reading ? 1 : 0}}, false, nullptr);
  int saved_errno = errno;
  ::close(child_end);
  if (pid < 0) {
    ::close(our_end);
    errno = saved_errno;
    return nullptr;
  }
  FILE* stream = ::fdopen(our_end, reading ? "r" : "w");
  if (!stream) {
    saved_errno = errno;
    ::close(our_end);
    // Closing our end first lets the child meet end of file or SIGPIPE, so this wait can end.
    wait_for(pid);
    errno = saved_errno;
    return nullptr;
  }
  // Post-increment: only the first open write pipe installs SIG_IGN and saves the old disposition.
  if (!reading && open_write_pipes++ == 0) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved_sigpipe);
  }
  pipe_slots().push_back({stream, pid, !reading});
  return stream;
}

}  // namespace

Command& Command::arg(std::string_view text) {
  words_.emplace_back(text);
  return *this;
}

Command& Command::fmt_arg(const char* format, ...) {
  va_list args;
  va_start(args, format);
  words_.push_back(vformat_text(format, args));
  va_end(args);
  return *this;
}

Command& Command::words_from(std::string_view line) {
  for (std::string& word : split_words(line)) words_.push_back(std::move(word));
  return *this;
}

Command& Command::set_env(std::string_view name, std::string_view value) {
  // A name already set has its value replaced in place, keeping its position; a new name goes to
  // the end.
  for (auto& [known, known_value] : extra_env_) {
    if (known == name) {
      known_value = value;
      return *this;
    }
  }
  extra_env_.emplace_back(std::string(name), std::string(value));
  return *this;
}

Command& Command::set_default_input(std::string_view path) {
  default_input_ = path;
  return *this;
}

Command& Command::run_through(std::vector<std::string> launch) {
  launch_ = std::move(launch);
  return *this;
}

void Command::print(FILE* stream) const {
  // Example: words rm, -fr and X print as 'rm' '-fr' 'X', the form the remove_tree trace test
  // expects.
  for (size_t i = 0; i < words_.size(); ++i)
    std::fprintf(stream, i == 0 ? "'%s'" : " '%s'", words_[i].c_str());
}

void announce_execution(const RunContext& run, const Command& command) {
  std::printf("%s %s: Executing '", run.program_name().c_str(), run.command_name().c_str());
  command.print(stdout);
  std::printf("'\n");
  std::fflush(stdout);
}

int Command::run(const RunContext& run, const Redirections& redirections, int flags) const {
  // The trace comes before the -n test, so -n still shows what would run.
  if (run.trace) {
    std::fputs("-> system(", stderr);
    print(stderr);
    std::fputs(")\n", stderr);
    std::fflush(stderr);
  }
  if (run.noexec && !(flags & RUN_EVEN_IF_NOEXEC)) return 0;

  // An empty command is refused only after tracing, with EINVAL and nothing spawned.
  if (words_.empty()) {
    errno = EINVAL;
    return -1;
  }
  const std::string& program = words_[0];
  // An explicit input redirection wins over the default input.
  const std::string& input =
      redirections.input.empty() ? default_input_ : redirections.input;

  int in_fd = -1, out_fd = -1, err_fd = -1;
  // Keeps errno across the closes, so the caller sees the error of the failed open or spawn.
  auto close_all = [&] {
    int saved_errno = errno;
    close_if_open(in_fd);
    close_if_open(out_fd);
    close_if_open(err_fd);
    errno = saved_errno;
  };
  if (!input.empty()) {
    in_fd = open_redirection(input, O_RDONLY, "cannot open %s for reading (prog %s)", program);
    if (in_fd < 0) return -1;
  }
  if (!redirections.output.empty()) {
    int mode = O_WRONLY | O_CREAT | ((flags & RUN_APPEND_STDOUT) ? O_APPEND : O_TRUNC);
    out_fd = open_redirection(redirections.output, mode, "cannot open %s for writing (prog %s)",
                              program);
    if (out_fd < 0) {
      close_all();
      return -1;
    }
  }
  bool merge = (flags & RUN_MERGE_STDERR) != 0;
  // With RUN_MERGE_STDERR the error file is never opened; standard error follows standard output
  // instead.
  if (!redirections.error.empty() && !merge) {
    int mode = O_WRONLY | O_CREAT | ((flags & RUN_APPEND_STDERR) ? O_APPEND : O_TRUNC);
    err_fd = open_redirection(redirections.error, mode, "cannot open %s for writing (prog %s)",
                              program);
    if (err_fd < 0) {
      close_all();
      return -1;
    }
  }

  std::vector<Redirection> children_handles;
  if (in_fd >= 0) children_handles.push_back({in_fd, 0});
  if (out_fd >= 0) children_handles.push_back({out_fd, 1});
  if (err_fd >= 0) children_handles.push_back({err_fd, 2});
  // Whatever we printed must come before the child's output.
  std::fflush(stdout);
  std::fflush(stderr);
  // Deferred from before the spawn until after the wait, so the child's clean-up comes before
  // ours.
  signals_defer_begin();
  std::vector<std::string> launched;
  if (!launch_.empty()) {
    // Example: launch env X with words ed f becomes env X f; the first word is dropped and the
    // rest follow the launch words.
    launched = launch_;
    launched.insert(launched.end(), words_.begin() + 1, words_.end());
  }
  pid_t pid = spawn_child(launch_.empty() ? words_ : launched, children_handles, merge,
                          &extra_env_);
  // The child has its own copies through dup2, so ours close right after the spawn, whether it
  // succeeded or not.
  close_all();
  int result = pid < 0 ? -1 : wait_for(pid);
  // signals_defer_end may change errno, which the caller needs after a -1.
  int saved_errno = errno;
  signals_defer_end();
  errno = saved_errno;
  return result;
}

FILE* Popen(const RunContext& run, const std::string& command, const char* mode) {
  // Traces before the -n test; under -n nothing starts and nullptr comes back.
  if (run.trace) std::fprintf(stderr, "-> Popen(%s,%s)\n", command.c_str(), mode);
  if (run.noexec) return nullptr;
  return pipe_open(command, mode);
}

FILE* pipe_open(const std::string& command, const char* mode) {
  return open_pipe({"/bin/sh", "-c", command}, mode);
}

FILE* pipe_open_vector(const std::vector<std::string>& words, const char* mode) {
  if (words.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  return open_pipe(words, mode);
}

int pipe_close(FILE* stream) {
  auto& slots = pipe_slots();
  // The slot is removed before closing. fclose runs before the wait, so a child reading our output
  // sees end of file and can exit. A stream not found gives -1 and is left open.
  for (auto it = slots.begin(); it != slots.end(); ++it) {
    if (it->stream != stream) continue;
    PipeSlot slot = *it;
    slots.erase(it);
    signals_defer_begin();
    std::fclose(slot.stream);
    int result = wait_for(slot.pid);
    signals_defer_end();
    // The last write pipe to close puts back the SIGPIPE disposition saved when the first one
    // opened.
    if (slot.writing && --open_write_pipes == 0) ::sigaction(SIGPIPE, &saved_sigpipe, nullptr);
    return result;
  }
  return -1;
}

