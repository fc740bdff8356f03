#include "commands/tag.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/globals.h"
#include "base/option_parser.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/usage.h"
#include "repo/rcs_programs.h"
#include "repo/revision_lookup.h"
#include "workdir/file_versions.h"
#include "workdir/tree_walk.h"

namespace {

struct TagSettings {
  std::string tag;
  bool delete_tag = false;
  bool branch_tag = false;
};

TagSettings settings;

std::string shown_path(const std::string& update_dir, const std::string& file) {
  return update_dir.empty() ? file : join_path(update_dir, file);
}

int delete_tag(const std::string& file, const std::string& update_dir, const FileVersions& v) {
  // The name is a symbol (it starts with a letter), so the archive's own
  // list says whether the file carries it, dangling or not; a revision lookup
  // would also answer for HEAD and BASE.
  if (!v.archive || !v.archive->symbol(settings.tag)) return 0;

  rcs_start(RcsProgram::RCS);
  cmd_arg("-q");
  cmd_fmt_arg("-N%s", settings.tag.c_str());
  cmd_arg(rcs_archive_argument(*v.archive));
  int status = cmd_run(nullptr, nullptr, "/dev/null", 0);
  if (status != 0) {
    if (!opt_quiet)
      report_problem(0, status == -1 ? errno : 0, "failed to remove tag %s from %s",
                     settings.tag.c_str(), v.archive->path.c_str());
    return 1;
  }
  if (!opt_really_quiet) std::printf("D %s\n", shown_path(update_dir, file).c_str());
  return 0;
}

int set_tag(const std::string& file, const std::string& update_dir, const FileVersions& v) {
  if (!v.working_revision) return 0;
  const std::string& working = *v.working_revision;
  if (working == "0") {
    if (!opt_quiet)
      report_problem(0, 0, "couldn't tag added but un-commited file `%s'", file.c_str());
    return 0;
  }
  if (working.starts_with('-')) {
    if (!opt_quiet)
      report_problem(0, 0, "skipping removed but un-commited file `%s'", file.c_str());
    return 0;
  }
  if (!v.archive) {
    if (!opt_quiet)
      report_problem(0, 0, "cannot find revision control file for `%s'", file.c_str());
    return 0;
  }

  // Already there (for a branch tag: a branch without revisions yet that
  // sprouts from the working revision).
  if (v.archive->symbol(settings.tag) &&
      resolve_revision(v.archive.get(), settings.tag, "", true) == working)
    return 0;

  std::string revision =
      settings.branch_tag ? new_branch_number(v.archive.get(), working) : working;
  rcs_start(RcsProgram::RCS);
  cmd_arg("-q");
  cmd_fmt_arg("-N%s:%s", settings.tag.c_str(), revision.c_str());
  cmd_arg(rcs_archive_argument(*v.archive));
  int status = cmd_run(nullptr, nullptr, nullptr, 0);
  if (status != 0) {
    if (!opt_quiet)
      report_problem(0, status == -1 ? errno : 0, "failed to set tag %s to revision %s in %s",
                     settings.tag.c_str(), revision.c_str(), v.archive->path.c_str());
    return 1;
  }
  if (!opt_really_quiet) std::printf("T %s\n", shown_path(update_dir, file).c_str());
  return 0;
}

int tag_one_file(const std::string& file, const std::string& update_dir,
                 const std::string& repository, EntriesList* entries,
                 const ArchiveList* archives) {
  FileVersions v = make_file_versions(repository, VersionRequest{}, file, false, entries, archives);
  return settings.delete_tag ? delete_tag(file, update_dir, v) : set_tag(file, update_dir, v);
}

}  // namespace

int tag_command(int argc, char** argv) {
  auto usage = [] {
    show_usage({"Usage: %s %s [-QlRq] [-b] [-d] tag [files...]\n",
                "\t-Q\tReally quiet.\n",
                "\t-l\tLocal directory only, not recursive.\n",
                "\t-R\tProcess directories recursively.\n",
                "\t-q\tSomewhat quiet.\n",
                "\t-d\tDelete the given Tag.\n",
                "\t-b\tMake the tag a \"branch\" tag, allowing concurrent development.\n"});
  };
  if (argc == -1) usage();

  settings = TagSettings{};
  bool local = false;
  OptionParser options(argc, argv, "QqlRdb");
  for (int c; (c = options.next()) != -1;) {
    switch (c) {
      case 'Q':
        opt_really_quiet = true;
        opt_quiet = true;
        break;
      case 'q': opt_quiet = true; break;
      case 'l': local = true; break;
      case 'R': local = false; break;
      case 'd': settings.delete_tag = true; break;
      case 'b': settings.branch_tag = true; break;
      default: usage();
    }
  }
  if (options.index() >= argc) usage();
  settings.tag = argv[options.index()];
  std::vector<std::string> files(argv + options.index() + 1, argv + argc);

  if (settings.delete_tag && settings.branch_tag) {
    report_problem(0, 0, "warning: -b ignored with -d options");
    settings.branch_tag = false;
  }
  check_tag_name(settings.tag);

  WalkCallbacks callbacks;
  callbacks.file = tag_one_file;
  callbacks.enter = announce_directories(settings.delete_tag ? "Untagging" : "Tagging");
  WalkOptions walk = working_tree_walk(local);
  return recurse_tree(callbacks, files, walk);
}
