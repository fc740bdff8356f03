/*
 * Finds the lines of one rules file under ROOT/HOBROOT that apply to a repository directory, calls
 * the caller's procedure with each such line's value and adds up the results. Each line is split
 * into a selector word and the rest of the line; a selector that is neither DEFAULT nor ALL is
 * compiled by the Pattern class, which frees it when it goes out of scope, and searched for in the
 * directory's name relative to the root. DEFAULT is only remembered, and is used after the whole
 * file has been read when no expression matched.
 */
#include "repo/info_files.h"

#include <regex.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "repo/rcs_archive.h"

namespace {

// The six characters isspace accepts in the C locale, spelled out.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A compiled expression, freed on every path.
class Pattern {
 public:
  Pattern() = default;
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern() {
    if (compiled_) ::regfree(&regex_);
  }

  // 0, or the library's error code (see error_text).
  int compile(const std::string& expression) {
    // REG_NOSUB: only whether an expression is found is asked, never where.
    int code = ::regcomp(&regex_, expression.c_str(), REG_NOSUB);
    compiled_ = code == 0;
    code_ = code;
    return code;
  }
  std::string error_text() {
    // The first call asks only for the needed size, NUL included; the second fills the buffer, and
    // the NUL is then dropped from the string.
    size_t size = ::regerror(code_, compiled_ ? &regex_ : nullptr, nullptr, 0);
    std::string text(size, '\0');
    ::regerror(code_, compiled_ ? &regex_ : nullptr, text.data(), size);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  bool found_in(const std::string& text) const {
    return ::regexec(&regex_, text.c_str(), 0, nullptr, 0) == 0;
  }

 private:
  regex_t regex_{};
  bool compiled_ = false;
  int code_ = 0;
};

}  // namespace

int scan_info_file(const RunContext& run, const char* file_name, const std::string& repository,
                   const InfoProcedure& procedure, bool all_lines) {
  if (run.root.empty()) {
    report_problem(0, 0, "HOBROOT variable not set");
    return 1;
  }
  std::string path = join_path(join_path(run.root, "HOBROOT"), file_name);
  FILE* stream = fopen_regular(path, "r", Links::kFollow);
  if (!stream) {
    // A missing file means no rule applies and is not an error; any other failure warns and
    // returns 1.
    if (errno == ENOENT) return 0;
    report_problem(0, errno, "cannot read %s", path.c_str());
    return 1;
  }

  const std::string relative = repository_relative_name(run, repository);
  std::optional<std::string> default_value;
  bool expression_matched = false;
  int sum = 0;
  int line_number = 0;
  std::string line;
  while (read_line(stream, line)) {
    ++line_number;
    // Only a '#' in the first column makes a comment; after leading blanks it would start a
    // selector.
    if (!line.empty() && line[0] == '#') continue;
    std::string_view rest(line);
    size_t start = 0;
    while (start < rest.size() && is_white(rest[start])) ++start;
    if (start == rest.size()) continue;

    size_t end = start;
    while (end < rest.size() && !is_white(rest[end])) ++end;
    std::string selector(rest.substr(start, end - start));
    size_t value_start = end;
    while (value_start < rest.size() && is_white(rest[value_start])) ++value_start;
    if (value_start == rest.size()) {
      report_problem(0, 0, "syntax error at line %d file %s; ignored", line_number, file_name);
      continue;
    }
    std::string value(rest.substr(value_start));

    if (selector == "DEFAULT") {
      default_value = value;
    } else if (selector == "ALL") {
      if (all_lines)
        sum += procedure(repository, value);
      else
        report_problem(0, 0, "Keyword `ALL' is ignored at line %d in %s file", line_number,
                       file_name);
    } else {
      // Compiled anew for each line and freed by the destructor at the end of the iteration, also
      // when the continue below is taken.
      Pattern pattern;
      if (pattern.compile(selector) != 0) {
        report_problem(0, 0, "bad regular expression at line %d file %s: %s", line_number,
                       file_name, pattern.error_text().c_str());
        continue;
      }
      if (pattern.found_in(relative)) {
        sum += procedure(repository, value);
        expression_matched = true;
      }
    }
  }
  std::fclose(stream);

  // Only the last DEFAULT value is kept, and it runs once, after every matching line.
  if (!expression_matched && default_value) sum += procedure(repository, *default_value);
  return sum;
}
