/*
 * Wraps POSIX file calls for the rest of the program: checks of what stands at a path, opens that
 * accept only regular files (and directories, for reading), whole-file and line reads, copying,
 * comparing, renaming without replacing, atomic writes and directory creation. The open helpers
 * look at the path before opening and at the descriptor after it, and turn a refusal into an error
 * number that file_error_text can put into words. Functions that change the disk take a
 * RunContext: with trace set they first print the call to stderr, and with noexec set they skip
 * the change itself. Failures that end the run go through report_problem(1, ...), while the lower
 * helpers return -1, false or an empty optional with errno set.
 */
#include "base/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"

namespace {

// Prints only when the run traces; `format` must hold one %s for each string passed.
void trace(const RunContext& run, const char* format, const std::string& a) {
  if (run.trace) std::fprintf(stderr, format, a.c_str());
}

void trace(const RunContext& run, const char* format, const std::string& a, const std::string& b) {
  if (run.trace) std::fprintf(stderr, format, a.c_str(), b.c_str());
}

}  // namespace

// stat follows links, so a link to a directory counts as a directory here, unlike file_kind.
bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The order of tests does not matter because the S_IS macros exclude one another. A mode matching
// none of them sets errno to kErrorNotRegular, so a caller that reads errno gets a code
// file_error_text can describe.
FileKind file_kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  errno = kErrorNotRegular;
  return FileKind::kUnknown;
}

namespace {

FileKind kind_of_mode(mode_t mode) { return file_kind_of_mode(mode); }

}  // namespace

// lstat is used so that a link is reported as kSymlink rather than as what it points at. ENOENT
// gives kMissing, and any other lstat failure gives kUnknown with lstat's errno left in place.
FileKind file_kind(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? FileKind::kMissing : FileKind::kUnknown;
  return kind_of_mode(st.st_mode);
}

// kUnknown breaks out of the switch and gets the generic text below.
const char* file_kind_text(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing: return "missing";
    case FileKind::kRegular: return "a regular file";
    case FileKind::kDirectory: return "a directory";
    case FileKind::kSymlink: return "a symbolic link";
    case FileKind::kFifo: return "a FIFO";
    case FileKind::kDevice: return "a device";
    case FileKind::kSocket: return "a socket";
    case FileKind::kUnknown: break;
  }
  return "not a regular file";
}

// Directories map to the system's EISDIR so strerror can describe them; the other kinds map to the
// program's own codes, which file_error_text turns into words.
int not_regular_error(FileKind kind) {
  switch (kind) {
    case FileKind::kSymlink: return kErrorSymbolicLink;
    case FileKind::kDirectory: return EISDIR;
    case FileKind::kFifo: return kErrorFifo;
    case FileKind::kDevice: return kErrorDevice;
    case FileKind::kSocket: return kErrorSocket;
    default: return kErrorNotRegular;
  }
}

// The program's own codes get fixed text, and anything else is taken as a system errno.
const char* file_error_text(int error) {
  switch (error) {
    case kErrorSymbolicLink: return "a symbolic link, not a regular file";
    case kErrorFifo: return "a FIFO, not a regular file";
    case kErrorDevice: return "a device, not a regular file";
    case kErrorSocket: return "a socket, not a regular file";
    case kErrorNotRegular: return "not a regular file";
    default: return std::strerror(error);
  }
}

namespace {

// After an open that failed or gave something other than a regular file:
// the error number that says what stands at `path`, when that is why.
int refusal_error(const std::string& path, int error) {
  // A missing path, a regular file, or a path lstat could not examine explains nothing further, so
  // the open's own error is kept. For example, an ELOOP from O_NOFOLLOW on a link becomes
  // kErrorSymbolicLink here.
  FileKind kind = file_kind(path);
  if (kind == FileKind::kMissing || kind == FileKind::kRegular || kind == FileKind::kUnknown)
    return error;
  return not_regular_error(kind);
}

}  // namespace

