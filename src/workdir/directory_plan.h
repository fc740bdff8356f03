// One directory's work, planned file by file while the walk visits the
// directory's files and carried out once they are all visited (the walk's
// files_visited callback), in file order. Each file's messages and Entries
// writes come in its turn, as if each file had been done alone, while the
// RCS programs run once for each group of equal operations (RcsBatches) and
// the touched files are compared with their revisions together
// (RevisionComparisons).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/report.h"
#include "repo/rcs_programs.h"
#include "workdir/entries_file.h"
#include "workdir/no_diff.h"

// What a plan keeps whatever its steps are.
class PlanCore {
 public:
  PlanCore() = default;
  PlanCore(const PlanCore&) = delete;
  PlanCore& operator=(const PlanCore&) = delete;

  // Holds the directory's Entries writes (`entries`, or an empty list of
  // the plan's own when the walk has none) until the plan is carried out.
  void hold_entries(const RunContext& run, EntriesList* entries);
  bool holds_entries() const { return held_.has_value(); }
  // The held list: what Register and Scratch_Entry change in the steps is
  // written once the steps are carried out.
  EntriesList& held_entries() { return *entries_; }

  // The plan's RCS runs. A step's own run is planned with run() / run_for().
  RcsBatches& runs() { return runs_; }
  // The no-difference check of the touched files, made at the first use.
  RevisionComparisons& comparisons(const RunContext& run);
  bool comparing() const { return comparisons_ != nullptr; }
  // Its results are all taken: the private copies go.
  void end_comparisons() { comparisons_.reset(); }

  // Runs `work` ahead of every step: its Entries writes come before theirs.
  template <class Work>
  void ahead_of_steps(Work&& work) {
    place_entries(-1);
    work();
  }

 protected:
  // What the plan keeps of each step.
  struct Turn {
    std::string messages{};      // reported while the step was decided
    std::optional<size_t> run{};  // its ticket in runs()
  };

  // Runs `work` as a part of step `index`'s turn: what it reports is held
  // for that turn, its Entries writes are placed there.
  template <class Work>
  int in_turn(size_t index, Work&& work) {
    place_entries(static_cast<long>(index));
    HeldReports held;
    int errors = work();
    turns_[index].messages += held.take();
    return errors;
  }
  // Step `index`'s turn begins: its Entries writes placed there, its held
  // messages written, its RCS run settled (its status, or none without one).
  std::optional<int> begin_turn(size_t index);
  void place_entries(long position);
  // Writes the held Entries and empties the plan for the next directory.
  void finish();

  std::vector<Turn> turns_;

 private:
  RcsBatches runs_;
  std::unique_ptr<RevisionComparisons> comparisons_;
  EntriesList own_entries_;
  EntriesList* entries_ = &own_entries_;
  std::optional<HeldEntries> held_;  // destroyed before the lists it writes
};

// A plan whose steps are the command's `Step`, one per file in file order.
template <class Step>
class DirectoryPlan : public PlanCore {
 public:
  // Plans the next file: `decide(step)` -> error count. What it reports is
  // held for the step's turn, its Entries writes are placed there, and a
  // run() it asks for is the step's.
  template <class Decide>
  int add(Step step, Decide&& decide) {
    steps_.push_back(std::move(step));
    turns_.emplace_back();
    size_t index = steps_.size() - 1;
    return in_turn(index, [&] { return decide(steps_[index]); });
  }
  // The RCS run of the step being planned (within add's decide).
  size_t run(const RcsOperation& operation, RcsTarget target) {
    return run_for(steps_.size() - 1, operation, std::move(target));
  }
  // The RCS run of step `index`, planned after the steps were decided.
  size_t run_for(size_t index, const RcsOperation& operation, RcsTarget target) {
    size_t ticket = runs().add(operation, std::move(target));
    turns_[index].run = ticket;
    return ticket;
  }
  bool has_run(size_t index) const { return turns_[index].run.has_value(); }

  // Goes over the steps again in file order, as add did (a decision that
  // waited for the no-difference check, say): `decide(step)` -> error count,
  // its messages joining the step's.
  template <class Decide>
  int decide_again(Decide&& decide) {
    int errors = 0;
    for (size_t i = 0; i < steps_.size(); ++i)
      errors += in_turn(i, [&] { return decide(steps_[i]); });
    return errors;
  }

  // Carries the steps out in file order, each in its turn: its held messages
  // written, its RCS run settled, then `act(step, status)` -> error count,
  // with the run's status (none for a step without one). The held Entries
  // are written at the end, and the plan is empty again.
  template <class Act>
  int carry_out(Act&& act) {
    int errors = 0;
    for (size_t i = 0; i < steps_.size(); ++i) {
      std::optional<int> status = begin_turn(i);
      errors += act(steps_[i], status);
    }
    steps_.clear();
    finish();
    return errors;
  }

  std::vector<Step>& steps() { return steps_; }
  bool empty() const { return steps_.empty(); }

 private:
  std::vector<Step> steps_;
};
