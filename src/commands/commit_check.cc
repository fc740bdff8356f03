#include "commands/commit_check.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/run_context.h"
#include "repo/info_files.h"
#include "repo/revision_lookup.h"
#include "steps/commit_archive.h"
#include "steps/log_message.h"
#include "steps/merge.h"
#include "workdir/classify.h"
#include "workdir/directory_plan.h"
#include "workdir/entries_file.h"
#include "workdir/no_diff.h"
#include "workdir/tree_walk.h"

namespace {

ChangeKind change_kind(FileStatus status) {
  switch (status) {
    case FileStatus::LOCALLY_ADDED: return ChangeKind::ADDED;
    case FileStatus::LOCALLY_REMOVED: return ChangeKind::REMOVED;
    default: return ChangeKind::MODIFIED;
  }
}

void cut_at_last_dot(std::string& number) {
  auto dot = number.rfind('.');
  if (dot != std::string::npos) number.erase(dot);
}

// How the check walk classifies a file. The classifications may ask for the
// no-difference check; the answer does not depend on the revision asked for
// (it compares with the entry's revision), so one check serves them all.
struct CommitVerdict {
  FileStatus status = FileStatus::UNKNOWN;
  FileVersions versions;
  bool needs_comparison = false;
  // What the classification had to say about the status (none for a status
  // the commit's rules turned into another).
  std::string warning;
};

// Classifies `file` for the commit as the -r option asks, with what the
// no-difference check found (if asked yet). Nothing is shown or changed.
CommitVerdict classify_for_commit(const RunContext& context, const CommitSettings& settings,
                                  const std::string& file, const WalkPlace& place,
                                  EntriesList& entries, Comparison comparison) {
  CommitVerdict verdict;
  auto classify = [&](const std::optional<std::string>& tag) {
    VersionRequest request;
    request.tag = tag;
    request.force = true;
    verdict.versions =
        make_file_versions(context, place.repository, request, file, &entries, place.archives);
    ClassifyOptions options;
    options.place = &place;
    Classification c = classify_file(file, verdict.versions, request, options, comparison);
    verdict.needs_comparison = c.needs_comparison;
    verdict.status = c.status;
    verdict.warning = c.warning;
    return c.status;
  };
  auto turn_into = [&verdict](FileStatus status) {
    if (status != verdict.status) verdict.warning.clear();
    verdict.status = status;
  };

  if (!settings.tag || !settings.numeric_tag) {
    classify(settings.tag);
    return verdict;
  }

  const std::string& tag = *settings.tag;
  if (count_dots(tag) < 2) {
    // A trunk revision (2, 1.5): the file must be up to date with the head
    // first; then it is judged against the revision asked for, so that
    // unchanged, modified and added files alike go to that revision.
    FileStatus head_status = classify(std::nullopt);
    if (verdict.needs_comparison) return verdict;
    if (head_status != FileStatus::UP_TO_DATE && head_status != FileStatus::LOCALLY_MODIFIED &&
        head_status != FileStatus::LOCALLY_ADDED)
      return verdict;
    FileStatus status = classify(tag);
    if (verdict.needs_comparison) return verdict;
    if (status == FileStatus::ENTRY_INVALID) status = FileStatus::LOCALLY_MODIFIED;
    if (head_status == FileStatus::LOCALLY_MODIFIED && status == FileStatus::UNRESOLVED_CONFLICT)
      status = FileStatus::LOCALLY_MODIFIED;
    turn_into(status);
    return verdict;
  }

  // A branch, or a revision on one (which stands for its branch).
  std::string branch = tag;
  if (count_dots(branch) % 2 == 1) cut_at_last_dot(branch);
  FileStatus status = classify(branch);
  if (verdict.needs_comparison) return verdict;
  if ((status == FileStatus::ENTRY_INVALID || status == FileStatus::UNRESOLVED_CONFLICT) &&
      branch.find('.') != std::string::npos) {
    // A new branch: the file must be up to date with its branch point.
    cut_at_last_dot(branch);
    status = classify(branch);
    if (verdict.needs_comparison) return verdict;
    if (status == FileStatus::UP_TO_DATE || status == FileStatus::ENTRY_INVALID)
      turn_into(FileStatus::LOCALLY_MODIFIED);
  }
  verdict.versions.sticky_tag = tag;
  return verdict;
}

// Whether the directory's archives hold symbolic `tag`, and none of them as a
// branch: a release tag, which a file added under it must not change. (A tag
// no archive holds, in a directory made on a branch, can't be told.)
bool names_no_branch(const std::string& tag, const ArchiveList& archives) {
  bool named = false;
  for (const auto& node : archives) {
    if (!node.key || !node.data || !node.data->symbol(tag)) continue;
    if (tag_is_branch(*node.key, tag, archives)) return false;
    named = true;
  }
  return named;
}

// The rules a change must pass; the message of the first one broken, or 0.
int check_commit_rules(const CommitSettings& settings, const std::string& file,
                       const WalkPlace& place, FileStatus status, const FileVersions& v,
                       const ArchiveList& archives) {
  const std::string& repository = place.repository;
  std::string shown = place.shown(file);
  const char* name = shown.c_str();
  if (!settings.tag || !settings.numeric_tag) {
    if (v.sticky_date) {
      report_problem(0, 0, "cannot commit with sticky date for file `%s'", name);
      return 1;
    }
    if (status == FileStatus::LOCALLY_MODIFIED && v.sticky_tag &&
        !tag_is_branch(file, *v.sticky_tag, archives)) {
      report_problem(0, 0, "sticky tag `%s' for file `%s' is not a branch",
                     v.sticky_tag->c_str(), name);
      return 1;
    }
    // A new file has no archive to ask, so its directory's archives tell.
    if (status == FileStatus::LOCALLY_ADDED && v.sticky_tag &&
        !begins_with_digit(*v.sticky_tag) && names_no_branch(*v.sticky_tag, archives)) {
      report_problem(0, 0, "sticky tag `%s' for file `%s' is not a branch",
                     v.sticky_tag->c_str(), name);
      return 1;
    }
  }
  if (status == FileStatus::LOCALLY_REMOVED && v.sticky_tag && begins_with_digit(*v.sticky_tag)) {
    report_problem(0, 0, "cannot remove file `%s' which has a numeric sticky tag of `%s'", name,
                   v.sticky_tag->c_str());
    return 1;
  }
  if (status == FileStatus::LOCALLY_ADDED) {
    std::string archive = commit_archive_path(file, repository);
    // An archive without revisions was left by an interrupted commit; the
    // creation clears it.
    if (is_readable(archive) && !revives_old_archive(file, repository, v.sticky_tag) &&
        !archive_holds_no_revision(archive)) {
      report_problem(0, 0, "cannot add file `%s' when RCS file `%s' already exists", name,
                     archive.c_str());
      return 1;
    }
    if (v.sticky_tag && begins_with_digit(*v.sticky_tag) && count_dots(*v.sticky_tag) > 1) {
      report_problem(0, 0, "cannot add file `%s' with revision `%s'; must be on trunk", name,
                     v.sticky_tag->c_str());
      return 1;
    }
  }
  return 0;
}

void record_change(CommitRun& run, const std::string& file, const WalkPlace& place,
                   FileStatus status, const FileVersions& v, const ArchiveList& archives) {
  const std::string& key = place.directory;
  if (!run.pending_commits.contains(key)) run.pending_commits.insert(key);
  CommitDirectory& directory = run.pending_commits.lookup(key)->data;
  directory.changes.push_back({file, change_kind(status)});

  CommitItem item;
  item.status = status;
  if (v.sticky_tag) {
    if (begins_with_digit(*v.sticky_tag))
      item.revision = *v.sticky_tag;
    else
      item.revision = branch_of_tag(file, *v.sticky_tag, archives);
  }
  item.tag = v.sticky_tag;
  item.archive = v.archive;
  directory.items.insert(file, std::move(item));
}

// Whether the file still holds the conflict markers of the merge that Entries
// records for it: saving it unchanged must not slip them in.
bool holds_recorded_conflict(const std::string& file, const FileVersions& v) {
  if (!v.recorded_time || !stamp_of_conflict(*v.recorded_time)) return false;
  return has_conflict_markers(file).value_or(false);
}

// Judges one file as classified: 0, or 1 after the message that stops the
// commit. Changes are recorded for the commit walk.
int check_verdict(CommitRun& run, const std::string& file, const WalkPlace& place,
                  const CommitVerdict& verdict, const ArchiveList& archives) {
  const RunContext& context = run.context;
  const FileVersions& v = verdict.versions;
  std::string shown = place.shown(file);
  const char* name = shown.c_str();
  // A file nobody here touched that only needs a checkout (someone else
  // committed it) is none of this commit's business. Under -r every file
  // goes to the revision asked for, so there the check stays.
  bool unmodified = v.working_time && v.working_revision && *v.working_revision != "0" &&
                    (*v.working_revision)[0] != '-';
  if (verdict.status == FileStatus::NEEDS_CHECKOUT && unmodified && !run.settings.tag)
    return 0;
  // What made the file fail the check, before the check's own word. An
  // unknown file has its own message, and a removal is judged below.
  if (!verdict.warning.empty() && !context.really_quiet() &&
      verdict.status != FileStatus::UNKNOWN && verdict.status != FileStatus::LOCALLY_REMOVED &&
      verdict.status != FileStatus::UP_TO_DATE)
    report_problem(0, 0, "%s", verdict.warning.c_str());
  switch (verdict.status) {
    case FileStatus::UNKNOWN:
      report_problem(0, 0, "nothing known about `%s'", name);
      return 1;
    case FileStatus::UNRESOLVED_CONFLICT:
      if (in_unresolved_conflict(v)) {
        report_problem(0, 0, "file %s had a conflict and has not been modified", name);
        return 1;
      }
      report_problem(0, 0, "Up-to-date check failed for `%s'", name);
      return 1;
    case FileStatus::NEEDS_CHECKOUT:
      // Deleted by hand and never removed: committing can't tell which was meant.
      if (!v.working_time && v.working_revision && *v.working_revision != "0" &&
          (*v.working_revision)[0] != '-') {
        report_problem(0, 0,
                       "%s was deleted but not removed; `hob remove %s' removes it from the "
                       "repository, `hob update %s' brings it back",
                       name, name, name);
        return 1;
      }
      report_problem(0, 0, "Up-to-date check failed for `%s'", name);
      return 1;
    case FileStatus::NEEDS_MERGE:
    case FileStatus::ENTRY_INVALID:
      report_problem(0, 0, "Up-to-date check failed for `%s'", name);
      return 1;
    case FileStatus::UP_TO_DATE:
      return 0;
    case FileStatus::LOCALLY_REMOVED:
      // The file came back, or was never removed: committing the removal
      // would retire whatever the archive holds now, someone else's newer
      // revision too.
      if (v.working_time) {
        report_problem(0, 0, "%s should be removed and is still there", name);
        return 1;
      }
      [[fallthrough]];
    case FileStatus::LOCALLY_MODIFIED:
    case FileStatus::LOCALLY_ADDED:
      if (check_commit_rules(run.settings, file, place, verdict.status, v, archives) != 0)
        return 1;
      if (verdict.status == FileStatus::LOCALLY_MODIFIED) {
        if (!run.settings.commit_markers && holds_recorded_conflict(file, v)) {
          report_problem(0, 0,
                         "%s still contains the conflict markers of its merge; remove them, "
                         "or commit them on purpose with `hob commit -c'",
                         name);
          return 1;
        }
        // Markers of no recorded conflict can be meant (a file about merging).
        if (has_conflict_markers(file).value_or(false))
          report_problem(0, 0, "%s still contains conflict markers", name);
      }
      record_change(run, file, place, verdict.status, v, archives);
      return 0;
  }
  report_problem(0, 0, "Unknown status 0x%x for `%s'", static_cast<unsigned>(verdict.status),
                 name);
  return 0;
}

// One file as the check walk meets it: classified at once, or waiting for
// the no-difference check, which runs for all of the directory's files
// together once they are all met; then judged in file order.
struct CheckStep {
  std::string name;
  std::optional<CommitVerdict> verdict{};  // final already
  std::optional<size_t> comparison{};      // else its ticket
  // What stands where a tracked or added file should be, when it is
  // nothing ci may read (a link: its target would be published).
  std::optional<FileKind> refused{};
};

class CommitCheck {
 public:
  explicit CommitCheck(CommitRun& run) : run_(run) {}
  // The walk's file callback.
  int add(const std::string& file, const WalkPlace& place);
  // The walk's files_visited callback: the directory's error count.
  int judge(const WalkPlace& place);