// `fd` is open on a regular file, or is closed and errno is set.
int keep_if_regular(int fd, bool directory_too) {
  struct stat st;
  // The fstat error is saved before close, which may itself change errno.
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  // `directory_too` lets readers open a directory. Writers pass false, so a directory is closed
  // and refused with EISDIR.
  if (!S_ISREG(st.st_mode) && !(directory_too && S_ISDIR(st.st_mode))) {
    ::close(fd);
    errno = not_regular_error(kind_of_mode(st.st_mode));
    return -1;
  }
  // Opened without blocking so that a FIFO swapped in never holds us up; a
  // regular file reads and writes the same either way, but say so anyway.
  int flags = ::fcntl(fd, F_GETFL);
  // If F_GETFL fails, the descriptor is returned still non-blocking.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int open_regular_for_reading(const std::string& path, Links links) {
  // Looked at first, so that a device is never opened at all (opening some
  // has effects); the checks after the open catch what is swapped in between.
  struct stat st;
  // A stat failure does not stop the open: the open then fails too and reports the real cause.
  int rc = links == Links::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    errno = not_regular_error(kind_of_mode(st.st_mode));
    return -1;
  }
  // O_NONBLOCK keeps the open from waiting for a writer when a FIFO has been swapped in after the
  // check. O_NOFOLLOW refuses a final link when links are not followed.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::kFollow ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    // When following links, the open's errno is kept as it is, since lstat would only describe the
    // link itself.
    errno = links == Links::kFollow ? errno : refusal_error(path, errno);
    return -1;
  }
  return keep_if_regular(fd, true);
}

int open_regular_for_writing(const std::string& path, int flags, mode_t mode) {
  // Refuses an existing non-regular path before the open, so that a FIFO or device is never opened
  // for writing.
  FileKind kind = file_kind(path);
  if (kind != FileKind::kMissing && kind != FileKind::kRegular && kind != FileKind::kUnknown) {
    errno = not_regular_error(kind);
    return -1;
  }
  // O_CREAT makes the file if it is missing, and `mode` applies only then. O_NOFOLLOW is always
  // set, so a link put in after the check makes the open fail rather than write through it.
  int fd = ::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    errno = refusal_error(path, errno);
    return -1;
  }
  return keep_if_regular(fd, false);
}

FILE* fopen_regular(const std::string& path, const char* mode, Links links) {
  std::string_view how = mode;
  int fd;
  // Only the first letter and a '+' are looked at. "r" honours `links`; "w" truncates and "a"
  // appends, both through open_regular_for_writing, which never follows a final link.
  if (how.starts_with('r')) {
    if (how.find('+') != std::string_view::npos) {
      errno = EINVAL;  // not needed by anyone: reading or writing, not both
      return nullptr;
    }
    fd = open_regular_for_reading(path, links);
  } else if (how.starts_with('w')) {
    int access = how.find('+') != std::string_view::npos ? O_RDWR : O_WRONLY;
    fd = open_regular_for_writing(path, access | O_TRUNC);
  } else if (how.starts_with('a')) {
    int access = how.find('+') != std::string_view::npos ? O_RDWR : O_WRONLY;
    fd = open_regular_for_writing(path, access | O_APPEND);
  } else {
    errno = EINVAL;
    return nullptr;
  }
  if (fd < 0) return nullptr;
  // The same mode string is handed to fdopen so the stream's access matches the descriptor's.
  FILE* stream = ::fdopen(fd, mode);
  // If fdopen fails, the descriptor is closed, and fdopen's errno is restored after the close.
  if (!stream) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

bool is_readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }
bool is_writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool is_symlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// report_problem(1, ...) ends the run, so any stream returned here is open.
FILE* open_or_die(const std::string& path, const char* mode) {
  FILE* stream = fopen_regular(path, mode);
  if (!stream) report_problem(1, errno, "cannot open %s (mode %s)", path.c_str(), mode);
  return stream;
}

FILE* traced_fopen(const RunContext& run, const std::string& path, const char* mode) {
  trace(run, "-> fopen(%s,%s)\n", path, mode);
  // On a dry run, callers get nullptr, the same as a failed open, and must tell the two apart by
  // the run.
  if (run.noexec) return nullptr;
  return std::fopen(path.c_str(), mode);
}

