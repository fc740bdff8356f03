/*
 * Decides a working file's status from its Entries revision, the archive's revision and the time
 * stamps, with Table::decide's rows tried in order. Where a changed file's text matters and no
 * comparison is given, it returns needs_comparison, and the caller classifies again with the
 * check's answer. apply_classification then changes the mode and re-registers the Entries line as
 * the result asks; settle_classification first reports the warning.
 */
#include "workdir/classify.h"

#include "base/file_util.h"
#include "base/report.h"
#include "base/run_context.h"
#include "workdir/no_diff.h"

namespace {

// Two absent values are equal; absent against "rel" differs, as do "a" against "b".
bool differ(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() != b.has_value() || (a && *a != *b);
}

// The table, row by row; the first matching row decides.
class Table {
 public:
  Table(const std::string& file, const FileVersions& v, const VersionRequest& request,
        const ClassifyOptions& options, Comparison comparison)
      : file_(file), v_(v), request_(request), options_(options), comparison_(comparison) {}

  Classification decide();

 private:
  enum class Answer { ASK, SAME, DIFFERS };

  // Whether the changed file differs from its revision, as far as known. A
  // comparison that was made leaves the file writable and, for an equal
  // text, asks for the new time stamp in Entries.
  Answer compared() {
    // FAILED counts as a difference, but since no comparison ran it leaves the mode alone.
    switch (comparison_) {
      case Comparison::NOT_MADE: return Answer::ASK;
      case Comparison::SAME:
        result_.make_writable = true;
        result_.refresh = EntryRefresh::TIME_STAMP;
        return Answer::SAME;
      case Comparison::DIFFERENT: result_.make_writable = true; return Answer::DIFFERS;
      case Comparison::FAILED: return Answer::DIFFERS;
    }
    return Answer::DIFFERS;
  }
  // A fresh result with default status UNKNOWN; only needs_comparison means anything.
  Classification ask() {
    Classification pending;
    pending.needs_comparison = true;
    return pending;
  }
  // A null warning, as from lost_warning without warn_lost, leaves the warning empty.
  Classification answer(FileStatus status, const char* warning = nullptr) {
    result_.status = status;
    if (warning) result_.warning = format_text(warning, shown().c_str());
    return result_;
  }
  // A file that the repository no longer holds, or not in what was asked
  // for: a tag or date in force that the file's archive lacks is named as
  // such, since the file is still there on other revisions.
  Classification not_pertinent(FileStatus status, bool modified) {
    result_.status = status;
    std::string name = shown();
    const char* conflict = modified ? "conflict: " : "";
    const char* is = modified ? " is modified but" : " is";
    // A tag wins over a date, and either is named only when an archive exists; a modified file
    // with tag REL gives "conflict: f is modified but not in tag REL".
    if (v_.archive && v_.sticky_tag)
      result_.warning = format_text("%s%s%s not in tag %s", conflict, name.c_str(), is,
                                    v_.sticky_tag->c_str());
    else if (v_.archive && v_.sticky_date)
      result_.warning = format_text("%s%s%s not in the repository as of %s", conflict,
                                    name.c_str(), is, v_.sticky_date->c_str());
    else
      result_.warning = format_text("%s%s%s no longer in the repository", conflict,
                                    name.c_str(), is);
    return result_;
  }
  std::string shown() const { return options_.place ? options_.place->shown(file_) : file_; }
  const char* lost_warning() const {
    return options_.warn_lost ? "warning: %s was lost" : nullptr;
  }
  // Empty when there is no entry, so an entry without options matches empty options in force.
  std::string entry_option() const { return v_.entry ? v_.entry->keyword_options : std::string(); }