 private:
  EntriesList& entries(const WalkPlace& place) {
    return place.entries ? *place.entries : no_entries_;
  }

  CommitRun& run_;
  DirectoryPlan<CheckStep> plan_;
  EntriesList no_entries_;
};

int CommitCheck::add(const std::string& file, const WalkPlace& place) {
  return plan_.add(CheckStep{.name = file}, [&](CheckStep& step) {
    EntriesList& list = entries(place);
    CommitVerdict verdict =
        classify_for_commit(run_.context, run_.settings, file, place, list, Comparison::NOT_MADE);
    if (list.lookup(file) && working_file_refused(verdict.versions)) {
      step.refused = verdict.versions.working_kind;
      step.verdict = std::move(verdict);
    } else if (verdict.needs_comparison) {
      step.comparison = plan_.comparisons(run_.context).add(file, verdict.versions);
    } else {
      step.verdict = std::move(verdict);
    }
    return 0;
  });
}

int CommitCheck::judge(const WalkPlace& place) {
  ArchiveList no_archives;
  const ArchiveList& archives = place.archives ? *place.archives : no_archives;
  int errors = plan_.carry_out([&](CheckStep& step, std::optional<int>) {
    if (step.refused) {
      report_problem(0, 0, "%s is %s; not committed", place.shown(step.name).c_str(),
                     file_kind_text(*step.refused));
      return 1;
    }
    if (!step.verdict) {
      Comparison found = plan_.comparisons(run_.context).result(*step.comparison);
      step.verdict =
          classify_for_commit(run_.context, run_.settings, step.name, place, entries(place), found);
    }
    return check_verdict(run_, step.name, place, *step.verdict, archives);
  });
  no_entries_.clear();
  return errors;
}

// One commitinfo filter: the program of `filter` with the repository
// directory and the added and modified files (removed files are no longer
// there to be checked).
int run_precommit_filter(const RunContext& context, const std::string& repository,
                         const std::string& filter, const ChangeList& changes) {
  std::vector<std::string> words = split_words(filter);
  if (words.empty()) return 0;
  // Only the program is looked for; the rest of the line are its options.
  if (words[0][0] == '/' && !path_exists(words[0])) {
    report_problem(0, errno, "cannot find pre-commit filter `%s'", filter.c_str());
    return 1;
  }
  Command command;
  command.words_from(filter).arg(repository);
  for (const FileChange& change : changes)
    if (change.kind == ChangeKind::ADDED || change.kind == ChangeKind::MODIFIED)
      command.arg(change.name);
  int status = command.run(context, {}, RUN_EVEN_IF_NOEXEC);
  if (status == -1) {
    // A check that cannot run has not passed.
    report_problem(0, errno, "cannot run pre-commit filter `%s'", filter.c_str());
    return 1;
  }
  return status;
}

int check_directory_done(CommitRun& run, int errors, const WalkPlace& place) {
  const std::string& repository = place.repository;
  const RunContext& context = run.context;
  CommitDirectory* directory = run.find_directory(place.directory);
  if (!directory || directory->changes.empty()) return errors;
  int result = scan_info_file(
      context, kCommitInfoFile, repository,
      [&](const std::string& repo, const std::string& filter) {
        return run_precommit_filter(context, repo, filter, directory->changes);
      },
      true);
  if (result > 0) {
    report_problem(0, 0, "Pre-commit check failed");
    errors += result;
  }
  return errors;
}

}  // namespace

int check_walk(CommitRun& run, const std::vector<std::string>& files, const WalkOptions& walk) {
  const RunContext& context = run.context;
  CommitCheck judging(run);
  WalkCallbacks check;
  check.file = [&judging](const std::string& file, const WalkPlace& place) {
    return judging.add(file, place);
  };
  check.files_visited = [&judging](const WalkPlace& place) { return judging.judge(place); };
  check.files_done = [&run](int errors, const WalkPlace& place) {
    return check_directory_done(run, errors, place);
  };
  check.enter = announce_directories(context, "Examining");
  return recurse_tree(check, files, walk);
}