void duplicate_file(const RunContext& run, const std::string& from, const std::string& to) {
  trace(run, "-> copy(%s,%s)\n", from, to);
  if (run.noexec) return;
  int in = open_regular_for_reading(from);
  if (in < 0) report_problem(1, errno, "cannot open %s for copying", from.c_str());
  struct stat st;
  if (::fstat(in, &st) != 0) report_problem(1, errno, "cannot fstat %s", from.c_str());
  // The source's mode is passed so a new file starts with it. For a target that already exists,
  // the mode is only set by the fchmod after the copy.
  int out = open_regular_for_writing(to, O_WRONLY | O_TRUNC, st.st_mode & 07777);
  if (out < 0) report_problem(1, errno, "cannot create %s for copying", to.c_str());
  char buffer[65536];
  // The outer loop reads up to 64 KiB at a time and retries a read cut short by a signal. The
  // inner loop keeps writing until all n bytes have gone out, since write may take fewer.
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      report_problem(1, errno, "cannot read file %s for copying", from.c_str());
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) report_problem(1, errno, "cannot write file %s for copying", to.c_str());
      done += w;
    }
  }
  ::close(in);
  // The target may have existed with other bits; copy the source's.
  ::fchmod(out, st.st_mode & 07777);
  // The access and modification times are copied as well, so the copy looks as old as its source.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out, times);
  if (::close(out) != 0) report_problem(1, errno, "cannot close %s", to.c_str());
}

void create_directory(const RunContext& run, const std::string& path) {
  struct stat st;
  // An existing directory the user can enter and change is only mentioned. An existing
  // non-directory, or a protected directory, is also mentioned but falls through to mkdir, which
  // then fails on the path and ends the run.
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      report_problem(0, 0, "%s already exists but is not a directory", path.c_str());
    } else if (::access(path.c_str(), R_OK | W_OK | X_OK) != 0) {
      report_problem(0, 0, "Directory %s already exists but is protected from you",
                     path.c_str());
    } else {
      report_problem(0, 0, "Directory %s already exists", path.c_str());
      return;
    }
  }
  if (run.noexec) return;
  if (::mkdir(path.c_str(), 0777) != 0)
    report_problem(1, errno, "cannot make directory %s", path.c_str());
}

void create_path(const RunContext& run, const std::string& path) {
  if (run.noexec) return;
  // EEXIST counts as done. Any error other than ENOENT, which means a parent is missing, is a
  // warning and stops here.
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return;
  if (errno != ENOENT) {
    report_problem(0, errno, "cannot make path to %s", path.c_str());
    return;
  }
  auto sep = last_separator(path);
  // With no separator, or only a leading one, there is no parent left to make.
  if (sep == std::string::npos || sep == 0) return;
  // Makes the parents first, then retries this level. A separator in the last place leaves nothing
  // after it to make.
  create_path(run, path.substr(0, sep));
  if (sep + 1 < path.size() && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    report_problem(0, errno, "cannot make path to %s", path.c_str());
}

int make_shared_directory(const RunContext& run, const std::string& path) {
  if (is_directory(path)) return 0;
  trace(run, "-> mkdir(%s)\n", path);
  if (run.noexec) return 0;
  // A umask of 2 removes only write permission for others, so 0777 becomes 0775 and the group can
  // write. The old mask is restored, and mkdir's errno is kept across that call.
  mode_t old_mask = ::umask(2);
  int result = ::mkdir(path.c_str(), 0777);
  int error = errno;
  ::umask(old_mask);
  errno = error;
  return result;
}

void set_writable(const RunContext& run, const std::string& path, bool writable) {
  struct stat st;
  // lstat rather than stat, so that a link is caught before chmod can follow it.
  if (::lstat(path.c_str(), &st) != 0) {
    if (!run.noexec) report_problem(0, errno, "cannot stat %s", path.c_str());
    return;
  }
  // chmod follows a link: the mode of whatever it points at would change.
  if (S_ISLNK(st.st_mode)) {
    if (!run.noexec)
      report_problem(0, kErrorSymbolicLink, "cannot change mode of file %s", path.c_str());
    return;
  }
  // Only the owner's write bit changes. For example, 0444 becomes 0644 when made writable, and
  // 0644 becomes 0444 when not.
  mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~S_IWUSR);
  if (run.trace) std::fprintf(stderr, "-> chmod(%s,%o)\n", path.c_str(), unsigned(mode));
  if (run.noexec) return;
  if (::chmod(path.c_str(), mode & 07777) != 0)
    report_problem(0, errno, "cannot change mode of file %s", path.c_str());
}

void move_file(const RunContext& run, const std::string& from, const std::string& to) {
  trace(run, "-> rename(%s,%s)\n", from, to);
  if (run.noexec) return;
  if (::rename(from.c_str(), to.c_str()) != 0)
    report_problem(1, errno, "cannot rename file %s to %s", from.c_str(), to.c_str());
}

