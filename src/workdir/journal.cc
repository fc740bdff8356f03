/*
 * Keeps the current directory's journal as one line per step: journal_begin reads the existing
 * steps, appends the new ones and rewrites the whole file, and journal_end drops a file's steps
 * and rewrites the rest. recover_journal reads every step and settles each one. A merge is undone
 * by copying its backup back. A check-in is finished or undone depending on whether the archive
 * now holds a revision with the saved text. Lines that do not parse are skipped when reading, so
 * they do not survive the next rewrite.
 */
#include "workdir/journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "repo/rcs_archive.h"
#include "repo/rcs_programs.h"
#include "repo/revision_lookup.h"
#include "repo/stored_text.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/entries_file.h"
#include "workdir/file_versions.h"

namespace {

// An empty list removes the journal rather than leaving an empty file, so striking out the last
// step leaves no HOB/Journal.
Status write_steps(const RunContext& run, const std::vector<JournalStep>& steps) {
  if (steps.empty()) {
    remove_file(run, ADM_JOURNAL);
    return {};
  }
  std::string text;
  for (const JournalStep& step : steps) text += format_journal_step(step) + "\n";
  if (!write_file_atomically(run, ADM_JOURNAL, text))
    return unexpected(make_problem(errno, "cannot write %s", ADM_JOURNAL));
  return {};
}

// Returns 1 (counted as unsettled) when the backup is gone. The backup is duplicated, not moved,
// so it is still there after the undo.
int undo_merge(const RunContext& run, const JournalStep& step, const std::string& shown) {
  if (!path_exists(step.backup)) {
    report_problem(0, 0, "cannot undo the interrupted merge into %s: %s is gone", shown.c_str(),
                   step.backup.c_str());
    return 1;
  }
  duplicate_file(run, step.backup, step.file);
  report_problem(0, 0, "undid the interrupted merge into %s: its text before the merge is back",
                 shown.c_str());
  return 0;
}

// Returns 0 when the step is finished or undone and 1 when it cannot be settled. It returns a
// problem only when Entries cannot be read.
Expected<int> settle_check_in(const RunContext& run, const JournalStep& step, const std::string& repository,
                              const std::string& shown) {
  const std::string backup = working_file_backup(step.file);
  RcsArchivePtr archive = archive_or_warning(locate_archive(step.file, repository), true);

  // Our revision is one with our text: the copy taken before ci, or, once
  // that is gone, the working file (as stored, or as co expanded it).
  std::optional<std::string> stored;
  // Entries are read first because the entry's keyword option is needed both to match an expanded
  // working file and to register the result.
  Expected<EntriesList> read = read_entries(run, false);
  if (!read) return unexpected(std::move(read.error()));
  EntriesList& entries = *read;
  const auto* node = entries.lookup(step.file);
  EntryRecord entry = node ? node->data : EntryRecord{};
  // Only "-k..." options take part in matching and checkout; any other recorded option counts as
  // none here.
  std::string keyword_option = entry.keyword_options.starts_with("-k") ? entry.keyword_options : "";
  // A revision can only be ours if ci added one. For example, with revisions_before 3 and 4
  // versions now, the search runs; with still 3, `stored` stays empty and the step is undone. The
  // start time is passed along so the search can use it.
  if (archive && archive->versions.size() > step.revisions_before) {
    RcsTarget target = rcs_target(*archive);
    // The backup was taken before ci and is compared as stored (-ko). The working file may have
    // been expanded by co, so the entry's option is also offered.
    if (path_exists(backup))
      stored = revision_holding_text(run, *archive, target, backup, step.since, {"-ko"});
    else if (path_exists(step.file))
      stored = revision_holding_text(run, *archive, target, step.file, step.since,
                                     {"-ko", keyword_option});
  }

  // No revision of ours exists. If the working file survives, it is kept and the backup is
  // dropped; only when it is gone does the backup take its place.
  if (!stored) {
    // ci never made its revision: the working file is the user's text.
    if (!path_exists(step.file) && path_exists(backup)) {
      move_file(run, backup, step.file);
      report_problem(0, 0, "%s is back from %s after an interrupted commit", shown.c_str(),
                     backup.c_str());
    } else {
      remove_file(run, backup);
    }
    return 0;
  }

  // The revision is stored: give the file back as co would have, and record it.
  std::string revision = *stored;
  // A present working file is left as it is. If co fails, the backup is moved back and the step
  // counts as unsettled.
  if (!path_exists(step.file)) {
    CheckOut how;
    how.revision = revision;
    how.keyword_option = keyword_option;
    RcsTarget target = rcs_target(*archive);
    target.working_file = step.file;
    if (rcs_check_out(run, how).run(target) != 0) {
      if (path_exists(backup)) move_file(run, backup, step.file);
      report_problem(0, 0, "could not check out %s after an interrupted commit; your text is back",
                     shown.c_str());
      return 1;
    }
  }
  // As the commit leaves it: co wrote it read-only.
  set_writable(run, step.file, true);
  if (!run.writable) set_writable(run, step.file, false);
  // `entry` is a copy taken before Register. An entry revision of "0" marks an add, whose options
  // and description files are no longer needed afterwards.
  bool added = entry.entry_revision == "0";
  Register(run, entries, step.file, revision, working_time_stamp(step.file).value_or(""),
           entry.keyword_options, entry.sticky_tag, entry.sticky_date);
  remove_file(run, backup);
  if (added) {
    remove_file(run, add_options_file(step.file));
    remove_file(run, add_description_file(step.file));
  }
  report_problem(0, 0, "finished the interrupted commit of %s (revision %s)", shown.c_str(),
                 revision.c_str());
  return 0;
}

}  // namespace

