#include "commands/log.h"

#include <cerrno>
#include <cstdio>

#include "base/file_util.h"
#include "base/globals.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/temp_files.h"
#include "base/usage.h"
#include "repo/rcs_programs.h"
#include "workdir/tree_walk.h"

namespace {

// Writes the file's contents to `stream` with every `from` replaced by `to`.
void copy_replacing(const std::string& path, FILE* stream, const std::string& from,
                    const std::string& to) {
  std::optional<std::string> text = read_file(path);
  if (!text || text->empty()) return;
  std::string& out = *text;
  for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
    out.replace(at, from.size(), to);
  std::fwrite(out.data(), 1, out.size(), stream);
  std::fflush(stream);
}

// Runs rlog on one archive. An Attic archive is reached through a private
// link whose path rlog would print ("RCS file:", its messages); the output
// is caught and shows the archive's real path instead.
int run_rlog(const std::string& file, const RcsArchive& archive,
             const std::vector<std::string>& options) {
  std::string argument = rcs_archive_argument(archive);
  rcs_start(RcsProgram::RLOG);
  for (const std::string& option : options) cmd_arg(option);
  cmd_arg(argument);

  int status;
  if (argument == archive.path) {
    status = cmd_run(nullptr, nullptr, nullptr, RUN_EVEN_IF_NOEXEC);
  } else {
    std::string output = make_temp_file("hob");
    std::string errors = make_temp_file("hob");
    status = cmd_run(nullptr, output.c_str(), errors.c_str(), RUN_EVEN_IF_NOEXEC);
    int saved_errno = errno;
    if (status != -1) {
      std::fflush(stdout);
      copy_replacing(output, stdout, argument, archive.path);
      copy_replacing(errors, stderr, argument, archive.path);
    }
    remove_temp_file(output);
    remove_temp_file(errors);
    errno = saved_errno;
  }
  if (status == -1) report_problem(1, errno, "fork failed for rlog on %s", file.c_str());
  return status;
}

int log_one_file(const std::string& file, const ArchiveList* archives,
                 const std::vector<std::string>& options) {
  const auto* node = archives ? archives->lookup(file) : nullptr;
  if (!node || !node->data) {
    if (!opt_really_quiet) report_problem(0, 0, "nothing known about %s", file.c_str());
    return 1;
  }
  return run_rlog(file, *node->data, options);
}

}  // namespace

LogArguments split_log_arguments(int argc, char** argv) {
  LogArguments result;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // An empty word names no file and gives rlog nothing.
    if (word.empty()) continue;
    if (word[0] != '-')
      result.files.push_back(std::move(word));
    else if (word.size() > 1 && word[1] == 'l')
      result.local = true;
    else
      result.rlog_options.push_back(std::move(word));
  }
  return result;
}

int log_command(int argc, char** argv) {
  if (argc == -1) {
    show_usage({"Usage: %s %s [-l] [rlog-options] [files...]\n",
                "\t-l\tLocal directory only, no recursion.\n"});
  }
  LogArguments arguments = split_log_arguments(argc, argv);

  WalkCallbacks callbacks;
  callbacks.file = [&arguments](const std::string& file, const std::string&, const std::string&,
                                EntriesList*, const ArchiveList* archives) {
    return log_one_file(file, archives, arguments.rlog_options);
  };
  callbacks.enter = announce_directories("Logging");
  WalkOptions walk = working_tree_walk(arguments.local);
  walk.selection = SELECT_WORKDIR | SELECT_REPOSITORY | SELECT_ATTIC;
  return recurse_tree(callbacks, arguments.files, walk);
}
