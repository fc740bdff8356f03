/*
 * Produces a patch between two releases of the modules named on the command line, working straight
 * on the repository archives. rdiff_command reads the options into its own RdiffSettings (with a
 * copy of the run context that -Q and -q change) and checks that they agree with each other. Each
 * module is expanded through the modules database, and rdiff_enter_module changes into the
 * module's repository directory and walks it. For each archive file, rdiff_one_file resolves an
 * old and a new revision and checks both out into temporaries. It then runs diff on them and
 * prints a one-line summary or a patch whose header rdiff_patch_header rewrites to name the file
 * and its revisions.
 */
#include "commands/rdiff.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/option_table.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/temp_files.h"
#include "commands/quiet_options.h"
#include "repo/module_database.h"
#include "repo/rcs_programs.h"
#include "repo/revision_lookup.h"
#include "workdir/tree_walk.h"

namespace {

// One end of the comparison: a tag or revision as given, or a dotted date.
struct Release {
  std::string tag;
  std::string date;
};

// Filled in by the option table in the order the options are given, then read but never changed by
// the per-file work.
struct RdiffSettings {
  RunContext context;  // the command's own copy of the run: -Q and -q change it
  std::vector<Release> releases;  // the first and the optional second
  std::string keyword_option;     // "-kkv", "-V4" or empty
  // Cleared by -f. While set, the walk also visits Attic files.
  bool exact_match = true;
  bool unified = false;
  bool short_patch = false;
  bool top_two = false;
  bool local = false;
};

// Called once for each -r or -D. A third release is reported before it is pushed.
void add_release(RdiffSettings& settings, Release release) {
  if (settings.releases.size() == 2)
    report_problem(1, 0, "no more than two revisions/dates can be specified");
  settings.releases.push_back(std::move(release));
}

// Null when only one release was given. The new end is then the head, found with empty tag and
// date.
const Release* second_release(const RdiffSettings& settings) {
  return settings.releases.size() > 1 ? &settings.releases[1] : nullptr;
}

// The archive's name in messages and patch headers. Without the long-name
// suffix the file name is what the patch names, so no "," is ever cut from a
// file name that holds one.
std::string archive_name(const std::string& file) {
  return short_names ? file : file + ",v";
}

// The three temporaries of one file, gone when the file is done (and, through
// the temporary-file registry, on every other way out).
struct Temporaries {
  // Each member is created when a Temporaries is constructed, so all three files exist before the
  // first checkout.
  std::string old_text = make_temp_file("hob");
  std::string new_text = make_temp_file("hob");
  std::string diff_output = make_temp_file("hob");
  ~Temporaries() {
    remove_temp_file(old_text);
    remove_temp_file(new_text);
    remove_temp_file(diff_output);
  }
};

// co -p of one revision into `output`; 0 or the error count.
int check_out_revision(const RunContext& context, const RcsArchive& archive, const std::string& revision,
                       const std::string& keyword_option, const std::string& output,
                       const std::string& name) {
  // The revision is written to stdout with the chosen keyword option, and the redirection sends it
  // into `output`.
  RcsOperation co =
      rcs_check_out(context, {.revision = revision, .keyword_option = keyword_option, .to_stdout = true});
  co.redirections.output = output;
  co.flags = RUN_EVEN_IF_NOEXEC;
  int status = co.run(rcs_target(archive));
  if (status == 0) return 0;
  // A status of -1 means the program never ran, and errno is reported with it. Any other nonzero
  // status is a failed checkout, which is silent under -Q but still counts as an error.
  if (status == -1)
    report_problem(1, errno, "co of revision %s in %s failed", revision.c_str(), name.c_str());
  if (!context.really_quiet())
    report_problem(0, 0, "co of revision %s in %s failed", revision.c_str(), name.c_str());
  return 1;
}

// One line with its newline (none on an unterminated last line); false at the
// end. Byte-exact: the patch must carry diff's lines unchanged.
bool read_raw_line(FILE* stream, std::string& line) {
  char* buffer = nullptr;
  size_t capacity = 0;
  // getline may allocate the buffer even when it reads nothing. The unique_ptr therefore frees it
  // on both the failure and the success path.
  ssize_t length = ::getline(&buffer, &capacity, stream);
  std::unique_ptr<char, decltype(&std::free)> owner(buffer, &std::free);
  if (length < 0) return false;
  line.assign(buffer, static_cast<size_t>(length));
  return true;
}

// Prints the patch of one file from diff's output in `path`.
int print_patch(bool unified, const std::string& path, const std::string& update_dir,
                const std::string& file, const std::string& name,
                const std::optional<std::string>& old_revision,
                const std::optional<std::string>& new_revision) {
  FILE* stream = open_or_die(path, "r");
  std::string first, second;
  // Cleared first so that running out of lines before the second header line, with no stream
  // error, is reported with error 0 rather than a stale errno.
  errno = 0;
  if (!read_raw_line(stream, first) || !read_raw_line(stream, second)) {
    int error = std::ferror(stream) ? errno : 0;
    std::fclose(stream);
    report_problem(0, error, "failed to read diff file header %s for %s", path.c_str(),
                   name.c_str());
    return 1;
  }
  // The first two lines of diff's output name the temporaries. They are replaced, while the rest
  // of the output is copied through unchanged in 8 KiB chunks.
  std::optional<std::string> header =
      rdiff_patch_header(unified, update_dir, file, old_revision, new_revision, first, second);
  if (!header) {
    std::fclose(stream);
    report_problem(0, 0, unified ? "invalid unidiff header for %s" : "invalid diff header for %s",
                   name.c_str());
    return 1;
  }
  std::fwrite(header->data(), 1, header->size(), stdout);
  char chunk[8192];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;)
    std::fwrite(chunk, 1, n, stdout);
  std::fclose(stream);
  std::fflush(stdout);
  return 0;
}