// The start time is written only when positive, e.g. "/C/b.c/3" for since 0 and
// "/C/b.c/3/1765600000" otherwise.
std::string format_journal_step(const JournalStep& step) {
  if (step.kind == JournalStep::Kind::kMerge) return "/M/" + step.file + "/" + step.backup;
  std::string line = "/C/" + step.file + "/" + std::to_string(step.revisions_before);
  if (step.since > 0) line += "/" + std::to_string(step.since);
  return line;
}

std::optional<JournalStep> parse_journal_step(std::string_view line) {
  // The shortest possible step is four characters, such as "/M/x", and the kind letter must sit
  // between two slashes.
  if (line.size() < 4 || line[0] != '/' || line[2] != '/') return std::nullopt;
  JournalStep step;
  if (line[1] == 'M')
    step.kind = JournalStep::Kind::kMerge;
  else if (line[1] == 'C')
    step.kind = JournalStep::Kind::kCheckIn;
  else
    return std::nullopt;
  std::string_view rest = line.substr(3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  step.file = std::string(rest.substr(0, slash));
  rest.remove_prefix(slash + 1);
  // The journal may come from someone else: it names a file of this
  // directory and, for a merge, its backup here or in Merge.Bak, nothing else.
  if (step.file == "." || step.file == "..") return std::nullopt;
  if (step.kind == JournalStep::Kind::kMerge) {
    if (rest.empty()) return std::nullopt;
    step.backup = std::string(rest);
    // A backup is accepted only as exactly Merge.Bak/FILE or as a bare name in this directory. For
    // example, "Merge.Bak/b.c" for a.c is refused.
    std::string in_backup_dir = std::string(ADM_MERGE_BACKUP_DIR) + "/" + step.file;
    if (step.backup != in_backup_dir &&
        (step.backup.find('/') != std::string::npos || step.backup == "." || step.backup == ".."))
      return std::nullopt;
  } else {
    const char* last = rest.data() + rest.size();
    // from_chars needs at least one digit and accepts no sign for the unsigned count. A trailing
    // "/" with nothing after it fails at the second parse.
    auto [end, error] = std::from_chars(rest.data(), last, step.revisions_before);
    if (error != std::errc()) return std::nullopt;
    if (end != last) {
      if (*end != '/') return std::nullopt;
      auto [since_end, since_error] = std::from_chars(end + 1, last, step.since);
      // A signed parse accepts "-2", hence the separate check for a negative time.
      if (since_error != std::errc() || since_end != last || step.since < 0) return std::nullopt;
    }
  }
  return step;
}

Expected<std::vector<JournalStep>> journal_steps() {
  std::vector<JournalStep> steps;
  auto lines = read_lines(ADM_JOURNAL);
  if (!lines) {
    // A missing journal means no steps. Any other read failure, such as HOB/Journal being a
    // directory, is returned as a problem.
    if (errno == ENOENT) return steps;
    return unexpected(make_problem(errno, "cannot read %s", ADM_JOURNAL));
  }
  for (const FileLine& line : *lines)
    if (auto step = parse_journal_step(line.text)) steps.push_back(std::move(*step));
  return steps;
}

Status journal_begin(const RunContext& run, const JournalStep& step) {
  return journal_begin(run, std::vector<JournalStep>{step});
}

Status journal_begin(const RunContext& run, const std::vector<JournalStep>& new_steps) {
  if (run.noexec || new_steps.empty()) return {};
  Expected<std::vector<JournalStep>> steps = journal_steps();
  if (!steps) return unexpected(std::move(steps.error()));
  // Existing steps keep their order and the new ones follow. A repeated step is not merged with an
  // earlier one.
  steps->insert(steps->end(), new_steps.begin(), new_steps.end());
  return write_steps(run, *steps);
}

Status journal_end(const RunContext& run, const std::string& file) {
  return journal_end(run, std::vector<std::string>{file});
}

Status journal_end(const RunContext& run, const std::vector<std::string>& files) {
  // Without a journal there is nothing to strike out, and none is created.
  if (run.noexec || files.empty() || file_kind(ADM_JOURNAL) == FileKind::kMissing) return {};
  Expected<std::vector<JournalStep>> steps = journal_steps();
  if (!steps) return unexpected(std::move(steps.error()));
  std::erase_if(*steps, [&](const JournalStep& step) {
    return std::find(files.begin(), files.end(), step.file) != files.end();
  });
  return write_steps(run, *steps);
}

// Steps are settled in journal order. A problem from a check-in returns at once and leaves the
// journal in place; otherwise the journal is removed even when some steps failed, and those
// failures are counted in the result.
Expected<int> recover_journal(const RunContext& run, const WalkPlace& place) {
  if (run.noexec || file_kind(ADM_JOURNAL) == FileKind::kMissing) return 0;
  Expected<std::vector<JournalStep>> read = journal_steps();
  if (!read) return unexpected(std::move(read.error()));
  const std::vector<JournalStep>& steps = *read;
  const std::string& repository = place.repository;
  int failed = 0;
  for (const JournalStep& step : steps) {
    std::string shown = place.shown(step.file);
    if (step.kind == JournalStep::Kind::kMerge) {
      failed += undo_merge(run, step, shown);
    } else {
      Expected<int> settled = settle_check_in(run, step, repository, shown);
      if (!settled) return settled;
      failed += *settled;
    }
  }
  remove_file(run, ADM_JOURNAL);
  return failed;
}
