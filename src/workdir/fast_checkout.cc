#include "workdir/fast_checkout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/run_context.h"
#include "repo/keyword_expansion.h"
#include "repo/rcs_programs.h"
#include "repo/revision_reader.h"
#include "workdir/admin_names.h"

bool is_real_directory(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The process's file mode mask, asked once.
mode_t file_mask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

// A new temporary `prefix` + unique suffix, made exclusively with `mode`:
// the descriptor, with the name in `path`; -1 with errno set.
int make_temporary(const std::string& prefix, mode_t mode, std::string& path) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const std::string pid = std::to_string(::getpid());
    path = prefix + pid + "." + std::to_string(++counter);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string current_dir() {
  std::error_code error;
  std::string cwd = std::filesystem::current_path(error).string();
  return error ? std::string() : cwd;
}

}  // namespace

bool fast_checkout_allowed(const RunContext& run) { return run.rcs_directory.empty(); }

bool fast_working_text(const RunContext& run, const RcsArchivePtr& header,
                       const std::string& revision, const std::string& keyword_option,
                       WorkingText& out) {
  if (!fast_checkout_allowed(run) || !header || header->path.empty()) return false;
  RcsArchivePtr archive = header;
  if (!archive->read_whole()) {
    // co reports a file that is no archive at all: leave it to co when
    // anything is wrong.
    archive = archive_or_warning(read_archive(header->path, ArchiveRead::kWhole), true);
  }
  if (!archive || !archive->read_whole() || !archive->strict_locking) return false;
  // $Source$ names the archive itself, in the Attic too.
  std::string shown = header->in_attic() ? archive->path : rcs_archive_argument(*header);
  if (!shown.starts_with('/')) {
    std::string cwd = current_dir();
    if (cwd.empty()) return false;
    shown = full_archive_path(shown, cwd);
  }
  RevisionReader reader(archive);
  out.text.clear();
  if (!checkout_text(reader, revision, keyword_option, shown, "", out.text)) return false;
  out.mode = static_cast<mode_t>(archive->file_mode) & ~mode_t(0222);
  return true;
}

int write_working_file(const std::string& file, const WorkingText& text) {
  return write_working_file(file, text, is_real_directory(ADM_DIR));
}

int write_working_file(const std::string& file, const WorkingText& text,
                       bool admin_is_directory, bool new_file) {
  // Made with its mode (the descriptor writes whatever the mode) where the
  // mask leaves that whole, saving a chmod.
  bool mode_at_open = (text.mode & ~file_mask()) == text.mode;
  mode_t mode = mode_at_open ? text.mode : 0600;
  std::string temp;
  int fd = -1;
  if (new_file) {
    // Made where it goes, when nothing is there.
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) temp = file;
  }
  // Short names: a file's own name may be as long as a name can be.
  if (fd < 0)
    fd = make_temporary(admin_is_directory ? std::string(ADM_DIR) + "/,w." : std::string(",hob."),
                        mode, temp);
  if (fd < 0) return -1;
  const char* data = text.text.data();
  size_t left = text.text.size();
  int saved = 0;
  while (left > 0) {
    ssize_t w = ::write(fd, data, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      saved = w < 0 ? errno : EIO;
      break;
    }
    data += w;
    left -= static_cast<size_t>(w);
  }
  if (saved == 0 && !mode_at_open && ::fchmod(fd, text.mode) != 0) saved = errno;
  if (::close(fd) != 0 && saved == 0) saved = errno;
  if (saved == 0 && temp != file && ::rename(temp.c_str(), file.c_str()) != 0) saved = errno;
  if (saved != 0) {
    ::unlink(temp.c_str());
    errno = saved;
    return -1;
  }
  return 0;
}

void clear_unfinished_writes(const RunContext& run) {
  if (run.noexec) return;
  auto names = sorted_directory_names(ADM_DIR);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!name.starts_with(",w.")) continue;
    std::string path = std::string(ADM_DIR) + "/" + name;
    if (file_kind(path) == FileKind::kRegular) ::unlink(path.c_str());
  }
}

void trace_written_without_co(const RunContext& run, const char* what, const std::string& files) {
  if (run.trace && !files.empty())
    std::fprintf(stderr, "-> %s without co:%s\n", what, files.c_str());
}
