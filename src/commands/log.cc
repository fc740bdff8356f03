#include "commands/log.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/option_table.h"
#include "base/report.h"
#include "repo/rcs_programs.h"
#include "workdir/directory_plan.h"
#include "workdir/tree_walk.h"

namespace {

// One file of the directory; its part of an rlog run is the plan's (none:
// nothing known). One run for each stretch of files between two that have
// nothing to show.
struct LogStep {
  std::string file;
};

using LogPlan = DirectoryPlan<LogStep>;

int plan_file(const RunContext& context, const std::string& file, const ArchiveList* archives,
              const std::vector<std::string>& options, LogPlan& plan) {
  const auto* node = archives ? archives->lookup(file) : nullptr;
  if (!node || !node->data) {
    // The warning must come between the logs before it and those after it.
    plan.runs().barrier();
    return 0;
  }
  plan.run(rcs_log(context, options), rcs_target(*node->data));
  return 0;
}

int carry_out(const RunContext& context, LogPlan& plan) {
  return plan.carry_out([&context](const LogStep& step, std::optional<int> status) {
    if (!status) {
      if (!context.really_quiet())
        report_problem(0, 0, "nothing known about %s", step.file.c_str());
      return 1;
    }
    if (*status == -1) report_problem(1, errno, "fork failed for rlog on %s", step.file.c_str());
    return *status;
  });
}

const OptionTable<LogArguments>& option_table() {
  static const OptionTable<LogArguments> table = {
      "Usage: %s %s [-l] [rlog-options] [files...]\n",
      {'l', "\t-l\tLocal directory only, no recursion.\n", &LogArguments::local},
      // The rlog options the completion offers; every option that is not
      // log's own reaches rlog as written.
      {OptionLetters{"htbN"}, nullptr, kHandedOn, OptionListing::kPassedOn},
      {OptionLetters{"rdsw"}, nullptr, kHandedOnWithValue, OptionListing::kPassedOn},
  };
  return table;
}

}  // namespace

const OptionList& log_options() { return option_table(); }

LogArguments split_log_arguments(int argc, char** argv) {
  LogArguments result;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // An empty word names no file and gives rlog nothing.
    if (word.empty()) continue;
    if (!options_ended && word == "--") {
      options_ended = true;  // what follows are file names, whatever they look like
      continue;
    }
    // An option whose letter is log's own is ours, whatever follows the letter.
    const OptionInfo* own = word.size() > 1 ? option_table().find(word[1]) : nullptr;
    if (options_ended || word[0] != '-')
      result.files.push_back(std::move(word));
    else if (own && own->listing == OptionListing::kListed)
      option_table().apply(word[1], nullptr, result);
    else
      result.rlog_options.push_back(std::move(word));
  }
  return result;
}

int log_command(const RunContext& context, int argc, char** argv) {
  LogArguments arguments = split_log_arguments(argc, argv);

  LogPlan plan;
  WalkCallbacks callbacks;
  callbacks.file = [&](const std::string& file, const WalkPlace& place) {
    return plan.add(LogStep{file}, [&](LogStep&) {
      return plan_file(context, file, place.archives, arguments.rlog_options, plan);
    });
  };
  callbacks.files_visited = [&context, &plan](const WalkPlace&) {
    return carry_out(context, plan);
  };
  callbacks.enter = announce_directories(context, "Logging");
  WalkOptions walk = working_tree_walk(context, arguments.local);
  walk.selection = SELECT_WORKDIR | SELECT_REPOSITORY | SELECT_ATTIC;
  return recurse_tree(callbacks, arguments.files, walk);
}