  const std::string& file_;
  const FileVersions& v_;
  const VersionRequest& request_;
  const ClassifyOptions& options_;
  Comparison comparison_;
  Classification result_;
};

Classification Table::decide() {
  // unchanged needs both stamps and their equality; a missing file is never unchanged.
  bool exists = v_.working_time.has_value();
  bool unchanged = exists && v_.recorded_time && *v_.working_time == *v_.recorded_time;

  // No entry: the file is unknown, or only the archive has it.
  if (!v_.working_revision) {
    if (!v_.archive_revision) {
      // A forced tag or date that simply does not exist for this file.
      if (request_.force && (v_.sticky_tag || v_.sticky_date))
        return answer(FileStatus::UNKNOWN);
      return answer(FileStatus::UNKNOWN, exists ? "use `hob add' to create an entry for %s"
                                                : "nothing known about %s");
    }
    if (!exists) return answer(FileStatus::NEEDS_CHECKOUT);
    // A file where only the archive has one: equal text gets checked out with a TIME_STAMP
    // refresh, so it is registered with the archive's revision.
    Answer a = compared();
    if (a == Answer::ASK) return ask();
    if (a == Answer::DIFFERS)
      return answer(FileStatus::UNRESOLVED_CONFLICT, "move away %s; it is in the way");
    return answer(FileStatus::NEEDS_CHECKOUT);
  }

  const std::string& revision = *v_.working_revision;
  // Revision "0" is an entry added but never committed.
  if (revision == "0") {
    if (!exists) return answer(FileStatus::ENTRY_INVALID, "warning: new-born %s has disappeared");
    if (!v_.archive_revision) return answer(FileStatus::LOCALLY_ADDED);
    return answer(FileStatus::UNRESOLVED_CONFLICT,
                  "conflict: %s created independently by second party");
  }

  // A leading '-' marks a removal; "-1.2" against archive "1.2" matches the tail and stays
  // removed, "-1.1" against "1.2" is a conflict.
  if (revision[0] == '-') {
    if (exists)
      return answer(FileStatus::LOCALLY_REMOVED, "%s should be removed and is still there");
    if (!v_.archive_revision) return answer(FileStatus::ENTRY_INVALID);
    if (revision.compare(1, std::string::npos, *v_.archive_revision) == 0)
      return answer(FileStatus::LOCALLY_REMOVED);
    return answer(FileStatus::UNRESOLVED_CONFLICT,
                  "conflict: removed %s was modified by second party");
  }

  // Nothing may check out over, merge into or commit the conflict markers
  // before the user has looked at them.
  if (in_unresolved_conflict(v_)) return answer(FileStatus::UNRESOLVED_CONFLICT);

  // An entry exists, but the request yields no revision from the archive.
  if (!v_.archive_revision) {
    if (!exists)
      return answer(FileStatus::ENTRY_INVALID, "warning: %s is not (any longer) pertinent");
    // An untouched file has nothing to lose, so only the reason is given.
    if (unchanged) return not_pertinent(FileStatus::ENTRY_INVALID, false);
    Answer a = compared();
    if (a == Answer::ASK) return ask();
    if (a == Answer::DIFFERS) return not_pertinent(FileStatus::UNRESOLVED_CONFLICT, true);
    // Equal text: compared() has already asked for the TIME_STAMP refresh.
    return answer(FileStatus::ENTRY_INVALID, "warning: %s is not (any longer) pertinent");
  }

  if (*v_.archive_revision == revision) {
    if (!exists) return answer(FileStatus::NEEDS_CHECKOUT, lost_warning());
    if (unchanged) {
      // Entry options "-kkv" against "-kv" in force: the same revision is checked out again with
      // the new expansion.
      if (entry_option() != v_.keyword_options) return answer(FileStatus::NEEDS_CHECKOUT);
      result_.refresh = EntryRefresh::STICKY;
      return answer(FileStatus::UP_TO_DATE);
    }
    Answer a = compared();
    if (a == Answer::ASK) return ask();
    if (a == Answer::DIFFERS) {
      result_.refresh = EntryRefresh::STICKY;
      return answer(FileStatus::LOCALLY_MODIFIED);
    }
    // Reached only for SAME; compared() already set the TIME_STAMP refresh.
    if (entry_option() != v_.keyword_options) return answer(FileStatus::NEEDS_CHECKOUT);
    return answer(FileStatus::UP_TO_DATE);
  }

  if (!exists) return answer(FileStatus::NEEDS_CHECKOUT, lost_warning());
  if (unchanged) return answer(FileStatus::NEEDS_CHECKOUT);
  Answer a = compared();
  if (a == Answer::ASK) return ask();
  // FAILED also counts as a difference here, giving NEEDS_MERGE.
  return answer(a == Answer::DIFFERS ? FileStatus::NEEDS_MERGE : FileStatus::NEEDS_CHECKOUT);
}

}  // namespace

