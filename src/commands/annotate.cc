/*
 * Prints each file's lines, each with the revision, author and day that last changed it, over a
 * working tree walk. annotate_command parses the options into AnnotateSettings and has
 * recurse_tree call annotate_file for every file. annotate_file finds the file's versions, lets
 * chosen_revision pick the revision or decline, skips binary files, and has a RevisionReader
 * annotate the revision before print_annotation writes it. A skipped file is not an error, but a
 * file with no archive outside a new entry, or a failed annotation, counts one.
 */
#include "commands/annotate.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/option_table.h"
#include "base/paths.h"
#include "base/report.h"
#include "repo/revision_lookup.h"
#include "repo/revision_reader.h"
#include "workdir/file_versions.h"
#include "workdir/tree_walk.h"

namespace {

// What the options asked for; -r and -D exclude each other, which annotate_command enforces.
struct AnnotateSettings {
  bool local = false;
  std::optional<std::string> tag;   // -r
  std::optional<std::string> date;  // -D, dotted
  bool head_if_missing = false;     // -f
};

// The revision to annotate; none (after a warning where one is due) when the
// file has nothing to show.
std::optional<std::string> chosen_revision(const AnnotateSettings& settings,
                                           const FileVersions& versions,
                                           const std::string& shown) {
  // With -r or -D the revision is the archive's, as the request resolved it; the working revision
  // plays no part.
  if (settings.tag || settings.date) return versions.archive_revision;
  // A file without a working revision (one named but not in Entries) is shown as the archive has
  // it.
  if (!versions.working_revision) return versions.archive_revision;
  const std::string& revision = *versions.working_revision;
  if (revision == "0") {
    report_problem(0, 0, "%s is a new entry, no annotation available", shown.c_str());
    return std::nullopt;
  }
  // A file scheduled for removal is shown as it was.
  if (revision.starts_with('-')) return revision.substr(1);
  return revision;
}

void print_annotation(const std::string& shown, const std::vector<AnnotatedLine>& lines) {
  // Columns are at least 12 and 8 wide and widen to the longest revision and author of the file,
  // so every line's text starts in one column.
  size_t revision_width = 12;
  size_t author_width = 8;
  for (const AnnotatedLine& line : lines) {
    revision_width = std::max(revision_width, line.revision->version.size());
    author_width = std::max(author_width, line.revision->author.size());
  }
  std::printf("Annotations for %s\n***************\n", shown.c_str());
  std::string text;
  for (const AnnotatedLine& line : lines) {
    text.clear();
    append_text_line(text, line.line);
    // A last line without its newline still ends its output line.
    if (text.empty() || text.back() != '\n') text += '\n';
    std::printf("%-*s (%-*s %s): ", static_cast<int>(revision_width),
                line.revision->version.c_str(), static_cast<int>(author_width),
                line.revision->author.c_str(), annotation_day(line.revision->date).c_str());
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

int annotate_file(const RunContext& context, const AnnotateSettings& settings,
                  const std::string& file, const WalkPlace& place) {
  const std::string& repository = place.repository;
  const EntriesList* entries = place.entries;
  const ArchiveList* archives = place.archives;
  std::string shown = place.path_of(file);
  VersionRequest request;
  request.tag = settings.tag;
  request.date = settings.date;
  // -f clears force, letting the lookup fall back to the head when the tag or date is not found.
  request.force = !settings.head_if_missing;
  FileVersions versions = make_file_versions(context, repository, request, file, entries, archives);
  if (!versions.archive) {
    // A new entry has no archive yet: it gets a note, not an error.
    if (versions.working_revision && *versions.working_revision == "0") {
      report_problem(0, 0, "%s is a new entry, no annotation available", shown.c_str());
      return 0;
    }
    if (!context.really_quiet()) report_problem(0, 0, "nothing known about %s", shown.c_str());
    return 1;
  }
  std::optional<std::string> revision = chosen_revision(settings, versions, shown);
  if (!revision) return 0;
  // A binary archive, or -kb in the entry, means the file is skipped without counting as an error.
  if (versions.archive->is_binary() || versions.keyword_options == "-kb") {
    if (!context.really_quiet()) report_problem(0, 0, "skipping binary file %s", shown.c_str());
    return 0;
  }
  RevisionReader reader(versions.archive);
  std::vector<AnnotatedLine> lines;
  if (!reader.annotate(*revision, lines)) {
    report_problem(0, 0, "%s", reader.error().c_str());
    return 1;
  }
  print_annotation(shown, lines);
  return 0;
}

const OptionTable<AnnotateSettings>& option_table() {
  static const OptionTable<AnnotateSettings> table = {
      "Usage: %s %s [-lRf] [-r rev|-D date] [files...]\n",
      {'l', "\t-l\tLocal directory only, no recursion.\n", &AnnotateSettings::local},
      {'R', "\t-R\tProcess directories recursively.\n", {&AnnotateSettings::local, false}},
      {'f', "\t-f\tUse head revision if tag/date not found.\n", &AnnotateSettings::head_if_missing},
      {'r', "\t-r rev\tAnnotate file as of specified revision/tag.\n", &AnnotateSettings::tag},
      {'D', "\t-D date\tAnnotate file as of specified date.\n",
       [](AnnotateSettings& settings, const char* date) {
         settings.date = option_date_to_rcs(date).or_exit();
       }},
  };
  return table;
}

}  // namespace

const OptionList& annotate_options() { return option_table(); }

// A dotted date "YY.MM.DD.hh.mm.ss" gives "19YY-MM-DD"; a four-digit year is kept as it stands.
// Fewer than three parts return the text unchanged.
std::string annotation_day(std::string_view dotted) {
  // Year, month, day: the first three dotted parts.
  std::vector<std::string> parts;
  size_t start = 0;
  // Only the first three parts are split off; the time after them is never looked at.
  while (parts.size() < 3) {
    size_t dot = dotted.find('.', start);
    parts.emplace_back(dotted.substr(start, dot == std::string_view::npos ? dotted.npos
                                                                          : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 3) return std::string(dotted);
  if (parts[0].size() == 2) parts[0] = "19" + parts[0];
  return parts[0] + "-" + parts[1] + "-" + parts[2];
}

int annotate_command(const RunContext& context, int argc, char** argv) {
  AnnotateSettings settings;
  int first_file = option_table().parse(argc, argv, settings);
  // -r and -D together are a usage mistake, which ends the program.
  if (settings.tag && settings.date) option_table().usage();
  std::vector<std::string> files(argv + first_file, argv + argc);

  WalkCallbacks callbacks;
  callbacks.file = [&context, &settings](const std::string& file, const WalkPlace& place) {
    return annotate_file(context, settings, file, place);
  };
  callbacks.enter = announce_directories(context, "Annotating");
  WalkOptions walk = working_tree_walk(context, settings.local);
  walk.archive_read = ArchiveRead::kWhole;
  // As of a tag or date, files removed since count too.
  if (settings.tag || settings.date) walk.selection |= SELECT_REPOSITORY | SELECT_ATTIC;
  return recurse_tree(callbacks, files, walk);
}
