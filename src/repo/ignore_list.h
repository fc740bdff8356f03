// The ignore list: shell patterns naming files that update does not report as
// unknown and import does not bring in. Run-wide patterns (defaults, the
// repository's ignore file, HOBIGNORE, -I) stay for the whole run; the patterns
// of a per-directory ignore file last until the next directory's file is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"

class RunContext;

// The repository-wide ignore file, inside ROOT/HOBROOT.
inline constexpr const char* kRepositoryIgnoreFile = short_names ? "ignore.hob" : "hobignore";
// The per-directory ignore file that update reads in a working directory.
inline constexpr const char* kUpdateIgnoreFile = short_names ? "ignore.hob" : ".hobignore";
// The per-directory ignore file that import reads in a source directory.
inline constexpr const char* kImportIgnoreFile = ".hobignore";

// Patterns every run starts with, in order.
inline constexpr const char* kDefaultIgnorePatterns =
    ". .. core RCSLOG tags TAGS RCS SCCS .make.state .nse_depinfo #* .#* hoblog.* ,* HOB* "
    ".del-* *.a *.o *.so *.Z *~ *.old *.elc *.ln *.bak *.BAK *.orig *.rej";

class IgnoreList {
 public:
  // Adds the words of `text`. A word "!" empties the list (in a per-directory
  // text only until the next directory); a run-wide "*" replaces the list by "*".
  void add(std::string_view text, bool per_directory);
  // Forgets the previous directory's patterns (per_directory), then adds the
  // words of every line of `path`. A file that cannot be read adds nothing.
  void add_file(const std::string& path, bool per_directory);
  // True when a pattern matches `name` by fnmatch without flags.
  bool match(const std::string& name) const;

  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
  // Where the run-wide part ends; recorded when the first per-directory file is
  // read (an empty run-wide part is recorded too, as 0).
  std::optional<std::size_t> run_wide_end_;
  // The run-wide patterns set aside by a "!" in a per-directory file, put back
  // when the next directory's file is read.
  std::optional<std::vector<std::string>> set_aside_;
};

// A list with the run-wide part started: the defaults, the repository's
// ignore file (when the run has a root and the file exists), then HOBIGNORE
// (when set). The command that reads ignore files owns it.
IgnoreList run_ignore_list(const RunContext& run);
