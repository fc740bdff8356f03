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

// A directory's files as the walk meets them: classified at once, or waiting
// for the no-difference check (a touched file), which runs for all of them
// together once the directory's files are all met. Then each file's
// warnings and report, in file order.
class StatusPlan {
 public:
  StatusPlan(const RunContext& context, const StatusSettings& settings)
      : context_(context), settings_(settings) {}

  // The walk's file callback.
  int add(const std::string& file, const std::string& repository, EntriesList* entries,
          const ArchiveList* archives);
  // The walk's files_visited callback.
  int report();

 private:
  struct File {
    std::string name;
    FileVersions versions;
    Classification classification;
    std::optional<size_t> comparison;  // waiting for the check: its ticket
    std::string messages;              // what looking at it had to say
    bool refused = false;              // no regular file: not reported on
  };
  void settle(File& file);

  const RunContext& context_;
  const StatusSettings& settings_;
  std::vector<File> files_;
  std::unique_ptr<RevisionComparisons> comparisons_;
  EntriesList* entries_ = nullptr;
  EntriesList no_entries_;
};

VersionRequest status_request() {
  VersionRequest request;
  request.force = true;
  return request;
}

int StatusPlan::add(const std::string& file, const std::string& repository,
                    EntriesList* entries, const ArchiveList* archives) {
  if (!entries_) {
    entries_ = entries ? entries : &no_entries_;
    hold_entries_writes(context_, *entries_);
  }
  File planned{file, {}, {}, std::nullopt, {}, false};
  // Said in the file's turn, just before its report.
  HeldReports held;
  planned.versions =
      make_file_versions(context_, repository, status_request(), file, false, entries_, archives);
  if (working_file_refused(planned.versions)) {
    // Its text cannot be compared: a FIFO would be waited on for ever, a
    // link's target is not the file.
    report_problem(0, 0, "%s is %s; no status", file.c_str(),
                   file_kind_text(planned.versions.working_kind));
    planned.refused = true;
    planned.messages = held.take();
    files_.push_back(std::move(planned));
    return 1;
  }
  planned.classification = classify_file(file, planned.versions, status_request(),
                                         ClassifyOptions{}, Comparison::NOT_MADE);
  if (planned.classification.needs_comparison) {
    if (!comparisons_) comparisons_ = std::make_unique<RevisionComparisons>(context_);
    planned.comparison = comparisons_->add(file, planned.versions);
  }
  planned.messages = held.take();
  files_.push_back(std::move(planned));
  return 0;
}

// Classified for good, its warning shown and its Entries refresh applied.
void StatusPlan::settle(File& file) {
  write_held_reports(file.messages);
  if (file.comparison) {
    Comparison found = comparisons_->result(*file.comparison);
    file.classification = classify_file(file.name, file.versions, status_request(),
                                        ClassifyOptions{}, found);
  }
  settle_classification(context_, file.name, file.classification, ClassifyOptions{}, file.versions,
                        *entries_);
}

int StatusPlan::report() {
  for (size_t i = 0; i < files_.size(); ++i) {
    set_entries_position(*entries_, static_cast<long>(i));
    if (files_[i].refused) {
      write_held_reports(files_[i].messages);
      continue;
    }
    settle(files_[i]);
    print_file_status(settings_, files_[i].name, files_[i].classification.status,
                      files_[i].versions);
  }
  if (entries_) write_held_entries(*entries_);
  // The next directory starts afresh (and the private copies go).
  files_.clear();
  comparisons_.reset();
  entries_ = nullptr;
  no_entries_.clear();
  return 0;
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

  StatusPlan plan(context, settings);
  WalkCallbacks callbacks;
  callbacks.file = [&plan](const std::string& file, const std::string&,
                           const std::string& repository, EntriesList* entries,
                           const ArchiveList* archives) {
    return plan.add(file, repository, entries, archives);
  };
  callbacks.files_visited = [&plan](const std::string&, const std::string&) {
    return plan.report();
  };
  callbacks.enter = announce_directories(context, "Examining");
  WalkOptions walk = working_tree_walk(context, settings.local);
  walk.archive_record = true;
  return recurse_tree(callbacks, files, walk);
}
