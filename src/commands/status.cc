// The status report: for each file its classification, the revision in
// Entries and when it was written, the repository revision and archive, the
// sticky tag, date and keyword option, and with -v the archive's tags.
#include "commands/status.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/option_table.h"
#include "base/report.h"
#include "workdir/classify.h"
#include "workdir/directory_plan.h"
#include "workdir/entries_file.h"
#include "workdir/no_diff.h"
#include "workdir/tree_walk.h"

namespace {

struct StatusSettings {
  bool verbose = false;  // -v: the archive's tags too
  bool local = false;
};

const char* revision_or_branch(const std::string& number) {
  return count_dots(number) % 2 == 1 ? "revision" : "branch";
}

// `text` cut or padded with blanks to `width` characters ("%-W.Ws").
void append_padded(std::string& out, std::string_view text, size_t width) {
  text = text.substr(0, width);
  out += text;
  out.append(width - text.size(), ' ');
}

// One file's report from its versions and status. Put together by appending:
// a status of a large tree writes one for every file.
void print_file_status(const StatusSettings& settings, const std::string& file,
                       FileStatus status, const FileVersions& v) {
  std::string out;
  out += "===================================================================\n";
  if (v.working_time) {
    out += "File: ";
    append_padded(out, file, 17);
  } else {
    out += "File: no file ";
    out += file;
    out += '\t';
  }
  out += "\tStatus: ";
  out += file_status_name(status);
  out += "\n\n";

  if (!v.entry) {
    out += "    Version:\t\tNo entry for " + file + "\n";
  } else if (v.entry->entry_revision == "0") {
    out += "    Version:\t\tNew file!\n";
  } else {
    // A conflict stamp records a merge with conflicts, not when the file was
    // written.
    const std::string& stamp = v.entry->entry_time;
    out += "    Version:\t\t" + v.entry->entry_revision + "\t";
    if (stamp_of_conflict(stamp))
      out += "Result of merge";
    else if (stamp.size() > 25)
      out.append(stamp, 25);
    out += '\n';
  }

  if (v.archive_revision && v.archive)
    out += "    RCS Version:\t" + *v.archive_revision + "\t" + v.archive->path + "\n";
  else
    out += "    RCS Version:\tNo revision control file\n";

  if (v.entry) {
    const EntryRecord& entry = *v.entry;
    if (entry.sticky_tag) {
      const std::string& tag = *entry.sticky_tag;
      out += "    Sticky Tag:\t\t" + tag;
      if (!v.archive_revision)
        out += " - MISSING from RCS file!";
      else if (!std::isdigit(static_cast<unsigned char>(tag[0])))
        out += std::string(" (") + revision_or_branch(*v.archive_revision) + ": " +
               *v.archive_revision + ")";
      out += '\n';
    } else {
      out += "    Sticky Tag:\t\t(none)\n";
    }
    out += "    Sticky Date:\t" + entry.sticky_date.value_or("(none)") + "\n";
    out += "    Sticky Options:\t";
    out += entry.keyword_options.empty() ? "(none)" : entry.keyword_options;
    out += '\n';

    if (settings.verbose && v.archive) {
      out += "\n    Existing Tags:\n";
      if (v.archive->symbols.empty()) out += "\tNo Tags Exist\n";
      for (const auto& symbol : v.archive->symbols) {
        out += '\t';
        append_padded(out, *symbol.key, 25);
        out += std::string("\t(") + revision_or_branch(symbol.data) + ": " + symbol.data + ")\n";
      }
    }
  }
  out += "\n";
  // One write per file: a line-buffered standard output would otherwise
  // cost a system call per line.
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// One file of the directory: classified at once, or waiting for the
// no-difference check (a touched file), which runs for all of them together
// once the directory's files are all met. Then each file's warnings and
// report, in file order.
struct StatusStep {
  std::string name;
  FileVersions versions{};
  Classification classification{};
  std::optional<size_t> comparison{};  // waiting for the check: its ticket
  bool refused = false;                // no regular file: not reported on
};

VersionRequest status_request() {
  VersionRequest request;
  request.force = true;
  return request;
}

class StatusRun {
 public:
  StatusRun(const RunContext& context, const StatusSettings& settings)
      : context_(context), settings_(settings) {}

  // The walk's file callback.
  int add(const std::string& file, const WalkPlace& place);
  // The walk's files_visited callback.
  int report();

 private:
  const RunContext& context_;
  const StatusSettings& settings_;
  DirectoryPlan<StatusStep> plan_;
};

int StatusRun::add(const std::string& file, const WalkPlace& place) {
  if (!plan_.holds_entries()) plan_.hold_entries(context_, place.entries);
  return plan_.add(StatusStep{.name = file}, [&](StatusStep& step) {
    step.versions = make_file_versions(context_, place.repository, status_request(), file,
                                       &plan_.held_entries(), place.archives);
    if (working_file_refused(step.versions)) {
      // Its text cannot be compared: a FIFO would be waited on for ever, a
      // link's target is not the file.
      report_problem(0, 0, "%s is %s; no status", file.c_str(),
                     file_kind_text(step.versions.working_kind));
      step.refused = true;
      return 1;
    }
    step.classification = classify_file(file, step.versions, status_request(),
                                        ClassifyOptions{}, Comparison::NOT_MADE);
    if (step.classification.needs_comparison)
      step.comparison = plan_.comparisons(context_).add(file, step.versions);
    return 0;
  });
}

// Each file classified for good, its warning shown, its Entries refresh
// applied and its report printed.
int StatusRun::report() {
  return plan_.carry_out([this](StatusStep& step, std::optional<int>) {
    if (step.refused) return 0;
    if (step.comparison) {
      Comparison found = plan_.comparisons(context_).result(*step.comparison);
      step.classification = classify_file(step.name, step.versions, status_request(),
                                          ClassifyOptions{}, found);
    }
    settle_classification(context_, step.name, step.classification, ClassifyOptions{},
                          step.versions, plan_.held_entries());
    print_file_status(settings_, step.name, step.classification.status, step.versions);
    return 0;
  });
}

const OptionTable<StatusSettings>& option_table() {
  static const OptionTable<StatusSettings> table = {
      "Usage: %s %s [-vlR] [files...]\n",
      {'v', "\t-v\tVerbose format; includes tag information for the file\n",
       &StatusSettings::verbose},
      {'l', "\t-l\tProcess this directory only (not recursive).\n", &StatusSettings::local},
      {'R', "\t-R\tProcess directories recursively.\n", {&StatusSettings::local, false}},
  };
  return table;
}

}  // namespace

const OptionList& status_options() { return option_table(); }

int status_command(const RunContext& context, int argc, char** argv) {
  StatusSettings settings;
  int first_file = option_table().parse(argc, argv, settings);
  std::vector<std::string> files(argv + first_file, argv + argc);

  StatusRun plan(context, settings);
  WalkCallbacks callbacks;
  callbacks.file = [&plan](const std::string& file, const WalkPlace& place) {
    return plan.add(file, place);
  };
  callbacks.files_visited = [&plan](const WalkPlace&) { return plan.report(); };
  callbacks.enter = announce_directories(context, "Examining");
  WalkOptions walk = working_tree_walk(context, settings.local);
  walk.archive_record = true;
  return recurse_tree(callbacks, files, walk);
}
