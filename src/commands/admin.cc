#include "commands/admin.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/option_table.h"
#include "base/report.h"
#include "repo/rcs_programs.h"
#include "workdir/file_versions.h"
#include "workdir/directory_plan.h"
#include "workdir/tree_walk.h"

namespace {

// One file of the directory; its part of an rcs run is the plan's. One run
// for each stretch of files between two that get a warning instead.
struct AdminStep {
  std::string file;
};

using AdminPlan = DirectoryPlan<AdminStep>;

// Plans the file's rcs run, or says (in its turn) why it gets none.
int plan_file(const RunContext& context, const std::string& file, const std::string& repository,
              const EntriesList* entries, const ArchiveList* archives,
              const std::vector<std::string>& options, AdminPlan& plan) {
  FileVersions v = make_file_versions(context, repository, VersionRequest{}, file, entries,
                                      archives);
  int errors = 0;
  bool said = true;
  // Only a file named on the command line can lack an entry (the walk lists
  // Entries names); saying nothing would pass a mistyped name off as done.
  if (!v.entry) {
    errors = 1;
    said = !context.quiet;
    if (said) report_problem(0, 0, "nothing known about %s", file.c_str());
  } else if (v.entry->entry_revision == "0") {
    report_problem(0, 0, "cannot admin newly added file `%s'", file.c_str());
  } else if (!v.archive) {
    errors = 1;
    said = !context.quiet;
    if (said) report_problem(0, 0, "cannot admin `%s': no RCS file", file.c_str());
  } else {
    plan.run(rcs_administer(context, options), rcs_target(*v.archive));
    said = false;
  }
  // rcs talks about every archive: a warning must come between the archives
  // before it and those after it.
  if (said) plan.runs().barrier();
  return errors;
}

int carry_out(const RunContext& context, AdminPlan& plan) {
  return plan.carry_out([&context](const AdminStep& step, std::optional<int> status) {
    if (!status || *status == 0) return 0;
    if (!context.quiet)
      report_problem(0, *status == -1 ? errno : 0, "%s failed for `%s'",
                     rcs_program_name(RcsProgram::RCS), step.file.c_str());
    return 1;
  });
}

// rcs options are passed on as they come: the table holds the usage text.
struct AdminSettings {};

const OptionTable<AdminSettings>& option_table() {
  static const OptionTable<AdminSettings> table = {
      "Usage: %s %s rcs-options files...\n",
  };
  return table;
}

}  // namespace

const OptionList& admin_options() { return option_table(); }

int admin_command(const RunContext& context, int argc, char** argv) {
  auto usage = [] { option_table().usage(); };
  if (argc <= 1) usage();
  int first_file = 1;
  while (first_file < argc && argv[first_file][0] == '-' &&
         std::string_view(argv[first_file]) != "--")
    ++first_file;
  std::vector<std::string> options(argv + 1, argv + first_file);
  // "--" ends the options: the words after it are file names.
  if (first_file < argc && std::string_view(argv[first_file]) == "--") ++first_file;
  if (options.empty() || first_file == argc) usage();
  std::vector<std::string> files(argv + first_file, argv + argc);

  AdminPlan plan;
  WalkCallbacks callbacks;
  callbacks.file = [&](const std::string& file, const WalkPlace& place) {
    return plan.add(AdminStep{file}, [&](AdminStep&) {
      return plan_file(context, file, place.repository, place.entries, place.archives, options,
                       plan);
    });
  };
  callbacks.files_visited = [&context, &plan](const WalkPlace&) {
    return carry_out(context, plan);
  };
  callbacks.enter = announce_directories(context, "Administrating");
  WalkOptions walk = working_tree_walk(context, false);
  // rcs options are passed on uninterpreted: only the lock keeps two admins
  // (or an admin and a tag) from rewriting one archive at once.
  walk.write_lock = true;
  return recurse_tree(callbacks, files, walk);
}
