#include "workdir/file_versions.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <ctime>

#include "base/file_util.h"
#include "base/run_context.h"
#include "repo/revision_lookup.h"

namespace {

void append_two_digits(std::string& out, int value, char pad) {
  out += value >= 10 ? static_cast<char>('0' + value / 10 % 10) : pad;
  out += static_cast<char>('0' + value % 10);
}

// The 24 characters of ctime() without its newline, independent of locale,
// put together by hand: a walk of a large tree makes two for every file. The
// last text made is kept, as a directory's files were mostly written in the
// same few seconds.
class CtimeText {
 public:
  const std::string& of(std::time_t when);

 private:
  std::time_t when_ = 0;
  std::string text_;
};

const std::string& CtimeText::of(std::time_t when) {
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (!text_.empty() && when == when_) return text_;
  struct tm local;
  if (!localtime_r(&when, &local)) {
    text_.assign(24, '?');
  } else {
    text_.clear();
    text_.append(kDays + 3 * (local.tm_wday % 7), 3);
    text_ += ' ';
    text_.append(kMonths + 3 * (local.tm_mon % 12), 3);
    text_ += ' ';
    append_two_digits(text_, local.tm_mday, ' ');
    text_ += ' ';
    append_two_digits(text_, local.tm_hour, '0');
    text_ += ':';
    append_two_digits(text_, local.tm_min, '0');
    text_ += ':';
    append_two_digits(text_, local.tm_sec, '0');
    text_ += ' ';
    text_ += std::to_string(local.tm_year + 1900);
  }
  when_ = when;
  return text_;
}

// "CTIME MTIME": one remembered text for each, as the change times of a
// directory's files run alike, and so do their modification times.
std::string time_stamp_of(const struct stat& st) {
  // Process-wide on purpose: a cache of texts, right for any run.
  static CtimeText changed;
  static CtimeText modified;
  std::string stamp;
  stamp.reserve(49);
  stamp += changed.of(st.st_ctime);
  stamp += ' ';
  stamp += modified.of(st.st_mtime);
  return stamp;
}

// What stands at the working file's name, and its time stamp: one look tells
// a link and, for anything else, its times.
void look_at_working_file(const std::string& file, FileVersions& v) {
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0) {
    v.working_is_symlink = S_ISLNK(st.st_mode);
    v.working_kind = file_kind_of_mode(st.st_mode);
    if (!v.working_is_symlink || ::stat(file.c_str(), &st) == 0)
      v.working_time = time_stamp_of(st);
  }
}

}  // namespace

std::optional<std::string> working_time_stamp(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return time_stamp_of(st);
}

FileVersions make_file_versions(const RunContext& run, const std::string& repository,
                                const VersionRequest& request, const std::string& file,
                                const EntriesList* entries,
                                const ArchiveList* archives) {
  FileVersions v;
  const EntryRecord* entry = nullptr;
  const EntriesDirInfo* dir_info = nullptr;
  if (entries) {
    if (const auto* node = entries->lookup(file)) entry = &node->data;
    if (entries->dir_info) dir_info = &*entries->dir_info;
  }
  bool sticky_applies = !dir_info || !dir_info->ignore_sticky;

  if (entry) {
    v.working_revision = entry->entry_revision;
    v.recorded_time = entry->entry_time;
    if (!request.tag && sticky_applies) v.sticky_tag = entry->sticky_tag;
    if (!request.date && sticky_applies) v.sticky_date = entry->sticky_date;
    if ((!request.options || request.options->empty()) && sticky_applies)
      v.keyword_options = entry->keyword_options;
    v.entry = *entry;
  }
  if (request.options) v.keyword_options = *request.options;

  if (request.tag || request.date) {
    v.sticky_tag = request.tag;
    v.sticky_date = request.date;
  } else if (!entry && sticky_applies && dir_info) {
    // New files follow the directory's sticky tag or date.
    if (!v.sticky_tag) v.sticky_tag = dir_info->sticky_tag;
    if (!v.sticky_date) v.sticky_date = dir_info->sticky_date;
  }

  if (archives) {
    if (const auto* node = archives->lookup(file)) v.archive = node->data;
  } else {
    v.archive = archive_or_warning(locate_archive(file, repository), run.really_quiet());
  }

  if (request.options && request.binary_keeps_mode && v.archive && v.archive->is_binary())
    v.keyword_options = "-kb";

  if (v.archive) {
    bool tag_or_date = v.sticky_tag || v.sticky_date;
    bool main_place = v.archive->found() && !v.archive->in_attic();
    if ((tag_or_date && request.force) || main_place) {
      if (v.sticky_tag && *v.sticky_tag == "BASE")
        v.archive_revision = v.working_revision;
      else
        v.archive_revision = resolve_revision(v.archive.get(), v.sticky_tag.value_or(""),
                                              v.sticky_date.value_or(""), request.force);
    }
  }

  if (entries) look_at_working_file(file, v);
  return v;
}

void set_working_time_to_revision(const RunContext& run, const std::string& file,
                                  FileVersions& versions) {
  if (!versions.archive || !versions.archive_revision || run.noexec) return;
  std::time_t when = revision_time(versions.archive.get(), *versions.archive_revision, nullptr, 0);
  if (when == -1) return;
  struct utimbuf times = {when, when};
  ::utime(file.c_str(), &times);
  look_at_working_file(file, versions);
}

std::string recorded_keyword_options(const FileVersions& versions) {
  return versions.keyword_options == "-V4" ? "" : versions.keyword_options;
}

bool working_file_refused(const FileVersions& versions) {
  switch (versions.working_kind) {
    case FileKind::kSymlink:
    case FileKind::kFifo:
    case FileKind::kDevice:
    case FileKind::kSocket:
      return true;
    default:
      return false;
  }
}
