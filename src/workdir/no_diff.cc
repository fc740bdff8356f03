#include "workdir/no_diff.h"

#include <cerrno>
#include <cstdio>

#include "base/file_util.h"
#include "base/globals.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/temp_files.h"
#include "repo/rcs_programs.h"

int same_as_revision(const std::string& file, FileVersions& versions, EntriesList& entries) {
  if (!versions.archive || versions.archive->path.empty()) return -1;
  std::string options = versions.entry ? versions.entry->keyword_options : "";
  std::string revision = versions.working_revision.value_or("");

  RcsOperation co =
      rcs_check_out({.revision = revision, .keyword_option = options, .to_stdout = true});
  std::string temp = make_temp_file("hob");
  co.redirections.output = temp;
  co.flags = RUN_EVEN_IF_NOEXEC;
  int status = co.run(rcs_target(*versions.archive));

  int result;
  if (status != 0) {
    report_problem(0, status == -1 ? errno : 0, "could not check out revision %s of %s",
                   revision.c_str(), file.c_str());
    result = -1;
  } else {
    if (!is_writable(file)) set_writable(file, true);
    if (files_differ(file, temp) != 0) {
      result = 1;
    } else {
      if (!opt_writable) set_writable(file, false);
      std::string stamp = working_time_stamp(file).value_or("");
      std::string registered =
          versions.working_revision ? *versions.working_revision
                                    : versions.archive_revision.value_or("");
      Register(entries, file, registered, stamp, options, versions.sticky_tag,
               versions.sticky_date);
      if (const auto* node = entries.lookup(file)) versions.entry = node->data;
      result = 0;
    }
  }
  if (opt_trace) std::fprintf(stderr, "-> unlink(%s)\n", temp.c_str());
  remove_temp_file(temp);
  return result;
}
