#include "commands/diff.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/option_table.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/temp_files.h"
#include "commands/quiet_options.h"
#include "repo/rcs_programs.h"
#include "repo/revision_lookup.h"
#include "workdir/file_versions.h"
#include "workdir/tree_walk.h"

namespace {

// A -r or -D request: a tag (or revision or branch number), or a dotted date.
struct DiffRequest {
  std::optional<std::string> tag;
  std::optional<std::string> date;
  bool given() const { return tag || date; }
};

struct DiffSettings {
  RunContext context;  // the command's own copy of the run: -Q and -q change it
  // Options for rcsdiff, each one word ("-c", "-C3", "-Lold label").
  std::vector<std::string> diff_options;
  std::string keyword_option;  // "-kk" ..., or "" for each file's own
  DiffRequest first;
  DiffRequest second;
  bool local = false;
  bool new_files = false;  // -N: added and removed files as whole-file diffs

  // A context or unified report carries file names in its headers: they are
  // written as paths from where the command started, so that the report
  // applies with "patch -p0" there.
  bool names_files() const {
    for (const std::string& option : diff_options)
      if (option == "-c" || option == "-u" || option.starts_with("-C") ||
          option.starts_with("-U"))
        return true;
    return false;
  }
};

// Copies a comparison's report from `report` to standard output. Where the
// report names files, an "Index:" line comes first and the header lines
// name `file` by its path `shown`.
void copy_report(const std::string& report, const DiffSettings& settings,
                 const std::string& file, const std::string& shown) {
  std::optional<std::string> text = read_file(report);
  if (!text) report_problem(1, errno, "cannot read %s", report.c_str());
  if (!settings.names_files()) {
    std::fwrite(text->data(), 1, text->size(), stdout);
    return;
  }
  if (text->starts_with("====")) std::printf("Index: %s\n", shown.c_str());
  bool in_headers = true;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    end = end == std::string::npos ? text->size() : end + 1;
    std::string_view line(text->data() + at, end - at);
    if (line.starts_with("@@") || line.starts_with("***************")) in_headers = false;
    if (line.starts_with("====")) in_headers = true;
    bool header = false;
    if (in_headers)
      for (const char* mark : {"--- ", "+++ ", "*** "})
        if (line.starts_with(std::string(mark) + file + "\t")) {
          std::printf("%s%s", mark, shown.c_str());
          std::fwrite(line.data() + 4 + file.size(), 1, line.size() - 4 - file.size(), stdout);
          header = true;
        }
    if (!header) std::fwrite(line.data(), 1, line.size(), stdout);
    at = end;
  }
}

// The options that `diff` itself takes: rcsdiff's own (-q, -V) left out.
std::vector<std::string> plain_diff_options(const DiffSettings& settings) {
  std::vector<std::string> options;
  for (const std::string& option : settings.diff_options)
    if (option != "-q" && !option.starts_with("-V")) options.push_back(option);
  return options;
}

// -N: an added file compared with nothing, or a removed file's revision
// compared with nothing, framed as rcsdiff frames a comparison.
int diff_whole_file(const RunContext& context, const DiffSettings& settings, const std::string& file,
                    const std::string& shown, const FileVersions& v) {
  bool added = *v.working_revision == "0";
  std::string old_text = "/dev/null";
  std::string temp;
  if (!added) {
    if (!v.archive) {
      report_problem(0, 0, "cannot find revision control file for %s", file.c_str());
      return 2;
    }
    temp = make_temp_file("hob");
    RcsOperation co = rcs_check_out(context, {.revision = v.working_revision->substr(1),
                                     .keyword_option = v.keyword_options,
                                     .to_stdout = true});
    co.redirections.output = temp;
    co.flags = RUN_EVEN_IF_NOEXEC;
    int status = co.run(rcs_target(*v.archive));
    if (status != 0) {
      int run_error = status == -1 ? errno : 0;
      remove_temp_file(temp);
      report_problem(0, run_error, "could not check out revision %s of %s",
                     v.working_revision->c_str() + 1, file.c_str());
      return 2;
    }
    old_text = temp;
  }
  std::string report = make_temp_file("hob");
  Command diff("diff");
  for (const std::string& option : plain_diff_options(settings)) diff.arg(option);
  diff.arg("-L").arg(added ? "/dev/null" : shown + "\t" + v.working_revision->substr(1));
  diff.arg("-L").arg(added ? shown : "/dev/null");
  diff.arg("--").arg(old_text).arg(added ? file : "/dev/null");
  std::fflush(stdout);
  int status = diff.run(context, Redirections{.output = report}, RUN_EVEN_IF_NOEXEC);
  if (!temp.empty()) remove_temp_file(temp);
  if (status == -1) {
    int run_error = errno;
    remove_temp_file(report);
    report_problem(1, run_error, "cannot start diff for %s", file.c_str());
  }
  if (settings.names_files()) std::printf("Index: %s\n", shown.c_str());
  std::printf("===================================================================\n");
  if (!added) std::printf("RCS file: %s\n", v.archive->path.c_str());
  std::printf("diff -N %s\n", shown.c_str());
  copy_report(report, settings, file, shown);
  remove_temp_file(report);
  std::fflush(stdout);
  return status;
}