namespace {

// HOB_NO_HARD_LINKS, read once: a testing aid that makes the exclusive rename
// and the hard link fail as on a server that has neither, so that the last
// fallback can be tried on a local disk.
bool links_simulated_absent() {
  // The environment is read once and cached, while the global flag is still checked on every call.
  static const bool absent = [] {
    const char* given = std::getenv("HOB_NO_HARD_LINKS");
    return given && *given;
  }();
  return absent || no_hard_links_for_testing;
}

int exclusive_rename(const std::string& from, const std::string& to) {
  if (links_simulated_absent()) {
    // EINVAL is what a file system without RENAME_NOREPLACE gives, so rename_no_replace moves on
    // to the hard link.
    errno = EINVAL;
    return -1;
  }
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int hard_link(const std::string& from, const std::string& to) {
  if (links_simulated_absent()) {
    // EPERM is what a server without hard links gives, so rename_no_replace moves on to its last
    // fallback.
    errno = EPERM;
    return -1;
  }
  return ::link(from.c_str(), to.c_str());
}

}  // namespace

// Process-wide on purpose: a switch for tests, read where no run is at hand.
bool no_hard_links_for_testing = false;

// Tries three ways in turn: an atomic rename that refuses an existing target; a hard link, which
// also fails on an existing target, followed by removing the source; and a look at the target
// followed by a plain rename. Each step is tried only for the errors that mean the step before it
// is not supported.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (exclusive_rename(from, to) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  // File systems without the flag: a link fails on an existing target too.
  if (hard_link(from, to) == 0) {
    // If the source cannot be removed, the new link is taken away again, so a failure leaves only
    // the source, and the unlink's errno is the one returned.
    if (::unlink(from.c_str()) != 0) {
      int saved = errno;
      ::unlink(to.c_str());
      errno = saved;
      return -1;
    }
    return 0;
  }
  // Servers without hard links (some SFTP servers, some NAS) say EPERM or
  // EOPNOTSUPP, some ENOSYS, a few EMLINK: a plain rename after a look at the
  // target. The caller's write lock on the directory keeps every other hob
  // from putting an archive there between the look and the move.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return -1;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  // An lstat error other than ENOENT gives no answer about the target, so the move is not
  // attempted.
  if (errno != ENOENT) return -1;
  return ::rename(from.c_str(), to.c_str());
}

// A dry run returns 0, as if the unlink had worked.
int remove_file(const RunContext& run, const std::string& path) {
  trace(run, "-> unlink(%s)\n", path);
  if (run.noexec) return 0;
  return ::unlink(path.c_str());
}

// Returns 0 for equal contents and 1 when the sizes differ. Otherwise it returns the difference of
// the first unequal bytes taken as unsigned: 'a' (97) against 'c' (99) gives -2. Any open, stat or
// read failure ends the run.
int files_differ(const std::string& a, const std::string& b) {
  int fa = open_regular_for_reading(a);
  if (fa < 0) report_problem(1, errno, "cannot open file %s for comparing", a.c_str());
  int fb = open_regular_for_reading(b);
  if (fb < 0) report_problem(1, errno, "cannot open file %s for comparing", b.c_str());
  struct stat sa, sb;
  if (::fstat(fa, &sa) != 0) report_problem(1, errno, "cannot fstat %s", a.c_str());
  if (::fstat(fb, &sb) != 0) report_problem(1, errno, "cannot fstat %s", b.c_str());
  int result = 0;
  if (sa.st_size != sb.st_size) {
    result = 1;
  } else if (sa.st_size != 0) {
    static char block_a[65536], block_b[65536];
    for (;;) {
      ssize_t na = ::read(fa, block_a, sizeof block_a);
      if (na < 0) report_problem(1, errno, "cannot read file %s for comparing", a.c_str());
      if (na == 0) break;
      ssize_t nb = 0;
      // Reads from the second file until it has as many bytes as the first gave, so the two blocks
      // are compared byte for byte.
      while (nb < na) {
        ssize_t r = ::read(fb, block_b + nb, na - nb);
        if (r <= 0) break;
        nb += r;
      }
      if (nb != na) report_problem(1, errno, "cannot read file %s for comparing", b.c_str());
      for (ssize_t i = 0; i < na; ++i) {
        if (block_a[i] != block_b[i]) {
          result = int(static_cast<unsigned char>(block_a[i])) -
                   int(static_cast<unsigned char>(block_b[i]));
          break;
        }
      }
      if (result != 0) break;
    }
  }
  ::close(fa);
  ::close(fb);
  return result;
}

