#include "base/temp_files.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/report.h"
#include "base/signals.h"

namespace {

struct TempEntry {
  std::string path;
  bool directory = false;
};

// Entries are only appended or cleared by the main flow; a signal handler only
// reads them.
std::vector<TempEntry>& registry() {
  static std::vector<TempEntry> entries;
  return entries;
}

void remove_entry(const TempEntry& entry) {
  if (!entry.directory) {
    ::unlink(entry.path.c_str());
    return;
  }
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

void on_signal(int) { remove_all_temp_files(); }

void remember(std::string path, bool directory) {
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    // The registry must outlive the exit handler, so it is made first: statics
    // are destroyed in the reverse order of their making and registering.
    registry();
    std::atexit(remove_all_temp_files);
    register_for_termination(on_signal);
  }
  registry().push_back({std::move(path), directory});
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

std::string make_temp_dir(const char* prefix) {
  std::string path = make_template(prefix);
  if (!::mkdtemp(path.data()))
    report_problem(1, errno, "cannot create temporary directory %s", path.c_str());
  remember(path, true);
  return path;
}

void remove_temp_file(const std::string& path) {
  auto& entries = registry();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->path != path) continue;
    remove_entry(*it);
    entries.erase(it);
    return;
  }
  ::unlink(path.c_str());
}

void remove_all_temp_files() {
  for (const TempEntry& entry : registry()) remove_entry(entry);
  // Only the main flow may shrink the registry; a handler exits right after.
}
