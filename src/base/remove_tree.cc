/*
 * Removes a file or directory tree and traces it as an rm command. remove_tree checks the target
 * first. remove_entry then walks depth first, relative to each parent's descriptor, while Removal
 * keeps the first error and lets the walk go on.
 */
#include "base/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/paths.h"
#include "base/run_context.h"

namespace {

// Only the first failure's errno is kept, and that is the one remove_tree reports.
struct Removal {
  bool force = false;
  int first_errno = 0;
  void failed() {
    // Something removed under our feet is just as gone.
    if (force && errno == ENOENT) return;
    if (first_errno == 0) first_errno = errno;
  }
};

std::vector<std::string> entry_names(int dir_fd) {
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a duplicate
  // and dir_fd stays open for the caller.
  int listing_fd = ::dup(dir_fd);
  if (listing_fd < 0) return names;
  DIR* dir = ::fdopendir(listing_fd);
  if (!dir) {
    ::close(listing_fd);
    return names;
  }
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
      continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// Removes `name` in the directory `parent_fd`. Directories are opened with
// O_NOFOLLOW, so a link swapped in after the lstat is never entered.
void remove_entry(int parent_fd, const char* name, Removal& removal) {
  struct stat st;
  if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    removal.failed();
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    int dir_fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) {
      removal.failed();
      return;
    }
    // Names are read in full before anything is removed, so deleting does not disturb the listing.
    // Children go first because AT_REMOVEDIR needs an empty directory.
    for (const std::string& child : entry_names(dir_fd))
      remove_entry(dir_fd, child.c_str(), removal);
    ::close(dir_fd);
    if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) removal.failed();
    return;
  }
  if (::unlinkat(parent_fd, name, 0) != 0) removal.failed();
}

}  // namespace

int remove_tree(const RunContext& run, const std::string& path, bool force) {
  if (run.trace)
    std::fprintf(stderr, "-> system('rm' '%s' '%s')\n", force ? "-fr" : "-r", path.c_str());
  // With noexec only the trace line appears; nothing is removed and 0 is returned.
  if (run.noexec) return 0;

  std::string target = path;
  strip_trailing_separators(target);
  std::string name = base_name(target);
  // Refuses an empty target, a last component of "." or "..", and the root, setting EINVAL. "///"
  // counts as the root, since stripping leaves "/".
  if (target.empty() || name == "." || name == ".." || target == "/") {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) {
    // With force, a missing target counts as already removed.
    if (errno == ENOENT && force) return 0;
    return -1;
  }
  Removal removal;
  removal.force = force;
  // AT_FDCWD makes the first lookup relative to the working directory when the target is relative.
  remove_entry(AT_FDCWD, target.c_str(), removal);
  if (removal.first_errno != 0) {
    errno = removal.first_errno;
    return -1;
  }
  return 0;
}
