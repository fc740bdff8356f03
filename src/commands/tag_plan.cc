/*
 * Turns each step of a directory's tag plan into what the user sees and an error count.
 * carry_out_tag_plan hands a callback to the plan, which gives it each step with the exit status
 * of that step's rcs run, or none. A nonzero status reports the failure in tag's or rtag's
 * wording. A zero status prints the step's T or D line. The step's notice is said either way.
 */
#include "commands/tag_plan.h"

#include <cerrno>
#include <cstdio>

#include "base/report.h"
#include "base/run_context.h"

namespace {

// The message depends on whether the step removes the tag or sets it. A set also names the
// revision. `error` is passed on as the system error, and 0 adds none.
void report_failed_run(const TagStep& step, const std::string& tag, TagWording wording,
                       int error) {
  const char* name = tag.c_str();
  const char* archive = step.archive_path.c_str();
  if (wording == TagWording::kPlain) {
    if (step.deleting)
      report_problem(0, error, "failed to remove tag %s from %s", name, archive);
    else
      report_problem(0, error, "failed to set tag %s to revision %s in %s", name,
                     step.revision.c_str(), archive);
  } else {
    if (step.deleting)
      report_problem(0, error, "failed to remove tag `%s' from `%s'", name, archive);
    else
      report_problem(0, error, "failed to set tag `%s' to revision `%s' in `%s'", name,
                     step.revision.c_str(), archive);
  }
}

}  // namespace

int carry_out_tag_plan(const RunContext& run, TagPlan& plan, const std::string& tag,
                       TagWording wording) {
  return plan.carry_out([&](const TagStep& step, std::optional<int> status) {
    int errors = 0;
    if (status && *status != 0) {
      // A status of -1 means the run itself failed, so errno tells why. Any other nonzero status
      // is rcs's own failure and carries no system error.
      int error = *status == -1 ? errno : 0;
      if (!run.quiet) report_failed_run(step, tag, wording, error);
      // An rtag step can clear failure_counts: its failure is still reported, but it is not
      // counted.
      if (step.failure_counts) ++errors;
    } else if (status && !step.shown.empty() && !run.really_quiet()) {
      std::printf("%c %s\n", step.deleting ? 'D' : 'T', step.shown.c_str());
    }
    // The notice is reported even under -q, and it adds one error whether or not the run
    // succeeded.
    if (!step.notice.empty()) {
      report_problem(0, 0, "%s", step.notice.c_str());
      ++errors;
    }
    return errors;
  });
}
