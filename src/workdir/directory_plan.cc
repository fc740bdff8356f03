/*
 * Keeps PlanCore's bookkeeping: it holds a directory's Entries writes at step positions, builds
 * the revision comparisons on first use, opens each turn with its held messages and settled RCS
 * run, and empties everything in finish.
 */
#include "workdir/directory_plan.h"

void PlanCore::hold_entries(const RunContext& run, EntriesList* entries) {
  // A null list falls back to the plan's own empty list, so held_entries() still has a target.
  entries_ = entries ? entries : &own_entries_;
  held_.emplace(run, *entries_);
}

RevisionComparisons& PlanCore::comparisons(const RunContext& run) {
  if (!comparisons_) comparisons_ = std::make_unique<RevisionComparisons>(run);
  return *comparisons_;
}

void PlanCore::place_entries(long position) {
  if (held_) held_->at(position);
}

std::optional<int> PlanCore::begin_turn(size_t index) {
  // Setting the position first files this step's Entries writes under its index.
  place_entries(static_cast<long>(index));
  const Turn& turn = turns_[index];
  write_held_reports(turn.messages);
  if (!turn.run) return std::nullopt;
  return runs_.settle(*turn.run);
}

void PlanCore::finish() {
  held_.reset();  // writes the held Entries
  turns_.clear();
  runs_ = RcsBatches{};
  comparisons_.reset();  // the private copies go
  own_entries_.clear();
  entries_ = &own_entries_;
}