int rdiff_one_file(const RunContext& context, const RdiffSettings& settings, const std::string& file,
                   const std::string& update_dir, const ArchiveList* archives) {
  const auto* node = archives ? archives->lookup(file) : nullptr;
  if (!node || !node->data) return 1;
  const RcsArchive& archive = *node->data;
  const std::string name = archive_name(file);
  // A file counts as removed only when its archive was found in the Attic.
  const bool removed = archive.found() && archive.in_attic();
  const Release* second = second_release(settings);

  std::optional<std::string> new_revision;
  // A removed file has no head revision to compare against, so the new end is resolved only when
  // the file is not removed or a second release was given.
  if (!removed || second)
    new_revision = resolve_revision(&archive, second ? second->tag : "",
                                    second ? second->date : "", settings.exact_match);

  std::string first_tag, first_date;
  // With -t the first release is taken from the date of the new revision. The trailing 1 is passed
  // as revision_time takes it.
  if (settings.top_two) {
    if (!new_revision) return 1;
    if (revision_time(&archive, *new_revision, &first_date, 1) == -1) {
      if (!context.really_quiet())
        report_problem(0, 0, "cannot find date in rcs file %s revision %s", name.c_str(),
                       new_revision->c_str());
      return 1;
    }
  } else {
    first_tag = settings.releases[0].tag;
    first_date = settings.releases[0].date;
  }
  std::optional<std::string> old_revision =
      resolve_revision(&archive, first_tag, first_date, settings.exact_match);

  // Nothing is shown when the old end is missing and either the new end is missing too or the file
  // is in the Attic. Nothing is shown either when both ends resolve to the same revision.
  if (!old_revision && (!new_revision || removed)) return 0;
  if (old_revision && new_revision && *old_revision == *new_revision) return 0;

  // -s prints one line per file and never checks anything out.
  if (settings.short_patch) {
    std::printf("File ");
    if (!old_revision) {
      std::printf("%s is new; current revision %s\n", name.c_str(), new_revision->c_str());
    } else if (!new_revision) {
      // Compared with the head, a file in the Attic is missing from the head.
      const char* release = !second ? "HEAD"
                            : !second->tag.empty() ? second->tag.c_str()
                                                   : second->date.c_str();
      std::printf("%s is removed; not included in release %s\n", name.c_str(), release);
    } else {
      std::printf("%s changed from revision %s to %s\n", name.c_str(), old_revision->c_str(),
                  new_revision->c_str());
    }
    return 0;
  }
  // The last change of a file with a single revision has nothing to compare.
  if (!old_revision && settings.top_two) return 1;

  Temporaries temporaries;
  // A missing revision leaves its file empty: the file is new, or removed.
  if (old_revision && check_out_revision(context, archive, *old_revision, settings.keyword_option,
                                          temporaries.old_text, name) != 0)
    return 1;
  if (new_revision && check_out_revision(context, archive, *new_revision, settings.keyword_option,
                                          temporaries.new_text, name) != 0)
    return 1;

  Command diff("diff");
  diff.arg(settings.unified ? "-u" : "-c").arg(temporaries.old_text).arg(temporaries.new_text);
  // diff exits with 0 when the texts are equal (no output) and 1 when they differ. Any other
  // status is reported but does not count as an error for this file.
  int status = diff.run(context, {.output = temporaries.diff_output}, RUN_EVEN_IF_NOEXEC);
  if (status == -1) report_problem(1, errno, "fork for diff failed on %s", name.c_str());
  if (status == 0) return 0;
  if (status != 1) {
    report_problem(0, 0, "diff failed for %s", name.c_str());
    return 0;
  }
  return print_patch(settings.unified, temporaries.diff_output, update_dir, file, name,
                     old_revision, new_revision);
}

