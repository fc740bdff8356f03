// For tests only: a scratch directory removed at the end of the test, and the
// real RCS programs run in it, so that archives are exactly what RCS writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hobtestXXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command line in `dir` the way this program runs RCS: archives
// at DIR/RCS/FILE without suffix, times in Greenwich, no terminal questions.
// Paths and arguments must need no quoting.
inline int run_rcs(const std::string& dir, const std::string& command) {
  std::string line = "export RCSINIT=-x TZ=UTC LC_ALL=C LOGNAME=tester; cd " + dir +
                     " && { " + command + "; } </dev/null";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The "-> system(...)" trace lines of `text`, which -t wrote.
inline std::vector<std::string> system_trace_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("-> system(")) lines.push_back(line);
  return lines;
}