void add_request(DiffSettings& settings, DiffRequest request) {
  if (settings.second.given())
    report_problem(1, 0, "no more than two revisions/dates can be specified");
  if (!settings.first.given())
    settings.first = std::move(request);
  else
    settings.second = std::move(request);
}

// The numeric revision `request` names in `file`; none after a warning when
// the file has no such revision. HEAD is what an update would bring (sticky
// tag or date applied), which `current` already holds.
std::optional<std::string> requested_revision(const RunContext& context, const DiffRequest& request, const std::string& file,
                                              const std::string& repository,
                                              const EntriesList* entries,
                                              const ArchiveList* archives,
                                              const FileVersions& current) {
  std::optional<std::string> revision;
  if (request.tag && *request.tag == "HEAD") {
    revision = current.archive_revision;
  } else {
    VersionRequest lookup;
    lookup.tag = request.tag;
    lookup.date = request.date;
    lookup.force = true;
    revision = make_file_versions(context, repository, lookup, file, entries, archives)
                   .archive_revision;
  }
  if (!revision) {
    if (request.tag)
      report_problem(0, 0, "tag %s is not in file %s", request.tag->c_str(), file.c_str());
    else
      report_problem(0, 0, "no revision for date %s in file %s", request.date->c_str(),
                     file.c_str());
  }
  return revision;
}

// Whether `revision`, checked out with `keyword_option`, is byte for byte
// the working file. A failed checkout counts as different, so that rcsdiff
// gets to say what is wrong.
bool revision_matches_working_file(const RunContext& context, const std::string& file, const std::string& revision,
                                   const std::string& keyword_option,
                                   const RcsArchive& archive) {
  std::string temp = make_temp_file("hob");
  RcsOperation co =
      rcs_check_out(context, {.revision = revision, .keyword_option = keyword_option, .to_stdout = true});
  co.redirections.output = temp;
  co.flags = RUN_EVEN_IF_NOEXEC;
  int status = co.run(rcs_target(archive));
  if (status == -1) {
    int run_error = errno;
    remove_temp_file(temp);
    report_problem(1, run_error, "fork failed during checkout of %s", archive.path.c_str());
  }
  bool same = status == 0 && files_differ(file, temp) == 0;
  remove_temp_file(temp);
  return same;
}

struct RevisionPair {
  std::string first;
  std::optional<std::string> second;  // none: compare with the working file
};

// The revisions to hand to rcsdiff for `file`, or none when there is
// nothing to show (or a warning has already said why not).
std::optional<RevisionPair> choose_diff_revisions(const RunContext& context, const DiffSettings& settings,
                                                  const std::string& file,
                                                  const std::string& repository,
                                                  const EntriesList* entries,
                                                  const ArchiveList* archives,
                                                  const FileVersions& v) {
  std::optional<std::string> first;
  if (settings.first.given()) {
    first = requested_revision(context, settings.first, file, repository, entries, archives, v);
    if (!first) return std::nullopt;
  }

  if (!settings.second.given()) {
    const std::string& working = *v.working_revision;
    if (!first || *first == working) {
      bool unchanged = v.working_time && v.recorded_time && *v.working_time == *v.recorded_time;
      bool same_keywords =
          settings.keyword_option.empty() || settings.keyword_option == v.keyword_options;
      if (unchanged && same_keywords) return std::nullopt;
      if (!first) first = working;
    }
    const std::string& keywords =
        settings.keyword_option.empty() ? v.keyword_options : settings.keyword_option;
    // A touched file often holds the very text it was checked out with.
    if (revision_matches_working_file(context, file, *first, keywords, *v.archive)) return std::nullopt;
    return RevisionPair{*first, std::nullopt};
  }

  std::optional<std::string> second =
      requested_revision(context, settings.second, file, repository, entries, archives, v);
  if (!second || *second == *first) return std::nullopt;
  return RevisionPair{*first, *second};
}

