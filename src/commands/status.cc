// The status report: for each file its classification, the revision in
// Entries and when it was written, the repository revision and archive, the
// sticky tag, date and keyword option, and with -v the archive's tags.
#include "commands/status.h"

#include <cctype>
#include <cstdio>

#include "base/file_util.h"
#include "base/globals.h"
#include "base/option_parser.h"
#include "base/report.h"
#include "base/usage.h"
#include "workdir/classify.h"
#include "workdir/tree_walk.h"

namespace {

struct StatusSettings {
  bool verbose = false;  // -v: the archive's tags too
  bool local = false;
};

const char* revision_or_branch(const std::string& number) {
  return count_dots(number) % 2 == 1 ? "revision" : "branch";
}

int status_one_file(const StatusSettings& settings, const std::string& file,
                    const std::string& repository, EntriesList* entries,
                    const ArchiveList* archives) {
  EntriesList none;
  FileVersions v;
  VersionRequest request;
  request.force = true;
  FileStatus status =
      determine_status(file, request, ClassifyOptions{}, repository, entries ? *entries : none,
                       archives, &v);

  std::string out;
  out += "===================================================================\n";
  if (v.working_time)
    out += format_text("File: %-17.17s\tStatus: %s\n\n", file.c_str(), file_status_name(status));
  else
    out += format_text("File: no file %s\t\tStatus: %s\n\n", file.c_str(),
                       file_status_name(status));

  if (!v.entry) {
    out += format_text("    Version:\t\tNo entry for %s\n", file.c_str());
  } else if (v.entry->entry_revision == "0") {
    out += "    Version:\t\tNew file!\n";
  } else if (stamp_of_conflict(v.entry->entry_time)) {
    // The text records a merge with conflicts, not when the file was written.
    out += format_text("    Version:\t\t%s\tResult of merge\n", v.entry->entry_revision.c_str());
  } else {
    const std::string& stamp = v.entry->entry_time;
    out += format_text("    Version:\t\t%s\t%s\n", v.entry->entry_revision.c_str(),
                       stamp.size() > 25 ? stamp.c_str() + 25 : "");
  }

  if (v.archive_revision && v.archive)
    out += format_text("    RCS Version:\t%s\t%s\n", v.archive_revision->c_str(),
                       v.archive->path.c_str());
  else
    out += "    RCS Version:\tNo revision control file\n";

  if (v.entry) {
    const EntryRecord& entry = *v.entry;
    if (entry.sticky_tag) {
      const char* tag = entry.sticky_tag->c_str();
      if (!v.archive_revision)
        out += format_text("    Sticky Tag:\t\t%s - MISSING from RCS file!\n", tag);
      else if (std::isdigit(static_cast<unsigned char>(tag[0])))
        out += format_text("    Sticky Tag:\t\t%s\n", tag);
      else
        out += format_text("    Sticky Tag:\t\t%s (%s: %s)\n", tag,
                           revision_or_branch(*v.archive_revision), v.archive_revision->c_str());
    } else {
      out += "    Sticky Tag:\t\t(none)\n";
    }
    if (entry.sticky_date)
      out += format_text("    Sticky Date:\t%s\n", entry.sticky_date->c_str());
    else
      out += "    Sticky Date:\t(none)\n";
    if (!entry.keyword_options.empty())
      out += format_text("    Sticky Options:\t%s\n", entry.keyword_options.c_str());
    else
      out += "    Sticky Options:\t(none)\n";

    if (settings.verbose && v.archive) {
      out += "\n    Existing Tags:\n";
      if (v.archive->symbols.empty()) out += "\tNo Tags Exist\n";
      for (const auto& symbol : v.archive->symbols)
        out += format_text("\t%-25.25s\t(%s: %s)\n", symbol.key->c_str(),
                           revision_or_branch(symbol.data), symbol.data.c_str());
    }
  }
  out += "\n";
  // One write per file: a line-buffered standard output would otherwise
  // cost a system call per line.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int status_command(int argc, char** argv) {
  auto usage = [] {
    show_usage({"Usage: %s %s [-vlR] [files...]\n",
                "\t-v\tVerbose format; includes tag information for the file\n",
                "\t-l\tProcess this directory only (not recursive).\n",
                "\t-R\tProcess directories recursively.\n"});
  };
  if (argc == -1) usage();
  StatusSettings settings;
  OptionParser options(argc, argv, "vlR");
  for (int c; (c = options.next()) != -1;) {
    switch (c) {
      case 'v': settings.verbose = true; break;
      case 'l': settings.local = true; break;
      case 'R': settings.local = false; break;
      default: usage();
    }
  }
  std::vector<std::string> files(argv + options.index(), argv + argc);

  WalkCallbacks callbacks;
  callbacks.file = [&settings](const std::string& file, const std::string&,
                               const std::string& repository, EntriesList* entries,
                               const ArchiveList* archives) {
    return status_one_file(settings, file, repository, entries, archives);
  };
  callbacks.enter = announce_directories("Examining");
  WalkOptions walk = working_tree_walk(settings.local);
  return recurse_tree(callbacks, files, walk);
}
