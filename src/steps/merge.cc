#include "steps/merge.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "repo/history_log.h"
#include "repo/rcs_programs.h"
#include "repo/revision_lookup.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/journal.h"

namespace {

constexpr const char* kConflictMarker = ">>>>>>> ";


// The backup must exist before rcsmerge touches the file; the working file
// may be read-only after a checkout, and rcsmerge needs to rewrite it.
std::string back_up_before_merge(const RunContext& context, const std::string& file,
                                 const std::string& entries_revision) {
  std::string backup = merge_backup_name(context, file, entries_revision);
  remove_file(context, backup);
  duplicate_file(context, file, backup);
  set_writable(context, file, true);
  return backup;
}

// rcsmerge failed: whatever it left in the working file is replaced by the
// copy taken before. Returns the error count of the step (1).
int restore_after_failed_merge(const RunContext& context, int status, const std::string& revision,
                               const std::string& file, const WalkPlace& place,
                               const std::string& backup) {
  int error = status == -1 ? errno : 0;
  std::string shown = place.path_of(file);
  std::string shown_backup = place.path_of(backup);
  journal_end(context, file).or_exit();
  report_problem(0, error, "could not merge revision %s of %s", revision.c_str(), shown.c_str());
  if (status == -1) {
    // The program never ran, so the file is intact; put the copy back anyway
    // before the fatal message ends the program.
    move_file(context, backup, file);
    report_problem(1, 0, "restoring %s from backup file %s", shown.c_str(), shown_backup.c_str());
  }
  report_problem(0, 0, "restoring %s from backup file %s", shown.c_str(), shown_backup.c_str());
  move_file(context, backup, file);
  return 1;
}

// Whether any archive of the directory has the symbol `tag`.
bool tag_known_elsewhere(const std::string& tag, const ArchiveList& archives) {
  for (const auto& node : archives)
    if (node.data && node.data->symbol(tag)) return true;
  return false;
}

}  // namespace

bool JoinRevisions::add(const std::string& argument) {
  std::optional<std::string>* revision = nullptr;
  std::optional<std::string>* date = nullptr;
  if (!revision1) {
    revision = &revision1;
    date = &date1;
  } else if (!revision2) {
    revision = &revision2;
    date = &date2;
  } else {
    return false;
  }
  auto colon = argument.find(':');
  if (colon == std::string::npos) {
    *revision = argument;
    date->reset();
  } else {
    *revision = argument.substr(0, colon);
    *date = option_date_to_rcs(argument.substr(colon + 1)).or_exit();
  }
  return true;
}

std::string merge_backup_name(const RunContext& context, const std::string& file,
                              const std::string& entries_revision) {
  if (!short_names) return ".#" + file + "." + entries_revision;
  // The backup is written by name: through a link, into whatever it names.
  require_admin_kind(ADM_MERGE_BACKUP_DIR, FileKind::kDirectory).or_exit();
  make_shared_directory(context, ADM_MERGE_BACKUP_DIR);  // a failure shows when the copy is made
  return join_path(ADM_MERGE_BACKUP_DIR, file);
}

std::optional<bool> has_conflict_markers(const std::string& path) {
  auto contents = read_file(path);
  if (!contents) return std::nullopt;
  const std::string marker = kConflictMarker;
  for (std::string::size_type at = 0; at < contents->size();) {
    if (contents->compare(at, marker.size(), marker) == 0) return true;
    auto newline = contents->find('\n', at);
    if (newline == std::string::npos) break;
    at = newline + 1;
  }
  return false;
}

int find_conflict_markers(const RunContext& context, const std::string& path) {
  if (context.trace) {
    std::fprintf(stderr, "-> system('grep' '-s' '^%s' '%s')\n", kConflictMarker, path.c_str());
    std::fflush(stderr);
  }
  if (context.noexec) return 0;
  auto found = has_conflict_markers(path);
  if (!found) return 2;
  return *found ? 0 : 1;
}

bool is_binary_file(const FileVersions& versions) {
  if (versions.keyword_options == "-kb") return true;
  if (versions.entry && versions.entry->keyword_options == "-kb") return true;
  return versions.archive && versions.archive->is_binary();
}

int merge_working_file(const RunContext& context, const std::string& file, const WalkPlace& place,
                       EntriesList& entries, FileVersions& versions, bool joining) {
  const std::string& repository = place.repository;
  std::string shown = place.path_of(file);
  const std::string entries_revision = versions.working_revision.value_or("");
  const std::string archive_revision = versions.archive_revision.value_or("");
  if (!versions.archive || archive_revision.empty()) {
    report_problem(0, 0, "could not merge revision %s of %s", entries_revision.c_str(),
                   shown.c_str());
    return 1;
  }
  std::string backup = back_up_before_merge(context, file, entries_revision);
  // Until Entries records the merge, a killed update leaves this line, and
  // the next command puts the backup back instead of merging twice.
  journal_begin(context, {JournalStep::Kind::kMerge, file, backup}).or_exit();

  int status = rcs_merge(context, {.keyword_option = versions.keyword_options,
                                   .first = entries_revision,
                                   .second = archive_revision})
                   .run(rcs_target(*versions.archive));
  if (status != 0 && status != 1)
    return restore_after_failed_merge(context, status, entries_revision, file, place, backup);

  bool conflicts = status == 1 || find_conflict_markers(context, file) == 0;
  // The old time stamp keeps a cleanly merged file classified as modified;
  // one with conflicts stays in conflict until the user changes it.
  std::string stamp = versions.recorded_time.value_or("");
  if (conflicts) stamp = conflict_time_stamp(working_time_stamp(file).value_or(""));
  Register(context, entries, file, archive_revision, stamp, recorded_keyword_options(versions),
           versions.sticky_tag, versions.sticky_date);
  // With the directory's Entries writes held, its caller strikes the step
  // out once they are written.
  if (!entries.held) journal_end(context, file).or_exit();
  if (joining) versions.working_revision = archive_revision;

  if (conflicts) {
    if (!context.noexec) report_problem(0, 0, "conflicts found in %s", shown.c_str());
    if (!context.really_quiet()) std::printf("C %s\n", shown.c_str());
    history_append(context, 'C', place.path, archive_revision, file, repository);
  } else {
    if (!context.really_quiet()) std::printf("M %s\n", shown.c_str());
    history_append(context, 'G', place.path, archive_revision, file, repository);
  }
  return 0;
}