const char* file_status_name(FileStatus status) {
  switch (status) {
    case FileStatus::UNKNOWN: return "Unknown";
    case FileStatus::UNRESOLVED_CONFLICT: return "Unresolved Conflict";
    case FileStatus::NEEDS_MERGE: return "Needs Merge";
    case FileStatus::LOCALLY_MODIFIED: return "Locally Modified";
    case FileStatus::NEEDS_CHECKOUT: return "Needs Checkout";
    case FileStatus::LOCALLY_ADDED: return "Locally Added";
    case FileStatus::LOCALLY_REMOVED: return "Locally Removed";
    case FileStatus::ENTRY_INVALID: return "Entry Invalid";
    case FileStatus::UP_TO_DATE: return "Up-to-date";
  }
  // Reached only for a value outside the enumerators.
  return "Classify Error";
}

Classification classify_file(const std::string& file, const FileVersions& versions,
                             const VersionRequest& request, const ClassifyOptions& options,
                             Comparison comparison) {
  // The Table holds references to the arguments and lives only for this call.
  return Table(file, versions, request, options, comparison).decide();
}

void apply_classification(const RunContext& run, const std::string& file,
                          const Classification& classification, const ClassifyOptions& options,
                          FileVersions& v, EntriesList& entries) {
  // The mode changes only when it is not already writable.
  if (classification.make_writable && !is_writable(file)) set_writable(run, file, true);
  switch (classification.refresh) {
    case EntryRefresh::NONE: break;
    case EntryRefresh::STICKY:
      refresh_sticky_entry(run, file, options.reset, v, entries);
      break;
    case EntryRefresh::TIME_STAMP: {
      // The mode first: changing it changes the status-change time as well.
      if (!run.writable) set_writable(run, file, false);
      std::string options_text = v.entry ? v.entry->keyword_options : "";
      // The entry's revision, else the archive's, else empty; a file matching archive 1.2 without
      // an entry is registered as 1.2.
      std::string registered =
          v.working_revision ? *v.working_revision : v.archive_revision.value_or("");
      // The stamp is read after the mode change; no stamp gives an empty one.
      Register(run, entries, file, registered, working_time_stamp(file).value_or(""), options_text,
               v.sticky_tag, v.sticky_date);
      // v.entry takes the new line so later steps of the caller see it.
      if (const auto* node = entries.lookup(file)) v.entry = node->data;
      break;
    }
  }
}

void settle_classification(const RunContext& run, const std::string& file,
                           const Classification& classification, const ClassifyOptions& options,
                           FileVersions& versions, EntriesList& entries) {
  // Shown through the program's report unless really quiet; the text carries no prefix of its own.
  if (!classification.warning.empty() && !run.really_quiet())
    report_problem(0, 0, "%s", classification.warning.c_str());
  apply_classification(run, file, classification, options, versions, entries);
}

bool in_unresolved_conflict(const FileVersions& v) {
  // Without both stamps no merge can be recorded.
  if (!v.working_time || !v.recorded_time) return false;
  auto stamp = stamp_of_conflict(*v.recorded_time);
  // Equal only while the file keeps the stamp the merge left; any touch ends the conflict state.
  return stamp && *stamp == *v.working_time;
}

void refresh_sticky_entry(const RunContext& run, const std::string& file, bool reset,
                          const FileVersions& v, EntriesList& entries) {
  // Without reset and with no sticky tag or date in force, the entry is left as it is.
  if (!reset && !v.sticky_tag && !v.sticky_date) return;
  const EntryRecord* entry = nullptr;
  if (const auto* node = entries.lookup(file)) entry = &node->data;
  std::optional<std::string> entry_tag = entry ? entry->sticky_tag : std::nullopt;
  std::optional<std::string> entry_date = entry ? entry->sticky_date : std::nullopt;
  // Entry without a tag while "rel" is in force: re-registered; equal values on both: nothing
  // written.
  if (!differ(entry_tag, v.sticky_tag) && !differ(entry_date, v.sticky_date)) return;
  // The recorded time is kept, so re-registering marks no change to the file.
  Register(run, entries, file, v.working_revision.value_or(""), v.recorded_time.value_or(""),
           v.keyword_options, v.sticky_tag, v.sticky_date);
}