int rdiff_enter_module(const RunContext& context, const RdiffSettings& settings, std::vector<std::string>& arguments,
                       const std::optional<std::string>& file_part) {
  ModulePlace place = locate_module_place(context, arguments, file_part);
  const std::string& repository = place.repository;
  // The path the patch names files by; empty for the files at the top.
  std::string shown = place.shown == "." ? "" : place.shown;

  // The walk and its file names are relative to the module's repository directory, so it has to
  // become the current directory first.
  if (::chdir(repository.c_str()) != 0) {
    report_problem(0, errno, "cannot chdir to %s", repository.c_str());
    return 1;
  }

  WalkCallbacks callbacks;
  callbacks.file = [&context, &settings](const std::string& file, const WalkPlace& place) {
    return rdiff_one_file(context, settings, file, place.path, place.archives);
  };
  callbacks.enter = announce_directories(context, "Diffing");
  WalkOptions walk(context);
  walk.local = settings.local;
  // Attic archives are visited only without -f.
  walk.selection = SELECT_REPOSITORY | (settings.exact_match ? SELECT_ATTIC : 0);
  walk.ignore_sticky = false;
  walk.read_lock = true;
  walk.preset_update_dir = shown;
  walk.load_archives = true;
  // The first argument is the module's own word. Only the words after it are file names.
  std::vector<std::string> files(arguments.begin() + 1, arguments.end());
  return recurse_tree(callbacks, files, walk);
}

const OptionTable<RdiffSettings>& option_table() {
  using S = RdiffSettings;
  static const OptionTable<S> table = {
      "Usage: %s %s [-Qflq] [-c|-u] [-s|-t] [-V %%d]\n",
      "    -r rev|-D date [-r rev2 | -D date2] modules...\n",
      really_quiet_option<S>(),
      {'f', "\t-f\tForce a head revision match if tag/date not found.\n",
       {&S::exact_match, false}},
      {'l', "\t-l\tLocal directory only, not recursive\n", &S::local},
      {'c', "\t-c\tContext diffs (default)\n", {&S::unified, false}},
      {'u', "\t-u\tUnidiff format.\n", &S::unified},
      {'s', "\t-s\tShort patch - one liner per file.\n", &S::short_patch},
      {'t', "\t-t\tTop two diffs - last change made to the file.\n", &S::top_two},
      {'D', "\t-D date\tDate.\n",
       [](S& settings, const char* date) {
         // The date is turned into the dotted RCS form at once, so later date comparisons work on
         // that form.
         add_release(settings, {"", option_date_to_rcs(date).or_exit()});
       }},
      {'r', "\t-r rev\tRevision - symbolic or numeric.\n",
       [](S& settings, const char* revision) { add_release(settings, {revision, ""}); }},
      {'V', "\t-V vers\tUse RCS Version \"vers\" for keyword expansion.\n",
       [](S& settings, const char* version) {
         // atoi turns a non-numeric value into 0, so "-V x" is rejected just like "-V 0". "4"
         // becomes "-V4".
         if (std::atoi(version) <= 0) report_problem(1, 0, "must specify a version number to -V");
         settings.keyword_option = std::string("-V") + version;
       }},
      {'k', "\t-k kopt\tCompare with RCS kopt -k option (keyword mode).\n",
       [](S& settings, const char* kopt) {
         // -k and -V both write keyword_option, so whichever comes later in the parse replaces the
         // earlier one.
         settings.keyword_option = check_keyword_option(kopt).or_exit();
       }},
      {'R', "\t-R\tProcess directories recursively (the default).\n", {&S::local, false}},
      somewhat_quiet_option<S>(nullptr),
  };
  return table;
}

}  // namespace

