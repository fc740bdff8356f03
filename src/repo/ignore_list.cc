#include "repo/ignore_list.h"

#include <fnmatch.h>

#include <cctype>
#include <cstdlib>
#include <utility>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

void IgnoreList::add(std::string_view text, bool per_directory) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    std::size_t start = pos;
    while (pos < text.size() && !is_space(text[pos])) ++pos;
    if (start == pos) break;
    std::string_view word = text.substr(start, pos - start);

    if (word == "!") {
      if (!per_directory) {
        patterns_.clear();
      } else if (set_aside_) {
        // A second "!" in the same directory: the run-wide patterns are already
        // set aside, so everything in the list belongs to this directory.
        patterns_.clear();
      } else {
        if (run_wide_end_ && *run_wide_end_ < patterns_.size())
          patterns_.resize(*run_wide_end_);
        run_wide_end_.reset();
        set_aside_ = std::move(patterns_);
        patterns_.clear();
      }
    } else if (word == "*" && !per_directory) {
      patterns_.clear();
      patterns_.emplace_back(word);
    } else {
      patterns_.emplace_back(word);
    }
  }
}

void IgnoreList::add_file(const std::string& path, bool per_directory) {
  if (set_aside_) {
    patterns_ = std::move(*set_aside_);
    set_aside_.reset();
  }
  if (per_directory) {
    // Done whether or not this directory has a file, so that the previous
    // directory's patterns never outlive it.
    if (run_wide_end_) {
      if (*run_wide_end_ < patterns_.size()) patterns_.resize(*run_wide_end_);
    } else {
      run_wide_end_ = patterns_.size();
    }
  }
  // A working directory's own file is taken only as it is; the repository's
  // may be a link.
  std::optional<std::vector<FileLine>> lines =
      read_lines(path, per_directory ? Links::kRefuse : Links::kFollow);
  if (!lines) {
    if (errno != ENOENT) report_problem(0, errno, "cannot read %s", path.c_str());
    return;
  }
  for (const FileLine& line : *lines) add(line.text, per_directory);
}

bool IgnoreList::match(const std::string& name) const {
  for (const std::string& pattern : patterns_)
    if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
  return false;
}

IgnoreList run_ignore_list(const RunContext& run) {
  IgnoreList list;
  list.add(kDefaultIgnorePatterns, false);
  if (!run.root.empty())
    list.add_file(join_path(join_path(run.root, "HOBROOT"), kRepositoryIgnoreFile), false);
  if (const char* text = std::getenv("HOBIGNORE")) list.add(text, false);
  return list;
}
