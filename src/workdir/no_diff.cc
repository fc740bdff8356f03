#include "workdir/no_diff.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "base/temp_files.h"
#include "repo/rcs_programs.h"
#include "workdir/fast_checkout.h"

struct RevisionComparisons::Planned {
  std::string file;
  std::string revision;
  std::optional<size_t> ticket;  // none: no archive, or made without co
  std::optional<std::string> text;  // the revision's text, made without co
};

struct RevisionComparisons::Runs {
  RcsBatches batches;
};

RevisionComparisons::RevisionComparisons(const RunContext& run)
    : run_(run), runs_(std::make_unique<Runs>()) {}

RevisionComparisons::~RevisionComparisons() {
  if (directory_.empty()) return;
  if (run_.trace) std::fprintf(stderr, "-> unlink(%s)\n", directory_.c_str());
  remove_temp_file(directory_);
}

size_t RevisionComparisons::add(const std::string& file, const FileVersions& versions) {
  Planned plan{file, versions.working_revision.value_or(""), std::nullopt};
  WorkingText text;
  if (versions.archive && !plan.revision.empty() &&
      fast_working_text(run_, versions.archive, plan.revision,
                        versions.entry ? versions.entry->keyword_options : "", text)) {
    plan.text = std::move(text.text);
    made_without_co_ += " " + file;
  } else if (versions.archive && !versions.archive->path.empty()) {
    if (directory_.empty()) directory_ = make_temp_dir("hob");
    CheckOut how;
    how.revision = plan.revision;
    how.keyword_option = versions.entry ? versions.entry->keyword_options : "";
    // A copy left by a run that failed elsewhere is written over.
    how.force = true;
    RcsOperation co = rcs_check_out(run_, how);
    co.flags = RUN_EVEN_IF_NOEXEC;
    RcsTarget target = rcs_target(*versions.archive);
    target.working_file = join_path(directory_, file);
    plan.ticket = runs_->batches.add(co, std::move(target));
  }
  planned_.push_back(std::move(plan));
  return planned_.size() - 1;
}

Comparison RevisionComparisons::result(size_t ticket) {
  Planned& plan = planned_[ticket];
  trace_written_without_co(run_, "compared", made_without_co_);
  made_without_co_.clear();
  if (plan.text) {
    std::optional<std::string> contents = read_file(plan.file);
    Comparison found =
        contents && *contents == *plan.text ? Comparison::SAME : Comparison::DIFFERENT;
    plan.text.reset();
    return found;
  }
  if (!plan.ticket) return Comparison::FAILED;
  int status = runs_->batches.settle(*plan.ticket);
  if (status != 0) {
    report_problem(0, status == -1 ? errno : 0, "could not check out revision %s of %s",
                   plan.revision.c_str(), plan.file.c_str());
    // The file is taken for changed, which is safe, but the archive is
    // damaged or unreadable: the command must not end as if all went well.
    note_reported_error();
    return Comparison::FAILED;
  }
  std::string copy = join_path(directory_, plan.file);
  Comparison found = files_differ(plan.file, copy) != 0 ? Comparison::DIFFERENT : Comparison::SAME;
  // Private, and gone with its directory anyway; leaving early saves space.
  ::unlink(copy.c_str());
  return found;
}