// A file that cannot be opened gives false, just like a file with no NUL byte in it.
bool has_nul_byte(const std::string& path) {
  int fd = open_regular_for_reading(path);
  if (fd < 0) return false;
  bool found = false;
  char block[65536];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (std::memchr(block, '\0', static_cast<size_t>(n))) {
      found = true;
      break;
    }
  }
  ::close(fd);
  return found;
}

// Reads up to the next newline and drops one '\r' just before it, so "ab\r\n" gives "ab" with
// `complete` true. A last line with no newline gives `complete` false. The result is false only
// when nothing at all was read.
bool read_line(FILE* stream, std::string& line, bool* complete) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::getc(stream)) != EOF) {
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (complete) *complete = true;
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  if (complete) *complete = false;
  return any;
}

namespace {

// Appends everything left to read from `fd` to `contents`; 0, or the errno
// of the read that failed (what came before it is kept).
int read_to_end(int fd, std::string& contents) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    contents.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

// Splits on '\n' and drops one '\r' before it. "a\r\nb" gives {"a", true} and {"b", false}, while
// an empty file gives an empty vector. When the read fails, the result is empty with errno set by
// read_file.
std::optional<std::vector<FileLine>> read_lines(const std::string& path, Links links) {
  // Read whole and split: the files read this way (Entries above all) are
  // small, and read once per directory.
  std::optional<std::string> whole = read_file(path, links);
  if (!whole) return std::nullopt;
  const std::string& text = *whole;
  std::vector<FileLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back({text.substr(start), false});
      break;
    }
    size_t length = end - start;
    if (length > 0 && text[end - 1] == '\r') --length;
    lines.push_back({text.substr(start, length), true});
    start = end + 1;
  }
  return lines;
}

std::optional<std::string> read_file(const std::string& path, Links links) {
  int fd = open_regular_for_reading(path, links);
  if (fd < 0) return std::nullopt;
  std::string contents;
  int error = read_to_end(fd, contents);
  ::close(fd);
  if (error != 0) {
    errno = error;
    return std::nullopt;
  }
  return contents;
}

std::optional<std::string> read_first_line(const std::string& path, Links links) {
  int fd = open_regular_for_reading(path, links);
  if (fd < 0) return std::nullopt;
  // On a failed fdopen, the descriptor is closed and fdopen's errno is restored after the close.
  FILE* stream = ::fdopen(fd, "r");
  if (!stream) {
    int error = errno;
    ::close(fd);
    errno = error;
    return std::nullopt;
  }
  std::string line;
  read_line(stream, line);
  // ferror tells a read error apart from an empty file, both of which leave `line` empty.
  int error = std::ferror(stream) ? errno : 0;
  std::fclose(stream);
  if (error != 0) {
    errno = error;
    return std::nullopt;
  }
  return line;
}

bool write_file_atomically(const RunContext& run, const std::string& path,
                           std::string_view contents) {
  if (run.noexec) return true;
  // The rename would replace a link rather than write through it, but
  // something other than a file there was not made by us: leave it be.
  FileKind kind = file_kind(path);
  if (kind != FileKind::kMissing && kind != FileKind::kRegular && kind != FileKind::kUnknown) {
    errno = not_regular_error(kind);
    return false;
  }
  // The temporary file is made beside the target, so the rename stays within one file system and
  // replaces the target in one step.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t w = ::write(fd, data, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      return false;
    }
    data += w;
    left -= w;
  }
  // umask can only be read by setting it, so it is put back at once. mkstemp creates the file as
  // 0600, and this widens it to what a plain create would give: with a mask of 022, that is 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  // After a failed close or rename, the temporary file is removed, and the failing call's errno is
  // restored after the unlink.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> sorted_directory_names(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  // "." and ".." are skipped. The names are sorted by std::string comparison, which is byte order,
  // not locale order.
  while (const struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Only spaces and tabs separate words, and runs of them count as one: "  a\tb " gives {"a", "b"}.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat_text(format, args);
  va_end(args);
  return text;
}

std::string vformat_text(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // The first vsnprintf only measures and uses up the copy, so the original list is still intact
  // for the second call.
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error (-1) and an empty result both give an empty string.
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  // size + 1 lets vsnprintf write its terminating NUL into the terminator slot that std::string
  // keeps past the end.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// Counts every '.', wherever it stands in the text.
int count_dots(std::string_view text) {
  int dots = 0;
  for (char c : text)
    if (c == '.') ++dots;
  return dots;
}
