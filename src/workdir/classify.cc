#include "workdir/classify.h"

#include "base/globals.h"
#include "base/report.h"
#include "workdir/no_diff.h"

namespace {

template <typename... Args>
void classification_warning(const char* format, Args... args) {
  if (!opt_really_quiet) report_problem(0, 0, format, args...);
}

bool differ(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() != b.has_value() || (a && *a != *b);
}

FileStatus classify(const std::string& file, FileVersions& v, bool force, bool reset,
                    EntriesList& entries) {
  const char* name = file.c_str();
  bool exists = v.working_time.has_value();
  bool unchanged = exists && v.recorded_time && *v.working_time == *v.recorded_time;
  // Asked only where a table row needs it: it runs co.
  auto differs = [&] { return same_as_revision(file, v, entries) != 0; };

  if (!v.working_revision) {
    if (!v.archive_revision) {
      bool quiet = force && (v.sticky_tag || v.sticky_date);
      if (!quiet) {
        if (!exists)
          classification_warning("nothing known about %s", name);
        else
          classification_warning("use `hob add' to create an entry for %s", name);
      }
      return FileStatus::UNKNOWN;
    }
    if (exists && differs()) {
      classification_warning("move away %s; it is in the way", name);
      return FileStatus::UNRESOLVED_CONFLICT;
    }
    return FileStatus::NEEDS_CHECKOUT;
  }

  const std::string& revision = *v.working_revision;
  if (revision == "0") {
    if (!exists) {
      classification_warning("warning: new-born %s has disappeared", name);
      return FileStatus::ENTRY_INVALID;
    }
    if (!v.archive_revision) return FileStatus::LOCALLY_ADDED;
    classification_warning("conflict: %s created independently by second party", name);
    return FileStatus::UNRESOLVED_CONFLICT;
  }

  if (revision[0] == '-') {
    if (exists) {
      classification_warning("%s should be removed and is still there", name);
      return FileStatus::LOCALLY_REMOVED;
    }
    if (!v.archive_revision) return FileStatus::ENTRY_INVALID;
    if (revision.compare(1, std::string::npos, *v.archive_revision) == 0)
      return FileStatus::LOCALLY_REMOVED;
    classification_warning("conflict: removed %s was modified by second party", name);
    return FileStatus::UNRESOLVED_CONFLICT;
  }

  // Nothing may check out over, merge into or commit the conflict markers
  // before the user has looked at them.
  if (in_unresolved_conflict(v)) return FileStatus::UNRESOLVED_CONFLICT;

  if (!v.archive_revision) {
    if (!exists) {
      classification_warning("warning: %s is not (any longer) pertinent", name);
      return FileStatus::ENTRY_INVALID;
    }
    if (unchanged) {
      classification_warning("%s is no longer in the repository", name);
      return FileStatus::ENTRY_INVALID;
    }
    if (differs()) {
      classification_warning("conflict: %s is modified but no longer in the repository", name);
      return FileStatus::UNRESOLVED_CONFLICT;
    }
    classification_warning("warning: %s is not (any longer) pertinent", name);
    return FileStatus::ENTRY_INVALID;
  }

  auto entry_option = [&] { return v.entry ? v.entry->keyword_options : std::string(); };
  if (*v.archive_revision == revision) {
    if (!exists) {
      if (cmd_name == "update") classification_warning("warning: %s was lost", name);
      return FileStatus::NEEDS_CHECKOUT;
    }
    if (unchanged) {
      if (entry_option() != v.keyword_options) return FileStatus::NEEDS_CHECKOUT;
      refresh_sticky_entry(file, reset, v, entries);
      return FileStatus::UP_TO_DATE;
    }
    if (differs()) {
      refresh_sticky_entry(file, reset, v, entries);
      return FileStatus::LOCALLY_MODIFIED;
    }
    if (entry_option() != v.keyword_options) return FileStatus::NEEDS_CHECKOUT;
    return FileStatus::UP_TO_DATE;
  }

  if (!exists) {
    if (cmd_name == "update") classification_warning("warning: %s was lost", name);
    return FileStatus::NEEDS_CHECKOUT;
  }
  if (unchanged) return FileStatus::NEEDS_CHECKOUT;
  return differs() ? FileStatus::NEEDS_MERGE : FileStatus::NEEDS_CHECKOUT;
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
  return "Classify Error";
}

bool in_unresolved_conflict(const FileVersions& v) {
  if (!v.working_time || !v.recorded_time) return false;
  auto stamp = stamp_of_conflict(*v.recorded_time);
  return stamp && *stamp == *v.working_time;
}

FileStatus determine_status(const std::string& file, const VersionRequest& request, bool reset,
                            const std::string& repository, EntriesList& entries,
                            const ArchiveList* archives, FileVersions* versions_out) {
  FileVersions v = make_file_versions(repository, request, file, false, &entries, archives);
  FileStatus status = classify(file, v, request.force, reset, entries);
  if (versions_out) *versions_out = std::move(v);
  return status;
}

void refresh_sticky_entry(const std::string& file, bool reset, const FileVersions& v,
                          EntriesList& entries) {
  if (!reset && !v.sticky_tag && !v.sticky_date) return;
  const EntryRecord* entry = nullptr;
  if (const auto* node = entries.lookup(file)) entry = &node->data;
  std::optional<std::string> entry_tag = entry ? entry->sticky_tag : std::nullopt;
  std::optional<std::string> entry_date = entry ? entry->sticky_date : std::nullopt;
  if (!differ(entry_tag, v.sticky_tag) && !differ(entry_date, v.sticky_date)) return;
  Register(entries, file, v.working_revision.value_or(""), v.recorded_time.value_or(""),
           v.keyword_options, v.sticky_tag, v.sticky_date);
}
