/*
 * Reads a working directory and its Entries to decide whether it may be pruned. directory_is_empty
 * scans the directory's names and stops at the first one that is not "." or ".." or an
 * administrative directory. schedules_changes reads Entries in both administrative directories and
 * looks for a revision field of "0" or starting with "-".
 */
#include "workdir/prune.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/report.h"
#include "workdir/admin_names.h"

bool directory_is_empty(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) {
    report_problem(0, 0, "cannot open directory %s for empty check", directory.c_str());
    return false;
  }
  bool empty = true;
  // A directory holding only HOB.adm counts as empty too.
  while (const struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::strcmp(name, ADM_DIR) == 0 || std::strcmp(name, ADM_OLD_DIR) == 0)
      continue;
    empty = false;
    break;
  }
  ::closedir(dir);
  return empty;
}

bool schedules_changes(const std::string& directory) {
  for (const char* admin : {ADM_DIR, ADM_OLD_DIR}) {
    auto lines = read_lines(join_path(join_path(directory, admin), "Entries"));
    // Entries that cannot be read may schedule anything: keep the directory.
    if (!lines) {
      // Only a missing Entries moves on to the other directory; any other read failure keeps the
      // directory.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return true;
    }
    for (const FileLine& line : *lines) {
      // "/NAME/REV/..."
      if (line.text.empty() || line.text[0] != '/') continue;
      // For "/foo/-1.3/x", start is 4 and end is 9, so revision is "-1.3"; without a third slash
      // the rest of the line is taken.
      auto start = line.text.find('/', 1);
      if (start == std::string::npos) continue;
      auto end = line.text.find('/', start + 1);
      std::string revision = line.text.substr(start + 1, end == std::string::npos
                                                             ? std::string::npos
                                                             : end - start - 1);
      if (revision == "0" || (!revision.empty() && revision[0] == '-')) return true;
    }
  }
  return false;
}
