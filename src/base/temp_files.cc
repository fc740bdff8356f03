#include "base/temp_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/report.h"
#include "base/signals.h"

namespace {

bool is_directory_path(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct TempEntry {
  std::string path;
  bool directory = false;
  // The one name a temporary directory holds, as a full path made in advance,
  // so that a signal handler can remove it without building anything.
  std::string child;
};

// Entries are changed only by the main flow, with signals deferred; a signal
// handler only reads them.
// Process-wide on purpose: the exit clean-ups and the termination signals
// remove what is registered.
std::vector<TempEntry>& registry() {
  static std::vector<TempEntry> entries;
  return entries;
}

// Async-signal-safe: system calls on paths made in advance.
void remove_entry_quickly(const TempEntry& entry) {
  if (!entry.directory) {
    ::unlink(entry.path.c_str());
    return;
  }
  if (!entry.child.empty()) ::unlink(entry.child.c_str());
  ::rmdir(entry.path.c_str());
}

// The main flow also clears whatever else a temporary directory came to hold.
void remove_entry(const TempEntry& entry) {
  remove_entry_quickly(entry);
  if (!entry.directory || !is_directory_path(entry.path)) return;
  if (DIR* dir = ::opendir(entry.path.c_str())) {
    while (struct dirent* d = ::readdir(dir)) {
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      std::string child = entry.path + "/" + d->d_name;
      ::unlink(child.c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(entry.path.c_str());
}

void on_signal(int) {
  for (const TempEntry& entry : registry()) remove_entry_quickly(entry);
}

void remember(std::string path, bool directory, std::string child = {}) {
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    // The registry must outlive the exit handler, so it is made first: statics
    // are destroyed in the reverse order of their making and registering.
    registry();
    std::atexit(remove_all_temp_files);
    register_for_termination(on_signal);
  }
  signals_defer_begin();
  registry().push_back({std::move(path), directory, std::move(child)});
  signals_defer_end();
}

std::string make_template(const char* prefix) {
  std::string path = temp_directory();
  if (path.back() != '/') path += '/';
  path += prefix;
  path += "XXXXXX";
  return path;
}

}  // namespace

std::string temp_directory() {
  for (const char* name : {"TMPDIR", "TMP"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return "/tmp";
}

std::string make_temp_file(const char* prefix) {
  std::string path = make_template(prefix);
  int fd = ::mkstemp(path.data());
  if (fd < 0) report_problem(1, errno, "cannot create temporary file %s", path.c_str());
  ::close(fd);
  remember(path, false);
  return path;
}

std::string make_temp_dir(const char* prefix, const char* child) {
  std::string path = make_template(prefix);
  if (!::mkdtemp(path.data()))
    report_problem(1, errno, "cannot create temporary directory %s", path.c_str());
  remember(path, true, child ? path + "/" + child : std::string());
  return path;
}

void remove_temp_file(const std::string& path) {
  auto& entries = registry();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->path != path) continue;
    remove_entry(*it);
    signals_defer_begin();
    entries.erase(it);
    signals_defer_end();
    return;
  }
  ::unlink(path.c_str());
}

void remove_all_temp_files() {
  for (const TempEntry& entry : registry()) remove_entry(entry);
  // Only the main flow may shrink the registry; a handler exits right after.
}
