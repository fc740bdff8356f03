/*
 * Finds which revision of an archive holds exactly the text of a given file. It checks each
 * candidate out with co and compares the output with the file. candidates() picks revisions by
 * date, newest first, and the first revision and keyword option that match win.
 */
#include "repo/stored_text.h"

#include <algorithm>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/temp_files.h"
#include "repo/revision_lookup.h"

namespace {

// Revisions worth asking, newest first.
std::vector<std::string> candidates(const RcsArchive& archive, std::time_t since) {
  std::vector<std::pair<std::string, std::string>> dated;  // date, revision
  for (const auto& node : archive.versions) dated.emplace_back(node.data.date, node.data.version);
  // Sorting newest first by the stored dates lets the loop below stop at the first revision older
  // than `since`.
  std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
    return compare_rcs_dates(a.first, b.first) > 0;
  });
  std::vector<std::string> revisions;
  for (const auto& [date, revision] : dated) {
    if (since <= 0) {
      revisions.push_back(revision);
      break;
    }
    if (revision_time(&archive, revision, nullptr, 0) < since) break;
    revisions.push_back(revision);
  }
  return revisions;
}

}  // namespace

std::optional<std::string> revision_holding_text(const RunContext& run, const RcsArchive& archive,
                                                 const RcsTarget& target,
                                                 const std::string& text_file, std::time_t since,
                                                 const std::vector<std::string>& keyword_options) {
  // Under -n nothing is run, and without the file there is nothing to compare.
  if (run.noexec || !path_exists(text_file)) return std::nullopt;
  for (const std::string& revision : candidates(archive, since)) {
    for (const std::string& keyword_option : keyword_options) {
      CheckOut how;
      how.revision = revision;
      how.keyword_option = keyword_option;
      how.to_stdout = true;
      RcsOperation co = rcs_check_out(run, how);
      // Each attempt writes co's output to its own temporary file, which is removed before the
      // next attempt; co's messages go to /dev/null.
      std::string text = make_temp_file("hob");
      co.redirections.output = text;
      co.redirections.error = "/dev/null";
      // A failed co counts as no match, and files_differ returning 0 means the two files are the
      // same.
      bool same = co.run(target) == 0 && files_differ(text, text_file) == 0;
      remove_temp_file(text);
      if (same) return revision;
    }
  }
  return std::nullopt;
}

std::optional<std::string> revision_holding_text(const RunContext& run, const RcsTarget& target,
                                                 const std::string& text_file, std::time_t since,
                                                 const std::vector<std::string>& keyword_options) {
  if (run.noexec) return std::nullopt;
  RcsArchivePtr archive = read_archive_quietly(target.archive);
  if (!archive) return std::nullopt;
  return revision_holding_text(run, *archive, target, text_file, since, keyword_options);
}