int diff_file_status(const RunContext& context, const DiffSettings& settings,
                     const std::string& file, const WalkPlace& place) {
  VersionRequest request;
  request.force = true;
  FileVersions v =
      make_file_versions(context, place.repository, request, file, place.entries,
                         place.archives);

  // Status 2, as rcsdiff reports trouble.
  if (!v.working_revision) {
    report_problem(0, 0, "I know nothing about %s", file.c_str());
    return 2;
  }
  const std::string shown = place.shown(file);
  if (settings.new_files && (*v.working_revision == "0" || v.working_revision->starts_with('-')))
    return diff_whole_file(context, settings, file, shown, v);
  if (*v.working_revision == "0") {
    report_problem(0, 0, "%s is a new entry, no comparison available", file.c_str());
    return 2;
  }
  if (v.working_revision->starts_with('-')) {
    report_problem(0, 0, "%s was removed, no comparison available", file.c_str());
    return 2;
  }
  if (!v.archive_revision && !v.archive) {
    report_problem(0, 0, "cannot find revision control file for %s", file.c_str());
    return 2;
  }
  if (!v.working_time) {
    report_problem(0, 0, "cannot find %s", file.c_str());
    return 2;
  }
  // rcsdiff would read whatever a link points at, and wait on a FIFO.
  if (working_file_refused(v)) {
    report_problem(0, 0, "%s is %s, no comparison available", file.c_str(),
                   file_kind_text(v.working_kind));
    return 2;
  }

  std::optional<RevisionPair> revisions =
      choose_diff_revisions(context, settings, file, place.repository, place.entries,
                            place.archives, v);
  if (!revisions) return 0;

  std::fflush(stdout);
  std::string report = make_temp_file("hob");
  RcsOperation rcsdiff = rcs_diff(context,
      {.options = settings.diff_options,
       .keyword_option =
           settings.keyword_option.empty() ? v.keyword_options : settings.keyword_option,
       .first = revisions->first,
       .second = revisions->second.value_or("")});
  rcsdiff.redirections.output = report;
  int status = rcsdiff.run(rcs_target(*v.archive));
  if (status == -1) {
    int run_error = errno;
    remove_temp_file(report);
    report_problem(1, run_error, "fork failed during rcsdiff of %s", v.archive->path.c_str());
  }
  copy_report(report, settings, file, shown);
  remove_temp_file(report);
  std::fflush(stdout);
  return status;
}

// rcsdiff's (and diff's) own options, handed on as they came.
void pass_on(DiffSettings& settings, char letter) {
  settings.diff_options.push_back(std::string("-") + letter);
}

void pass_on_value(DiffSettings& settings, char letter, const char* value) {
  settings.diff_options.push_back(std::string("-") + letter + value);
}

const OptionTable<DiffSettings>& option_table() {
  static const OptionTable<DiffSettings> table = {
      "Usage: %s %s [-l] [rcsdiff-options]\n",
      "    [[-r rev1 | -D date1] [-r rev2 | -D date2]] [files...] \n",
      {'l', "\t-l\tLocal directory only, not recursive\n", &DiffSettings::local},
      {'D', "\t-D d1\tDiff revision for date against working file.\n",
       [](DiffSettings& settings, const char* date) {
         add_request(settings, {std::nullopt, option_date_to_rcs(date).or_exit()});
       }},
      "\t-D d2\tDiff rev1/date1 against date2.\n",
      {'r', "\t-r rev1\tDiff revision for rev1 against working file.\n",
       [](DiffSettings& settings, const char* revision) {
         add_request(settings, {revision, std::nullopt});
       }},
      "\t-r rev2\tDiff rev1/date1 against rev2.\n",
      {'N', nullptr, &DiffSettings::new_files},
      {'R', nullptr, {&DiffSettings::local, false}},
      {'k', nullptr,
       [](DiffSettings& settings, const char* kflag) {
         settings.keyword_option = check_keyword_option(kflag).or_exit();
       }},
      {OptionLetters{"cubwpB"}, nullptr, pass_on, OptionListing::kPassedOn},
      {OptionLetters{"CU"}, nullptr, pass_on_value, OptionListing::kPassedOn},
      {OptionLetters{"adefhint0123456789HT"}, nullptr, pass_on, OptionListing::kHidden},
      {OptionLetters{"FILV"}, nullptr, pass_on_value, OptionListing::kHidden},
      somewhat_quiet_option<DiffSettings>(nullptr, OptionListing::kHidden),
      {'Q', nullptr,
       [](DiffSettings& settings) {
         set_really_quiet(settings.context);
         // rcsdiff's own word for keeping quiet; it refuses -Q.
         settings.diff_options.push_back("-q");
       },
       OptionListing::kHidden},
  };
  return table;
}

}  // namespace

const OptionList& diff_options() { return option_table(); }

int diff_command(const RunContext& run_context, int argc, char** argv) {
  DiffSettings settings;
  settings.context = run_context;
  int first_file = option_table().parse(argc, argv, settings);
  const RunContext& context = settings.context;
  std::vector<std::string> files(argv + first_file, argv + argc);

  // The largest status any file gave: the command's exit status.
  int worst_status = 0;
  WalkCallbacks callbacks;
  callbacks.file = [&context, &settings, &worst_status](const std::string& file,
                                                        const WalkPlace& place) {
    int status = diff_file_status(context, settings, file, place);
    if (status > worst_status) worst_status = status;
    return status;
  };
  callbacks.enter = announce_directories(context, "Diffing");
  WalkOptions walk = working_tree_walk(context, settings.local);
  // The walk would add the files' statuses up; the worst one tells more.
  recurse_tree(callbacks, files, walk);
  return worst_status;
}