const OptionList& rdiff_options() { return option_table(); }

// For example, update_dir "src", name "a.c" and revision "1.3" give "src/a.c:1.3". An empty
// update_dir gives "a.c:1.3".
std::string rdiff_label(const std::string& update_dir, const std::string& name,
                        const std::string& revision) {
  return (update_dir.empty() ? "" : update_dir + "/") + name + ":" + revision;
}

std::optional<std::string> rdiff_patch_header(bool unified, const std::string& update_dir,
                                              const std::string& name,
                                              const std::optional<std::string>& old_revision,
                                              const std::optional<std::string>& new_revision,
                                              const std::string& first_line,
                                              const std::string& second_line) {
  // In a context diff "--- " marks the second line, but in a unified diff it marks the first. The
  // marks are chosen per format, and a line without its mark or a tab makes the header invalid.
  std::string_view first_mark = unified ? "--- " : "*** ";
  std::string_view second_mark = unified ? "+++ " : "--- ";
  auto first_tab = first_line.find('\t');
  auto second_tab = second_line.find('\t');
  if (!first_line.starts_with(first_mark) || !second_line.starts_with(second_mark) ||
      first_tab == std::string::npos || second_tab == std::string::npos)
    return std::nullopt;

  // A missing old revision means the file is new and is labelled /dev/null. A missing new revision
  // means it is removed and is labelled NAME:removed.
  std::string old_label =
      old_revision ? rdiff_label(update_dir, name, *old_revision) : "/dev/null";
  std::string new_label = rdiff_label(update_dir, name, new_revision.value_or("removed"));
  std::string header = unified ? "diff -u " : "diff -c ";
  header += old_label + " " + new_label + "\n";
  header += first_mark;
  header += old_label;
  // Everything from the tab on, meaning diff's time stamp and the newline, is kept. For instance
  // "--- /tmp/x\tDATE\n" with old label "src/a.c:1.2" becomes "--- src/a.c:1.2\tDATE\n".
  header += first_line.substr(first_tab);
  header += second_mark;
  // The second line names the plain path without a revision, for example "+++ src/a.c\tDATE\n".
  if (!update_dir.empty()) header += update_dir + "/";
  header += name;
  header += second_line.substr(second_tab);
  return header;
}

int rdiff_command(const RunContext& run_context, int argc, char** argv) {
  RdiffSettings settings;
  // The settings hold their own copy of the run context, so -Q and -q affect only this command.
  // From then on `context` refers to that copy.
  settings.context = run_context;
  int first_module = option_table().parse(argc, argv, settings);
  const RunContext& context = settings.context;
  std::vector<std::string> modules(argv + first_module, argv + argc);
  if (modules.empty()) option_table().usage();
  if (settings.top_two && settings.short_patch)
    report_problem(1, 0, "-t and -s options are mutually exclusive");
  if (settings.top_two && !settings.releases.empty())
    report_problem(1, 0, "must not specify revisions/dates with -t option!");
  if (!settings.top_two && settings.releases.empty())
    report_problem(1, 0, "must specify at least one revision/date!");
  // The order check applies only when both releases are dates. Equal dates are rejected as well as
  // reversed ones.
  if (settings.releases.size() == 2 && !settings.releases[0].date.empty() &&
      !settings.releases[1].date.empty() &&
      compare_rcs_dates(settings.releases[0].date, settings.releases[1].date) >= 0)
    report_problem(1, 0, "second date must come after first date!");

  auto database = open_modules(context).or_exit();
  int errors = 0;
  // Each module's error count is added to the total, and the database is closed only after every
  // module has been handled.
  for (const std::string& module : modules) {
    const ModuleRequest request{.kind = EXPAND_PATCH, .message = "Patching"};
    errors += expand_module(context, database.get(), module, request,
                            [&context, &settings](ModuleCall& call) {
                              // Calls that only reference a module do no diffing and add no
                              // errors.
                              if (call.references_only) return 0;
                              return rdiff_enter_module(context, settings, call.arguments,
                                                        call.file_part);
                            })
                  .or_exit();
  }
  close_modules(database);
  return errors;
}
