#include "repo/rcs_programs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "base/file_util.h"
#include "base/globals.h"
#include "base/identity.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/temp_files.h"

namespace {

struct AtticLink {
  std::string attic;     // absolute, normalised Attic directory
  std::string temp_dir;  // T, holding the link T/RCS -> attic
};

std::vector<AtticLink>& attic_links() {
  static std::vector<AtticLink> links;
  return links;
}

std::string absolute_path(const std::string& path) {
  std::string result = path;
  if (!is_absolute_path(path)) {
    std::optional<std::string> cwd = current_dir();
    if (!cwd) report_problem(1, errno, "cannot get working directory");
    result = join_path(*cwd, path);
  }
  normalize_path(result);
  return result;
}

// T/RCS for the Attic directory, made on first use. One T per Attic keeps
// every path handed out valid for the whole run.
std::string attic_link_dir(const std::string& attic_dir) {
  std::string attic = absolute_path(attic_dir);
  for (const AtticLink& link : attic_links())
    if (link.attic == attic) return join_path(link.temp_dir, "RCS");
  std::string temp_dir = make_temp_dir("hob", "RCS");
  std::string link_path = join_path(temp_dir, "RCS");
  if (::symlink(attic.c_str(), link_path.c_str()) != 0)
    report_problem(1, errno, "cannot link %s to %s", link_path.c_str(), attic.c_str());
  attic_links().push_back({attic, temp_dir});
  return link_path;
}

}  // namespace

const char* rcs_program_name(RcsProgram program) {
  switch (program) {
    case RcsProgram::CO: return "co";
    case RcsProgram::CI: return "ci";
    case RcsProgram::RCS: return "rcs";
    case RcsProgram::RLOG: return "rlog";
    case RcsProgram::RCSDIFF: return "rcsdiff";
    case RcsProgram::RCSMERGE: return "rcsmerge";
  }
  return "";
}

std::string rcs_program_path(RcsProgram program) {
  return rcs_bin_dir + rcs_program_name(program);
}

void rcs_start(RcsProgram program) {
  cmd_reset();
  cmd_arg(rcs_program_path(program));
  // An inherited RCSINIT could bring back the ",v" suffix or other defaults.
  cmd_set_env("RCSINIT", "-x");
  // On a terminal the RCS programs would ask questions nobody answers.
  cmd_set_default_input("/dev/null");
}

void rcs_start(RcsProgram program, const char* options_format, ...) {
  rcs_start(program);
  va_list args, copy;
  va_start(args, options_format);
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, options_format, copy);
  va_end(copy);
  std::string options(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(options.data(), options.size() + 1, options_format, args);
  va_end(args);
  for (const std::string& word : split_words(options)) cmd_arg(word);
}

std::string rcs_archive_path(const std::string& repository_dir, const std::string& file,
                             bool in_attic) {
  if (!short_names) {
    // Long names: "FILE,v" is found by the RCS programs wherever it lies.
    std::string dir = in_attic ? join_path(repository_dir, "Attic") : repository_dir;
    return join_path(dir, file + ",v");
  }
  if (!in_attic) return join_path(join_path(repository_dir, "RCS"), file);
  return join_path(attic_link_dir(join_path(repository_dir, "Attic")), file);
}

std::string rcs_archive_argument(const RcsArchive& archive) {
  // PLACE/FILE with PLACE being DIR/RCS or DIR/Attic (DIR/FILE,v with long names).
  std::string file = base_name(archive.path);
  std::string repository = dir_name(archive.path);
  if (short_names || archive.in_attic()) repository = dir_name(repository);
  if (!short_names) file = file.substr(0, file.size() - 2);
  return rcs_archive_path(repository, file, archive.in_attic());
}

std::string rcs_real_archive_path(const std::string& path) {
  for (const AtticLink& link : attic_links()) {
    std::string prefix = join_path(link.temp_dir, "RCS") + "/";
    if (path.starts_with(prefix)) return join_path(link.attic, path.substr(prefix.size()));
  }
  return path;
}

void rcs_remove_attic_links() {
  for (const AtticLink& link : attic_links()) remove_temp_file(link.temp_dir);
  attic_links().clear();
}
