#include "commands/admin.h"

#include <cerrno>
#include <string>
#include <vector>

#include "base/globals.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/usage.h"
#include "repo/rcs_programs.h"
#include "workdir/file_versions.h"
#include "workdir/tree_walk.h"

namespace {

int admin_one_file(const std::string& file, const std::string& repository,
                   const EntriesList* entries, const ArchiveList* archives,
                   const std::vector<std::string>& options) {
  FileVersions v = make_file_versions(repository, VersionRequest{}, file, false, entries,
                                      archives);
  // Only a file named on the command line can lack an entry (the walk lists
  // Entries names); saying nothing would pass a mistyped name off as done.
  if (!v.entry) {
    if (!opt_quiet) report_problem(0, 0, "nothing known about %s", file.c_str());
    return 1;
  }
  if (v.entry->entry_revision == "0") {
    report_problem(0, 0, "cannot admin newly added file `%s'", file.c_str());
    return 0;
  }
  if (!v.archive) {
    if (!opt_quiet) report_problem(0, 0, "cannot admin `%s': no RCS file", file.c_str());
    return 1;
  }

  rcs_start(RcsProgram::RCS);
  for (const std::string& option : options) cmd_arg(option);
  cmd_arg(rcs_archive_argument(*v.archive));
  int status = cmd_run(nullptr, nullptr, nullptr, 0);
  if (status == 0) return 0;
  if (!opt_quiet)
    report_problem(0, status == -1 ? errno : 0, "%s failed for `%s'",
                   rcs_program_name(RcsProgram::RCS), file.c_str());
  return 1;
}

}  // namespace

int admin_command(int argc, char** argv) {
  auto usage = [] { show_usage({"Usage: %s %s rcs-options files...\n"}); };
  if (argc <= 1) usage();
  int first_file = 1;
  while (first_file < argc && argv[first_file][0] == '-') ++first_file;
  if (first_file == 1 || first_file == argc) usage();
  std::vector<std::string> options(argv + 1, argv + first_file);
  std::vector<std::string> files(argv + first_file, argv + argc);

  WalkCallbacks callbacks;
  callbacks.file = [&options](const std::string& file, const std::string&,
                              const std::string& repository, EntriesList* entries,
                              const ArchiveList* archives) {
    return admin_one_file(file, repository, entries, archives, options);
  };
  callbacks.enter = announce_directories("Administrating");
  WalkOptions walk = working_tree_walk(false);
  return recurse_tree(callbacks, files, walk);
}