std::optional<std::string> joined_revision(const RcsArchive& archive, const JoinRevisions& join) {
  if (join.revision2)
    return resolve_revision(&archive, *join.revision2, join.date2.value_or(""), true);
  if (join.revision1)
    return resolve_revision(&archive, *join.revision1, join.date1.value_or(""), true);
  return std::nullopt;
}

std::optional<std::string> join_base_revision(const std::string& file, const RcsArchive& archive,
                                              const ArchiveList* archives,
                                              const JoinRevisions& join) {
  if (join.revision2)
    return resolve_revision(&archive, *join.revision1, join.date1.value_or(""), true);
  if (!join.revision1 || !archives) return std::nullopt;
  // A branch is merged from the revision it sprouts from.
  auto branch = branch_of_tag(file, *join.revision1, *archives);
  if (!branch) return std::nullopt;
  auto dot = branch->rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  return branch->substr(0, dot);
}

int join_into_file(const RunContext& context, const std::string& file, const WalkPlace& place,
                   EntriesList& entries, const FileVersions& versions, const JoinRevisions& join) {
  const ArchiveList* archives = place.archives;
  if (!join.revision1) return 0;
  if (!versions.working_revision || !versions.archive || versions.archive->path.empty())
    return 0;
  const std::string& entries_revision = *versions.working_revision;
  // Added and removed files have no revision to merge into, and a file that
  // is gone (dropped, or never there) has nothing to copy aside.
  if (entries_revision == "0" || entries_revision[0] == '-') return 0;
  if (!context.noexec && !path_exists(file)) return 0;
  const RcsArchive* archive = versions.archive.get();
  std::string shown = place.path_of(file);

  std::optional<std::string> first, second;
  if (join.revision2) {
    second = resolve_revision(archive, *join.revision2, join.date2.value_or(""), true);
    if (!second) {
      if (!context.quiet && !join.date2)
        report_problem(0, 0, "cannot find revision %s in file %s", join.revision2->c_str(),
                       file.c_str());
      return 0;
    }
    first = resolve_revision(archive, *join.revision1, join.date1.value_or(""), true);
    if (!first) {
      if (!context.quiet && !join.date1)
        report_problem(0, 0, "cannot find revision %s in file %s", join.revision1->c_str(),
                       shown.c_str());
      return 0;
    }
    // Both ends on the branch the file already is at the tip of: nothing new.
    auto last_dot = first->rfind('.');
    if (entries_revision == *second && count_dots(*first) == count_dots(*second) &&
        last_dot != std::string::npos && second->compare(0, last_dot + 1, *first, 0, last_dot + 1) == 0)
      return 0;
  } else {
    second = resolve_revision(archive, *join.revision1, join.date1.value_or(""), true);
    if (!second) {
      // Other files know the tag, this one does not (any longer): it was
      // removed there, or never added. Either way the join leaves it as it
      // is, and says so. A tag no file knows is a mistyped one.
      if (!context.really_quiet() && archives && tag_known_elsewhere(*join.revision1, *archives))
        report_problem(0, 0, "%s is not in %s; it is not removed here", shown.c_str(),
                       join.revision1->c_str());
      return 0;
    }
    if (*second == entries_revision) return 0;
    first = join_base_revision(file, *archive, archives, join);
  }
  if (first && *first == *second) return 0;

  if (is_binary_file(versions)) {
    report_problem(0, 0, "binary file %s was not joined; it is left as it is", shown.c_str());
    return 0;
  }
  // A merge earlier in this update may have left conflicts; they stay
  // recorded whatever the join adds.
  std::optional<std::string> marked;
  if (const auto* before = entries.lookup(file))
    marked = stamp_of_conflict(before->data.entry_time);
  bool was_in_conflict = marked && marked == working_time_stamp(file);
  std::string backup = back_up_before_merge(context, file, entries_revision);
  journal_begin(context, {JournalStep::Kind::kMerge, file, backup}).or_exit();

  // Keywords stay unexpanded unless the file asks otherwise: their values
  // differ from revision to revision and would conflict.
  int status =
      rcs_merge(context, {.keyword_option =
                              versions.keyword_options.empty() ? "-kk" : versions.keyword_options,
                          .first = first.value_or(""),
                          .second = *second})
          .run(rcs_target(*archive));
  if (status != 0 && status != 1)
    return restore_after_failed_merge(context, status, *second, file, place, backup);

  bool conflicts = status == 1 || find_conflict_markers(context, file) == 0;
  if (conflicts) {
    if (!context.noexec) report_problem(0, 0, "conflicts during merge of %s", shown.c_str());
    if (!context.really_quiet()) std::printf("C %s\n", shown.c_str());
  }
  const auto* node = entries.lookup(file);
  if ((conflicts || was_in_conflict) && node) {
    EntryRecord entry = node->data;
    Register(context, entries, file, entry.entry_revision,
             conflict_time_stamp(working_time_stamp(file).value_or("")), entry.keyword_options,
             entry.sticky_tag, entry.sticky_date);
  }
  if (!entries.held) journal_end(context, file).or_exit();
  return 0;
}
