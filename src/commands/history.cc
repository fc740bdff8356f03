// The history report. The file is read whole, each record is judged as it is
// parsed (since-criterion, users, record types, files, modules), the kept ones
// are sorted by the keys the report type asks for, and neighbouring records
// decide which of them are shown. Fields missing from short lines count as
// empty texts everywhere: in comparisons, filters and output.
#include "commands/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_parser.h"
#include "base/file_util.h"
#include "base/run_context.h"
#include "base/identity.h"
#include "base/option_table.h"
#include "base/paths.h"
#include "base/report.h"
#include "repo/history_log.h"
#include "repo/revision_lookup.h"
#include "workdir/file_versions.h"

namespace {

// Only one since-criterion is active at a time: each of -D, -r, -t and -b sets its own and warns
// when it replaces a different one, while repeating the same option replaces it silently.
enum class Since { NONE, DATE, REVISION, TAG, BACKTO };

// Longer -b texts are cut, with a notice.
constexpr std::size_t kBacktoLimit = 127;

// Filled by the option table's parse, then completed by settle_report (record types, sort keys,
// users), and only after that extended with the file names from the command line.
struct HistorySettings {
  char report = 'o';  // T, c, o, m, x (also for -e)
  // Counts every report option seen, repeats included, so that settle_report can refuse more than
  // one.
  int reports = 0;
  // Letters of the record types kept. -x and -e set it, but settle_report overwrites it for the T,
  // c, m and o reports.
  std::string record_types;
  bool last_only = false;
  bool working_must_match = false;
  Since since = Since::NONE;
  std::time_t since_date = 0;
  std::string since_revision;
  std::string since_tag;
  std::string backto;
  std::vector<std::string> users;    // "" matches everyone
  std::vector<std::string> files;    // "*REPOSITORY" entries come from -p
  std::vector<std::string> modules;
  bool sort_by_user = false;
  bool sort_by_module = false;
  bool sort_by_repository = false;
  bool sort_by_file = false;
  std::string history_file;
  bool all_users = false;  // -a
};

// The sequence breaks ties in the final sort and decides which records drop_before removes.
struct KeptRecord {
  HistoryRecord record;
  std::size_t sequence;  // position among the parsed records of the file
};

// What reading the file learns on the way.
struct HistoryRun {
  // Sequence numbers of the last records that matched -t and -b.
  std::optional<std::size_t> last_tag_record;
  std::optional<std::size_t> last_backto_record;
  // Revision times found with -r, by archive directory and file name.
  std::map<std::pair<std::string, std::string>, std::time_t> revision_times;
};

// Missing fields resolve to one static empty string, so they compare, filter and print as ""
// without copying.
const std::string& text(const std::optional<std::string>& field) {
  static const std::string empty;
  return field ? *field : empty;
}

// The first argument is searched for inside the second. For example, text_contains("a.c",
// "data.c") is true, because these are substring matches, not whole-name matches.
bool text_contains(std::string_view text, std::string_view string) {
  return string.find(text) != std::string_view::npos;
}

// Both parts given produce "dir/name"; only a directory produces "*dir", which file_entry_matches
// treats as a repository prefix; only a name produces the name itself. With neither part, nothing
// is added and a problem is reported.
void save_file(HistorySettings& settings, const std::string& directory,
               const std::string& name) {
  if (!directory.empty() && !name.empty())
    settings.files.push_back(directory + "/" + name);
  else if (!directory.empty())
    settings.files.push_back("*" + directory);
  else if (!name.empty())
    settings.files.push_back(name);
  else
    report_problem(0, 0, "save_file: null dir and file name");
}

// The last report option given decides the report type; the count catches a second one.
void count_report(HistorySettings& settings, char report) {
  settings.report = report;
  ++settings.reports;
}

// The time of the revision that -r names in the record's file, or 0 when
// there is none to compare with.
std::time_t since_revision_time(const RunContext& context, const HistorySettings& settings, HistoryRun& run,
                                const HistoryRecord& record) {
  // Returning 0 makes select_history_record keep the record unfiltered, so records without a
  // repository or name are never dropped by -r.
  if (!record.repository || !record.name || record.name->empty()) return 0;
  std::string repository = *record.repository;
  // The cache key uses the absolute archive directory, so relative and absolute spellings of one
  // repository share an entry.
  if (!is_absolute_path(repository)) repository = join_path(context.root, repository);
  auto key = std::make_pair(repository, *record.name);
  auto known = run.revision_times.find(key);
  if (known != run.revision_times.end()) return known->second;

  VersionRequest request;
  request.tag = settings.since_revision;
  request.force = true;
  FileVersions v = make_file_versions(context, repository, request, *record.name, nullptr, nullptr);
  std::time_t time = 0;
  // When the archive lacks the revision, the time stays 0 and is cached too. Later records of that
  // file are then kept without another lookup.
  if (v.archive_revision) time = revision_time(v.archive.get(), *v.archive_revision, nullptr, 0);
  run.revision_times.emplace(std::move(key), time);
  return time;
}

bool file_entry_matches(const std::string& entry, const HistoryRecord& record) {
  const std::string& repository = text(record.repository);
  if (entry.starts_with('*')) return repository.starts_with(std::string_view(entry).substr(1));
  if (entry.find('/') != std::string::npos)
    return text_contains(entry, repository + "/" + text(record.name));
  return text_contains(entry, text(record.name));
}

// Checks run in this order: the since-criterion, then users, record types, files and modules. The
// first failing check rejects the record. The HistoryRun is updated even for records that later
// checks reject.
bool select_history_record(const RunContext& context, const HistorySettings& settings, HistoryRun& run,
                           const HistoryRecord& record, std::size_t sequence) {
  switch (settings.since) {
    case Since::NONE: break;
    case Since::DATE:
      if (record.time < settings.since_date) return false;
      break;
    case Since::REVISION: {
      std::time_t time = since_revision_time(context, settings, run, record);
      if (time != 0 && record.time < time) return false;
      break;
    }
    case Since::TAG:
      // Under -t, a T record whose revision field contains the tag is accepted at once, skipping
      // every later filter. It also becomes the newest tag point, so earlier matches are dropped
      // afterwards.
      if (record.type == 'T') {
        if (!text_contains(settings.since_tag, text(record.revision))) return false;
        run.last_tag_record = sequence;
        return true;
      }
      // Non-tag records are refused until some matching tag record has been read.
      if (!run.last_tag_record) return false;
      break;
    case Since::BACKTO:
      if (!text_contains(settings.backto, text(record.name)) &&
          !text_contains(settings.backto, text(record.module)) &&
          !text_contains(settings.backto, text(record.repository)))
        return false;
      // The sequence is recorded before the user, type, file and module filters run, so the
      // back-to point may be a record that is not itself kept.
      run.last_backto_record = sequence;
      break;
  }

  // A record with no user field passes this filter. The "" entry from -a matches every user.
  if (!settings.users.empty() && record.user) {
    bool known = std::any_of(settings.users.begin(), settings.users.end(),
                             [&](const std::string& user) {
                               return user.empty() || user == *record.user;
                             });
    if (!known) return false;
  }

  // An empty type list, as from -x "", keeps no record at all.
  if (settings.record_types.find(record.type) == std::string::npos) return false;

  // T, F and O records are never filtered by file entries.
  if (!std::strchr("TFO", record.type) && !settings.files.empty()) {
    bool matched = std::any_of(settings.files.begin(), settings.files.end(),
                               [&](const std::string& entry) {
                                 return file_entry_matches(entry, record);
                               });
    if (!matched) return false;
  }

  if (!settings.modules.empty()) {
    // Module names must match exactly, and a record without a module fails whenever -m or -n was
    // given.
    if (!record.module) return false;
    if (std::find(settings.modules.begin(), settings.modules.end(), *record.module) ==
        settings.modules.end())
      return false;
  }
  return true;
}

std::string read_whole_file(const std::string& path) {
  // Each failure below is reported with status 1, and so is an empty file.
  int fd = open_regular_for_reading(path);
  if (fd < 0) report_problem(1, errno, "cannot open history file: %s", path.c_str());
  struct stat st;
  if (::fstat(fd, &st) != 0) report_problem(1, errno, "can't stat history file");
  if (st.st_size == 0) report_problem(1, 0, "history file is empty");

  std::string contents;
  contents.reserve(static_cast<std::size_t>(st.st_size) + 2);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) report_problem(1, errno, "cannot read log file");
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contents;
}

// Line endings made LF, a final newline added, and every other control or
// non-ASCII byte made a blank, so that records print as plain columns.
std::string clean_history_text(std::string contents) {
  std::string text;
  text.reserve(contents.size() + 1);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    char c = contents[i];
    if (c == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n') continue;
    auto byte = static_cast<unsigned char>(c);
    // Example: "a\r\nb\tc" becomes "a\nb c\n". A CR not followed by LF is turned into a blank like
    // the other control bytes.
    text += (c != '\n' && (byte < ' ' || byte > '~')) ? ' ' : c;
  }
  // The guaranteed final newline means every line, the last included, ends at a '\n'. Without it,
  // find would return npos for the last line.
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

std::vector<KeptRecord> read_history_records(const RunContext& context, const HistorySettings& settings, HistoryRun& run,
                                             const std::string& path) {
  std::string contents = clean_history_text(read_whole_file(path));
  std::vector<KeptRecord> kept;
  std::size_t sequence = 0;
  std::size_t line_number = 0;
  std::string_view all(contents);
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    std::string_view line = all.substr(start, end - start);
    start = end + 1;
    ++line_number;
    std::optional<HistoryRecord> record = parse_history_record(line);
    if (!record) {
      // Blank lines are skipped silently; any other unparsable line gets a warning with its
      // 1-based line number.
      if (line.find_first_not_of(" \t\r\f\v") != std::string_view::npos)
        report_problem(0, 0, "skipping line %zu of %s: not a whole history record",
                       line_number, path.c_str());
      continue;
    }
    // Numbers count parsed records only, kept or not, so the HistoryRun positions and the
    // KeptRecord sequences share one numbering.
    std::size_t number = sequence++;
    if (select_history_record(context, settings, run, *record, number))
      kept.push_back({std::move(*record), number});
  }

  // Example: with matching tag records at sequences 3 and 10, last_tag_record is 10, so every kept
  // record numbered below 10 is removed.
  auto drop_before = [&kept](std::size_t first) {
    std::erase_if(kept, [first](const KeptRecord& r) { return r.sequence < first; });
  };
  if (run.last_tag_record) drop_before(*run.last_tag_record);
  if (run.last_backto_record) drop_before(*run.last_backto_record);
  return kept;
}

int compare_texts(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Both absent fields and empty fields compare as "". The result is reduced to -1, 0 or 1.
  int order = text(a).compare(text(b));
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Keys are applied in this order: user, module, repository, file name and (with -w) working
// directory and rest, then time, then file position. Each key applies only when the settings
// enable it, and the first difference decides.
bool history_sort_order(const HistorySettings& settings, const KeptRecord& x,
                        const KeptRecord& y) {
  const HistoryRecord& a = x.record;
  const HistoryRecord& b = y.record;
  int order = 0;
  if (settings.sort_by_user && (order = compare_texts(a.user, b.user))) return order < 0;
  // The module key is skipped unless both records have a module, and comparison falls through to
  // the next key.
  if (settings.sort_by_module && a.module && b.module &&
      (order = compare_texts(a.module, b.module)))
    return order < 0;
  if (settings.sort_by_repository && (order = compare_texts(a.repository, b.repository)))
    return order < 0;
  if (settings.sort_by_file) {
    if ((order = compare_texts(a.name, b.name))) return order < 0;
    if (settings.working_must_match) {
      if ((order = compare_texts(a.working_dir, b.working_dir))) return order < 0;
      if ((order = a.rest.compare(b.rest))) return order < 0;
    }
  }
  if (a.time != b.time) return a.time < b.time;
  return x.sequence < y.sequence;
}

bool same_working_directory(const HistoryRecord& a, const HistoryRecord& b) {
  // Both the working directory field and the unparsed remainder must be equal.
  return text(a.working_dir) == text(b.working_dir) && a.rest == b.rest;
}

// Each record is judged against its successor in sorted order, which is why sorting must come
// first.
bool shown_in_report(const HistorySettings& settings, const HistoryRun& run,
                     const HistoryRecord& record, const HistoryRecord* next) {
  // With -t, tag records are always shown, whatever the report type.
  if (record.type == 'T' && run.last_tag_record) return true;
  switch (settings.report) {
    case 'o':
      // Only O records are printed, and only the last of a run with the same user and module (and
      // the same working directory under -w). The successor may be an F record, which counts here
      // but is never shown itself.
      if (record.type != 'O') return false;
      return !next || text(record.user) != text(next->user) ||
             text(record.module) != text(next->module) ||
             (settings.working_must_match && !same_working_directory(record, *next));
    case 'c':
      // With -l, a record is hidden when the next one has the same repository and file (and
      // working directory under -w), so only the last of each run is shown. Without -l, every
      // record is shown.
      return !(settings.last_only && next &&
               text(record.repository) == text(next->repository) &&
               text(record.name) == text(next->name) &&
               (!settings.working_must_match || same_working_directory(record, *next)));
    case 'm':
      // Same as the c report, but runs are grouped by module, repository and file; -w plays no
      // part, since settle_report clears it for this report.
      return !(settings.last_only && next && text(record.module) == text(next->module) &&
               text(record.repository) == text(next->repository) &&
               text(record.name) == text(next->name));
    default: return true;
  }
}

// The last component of `path` printed as "*" when it is the record's module.
std::string with_module_marked(std::string path, const HistoryRecord& record) {
  auto sep = last_separator(path);
  if (sep != std::string::npos && record.module && path.compare(sep + 1, std::string::npos,
                                                                *record.module) == 0)
    path.replace(sep + 1, std::string::npos, "*");
  return path;
}

std::string shown_working_directory(const HistoryRecord& record) {
  return with_module_marked(record.full_working_directory(), record);
}

std::string shown_repository(const HistoryRecord& record) {
  return with_module_marked(text(record.repository), record);
}

// Byte counts give true column widths here, because clean_history_text turned every non-ASCII byte
// into a blank.
int width_of(const std::string& s) { return static_cast<int>(s.size()); }

void print_history_report(const HistorySettings& settings, const HistoryRun& run,
                          const std::vector<KeptRecord>& records) {
  // A missing tag or back-to point is reported in place of "No records selected".
  if (settings.since == Since::TAG && !run.last_tag_record) {
    std::printf("No tag found: %s\n", settings.since_tag.c_str());
    return;
  }
  if (settings.since == Since::BACKTO && !run.last_backto_record) {
    std::printf("No module, file or repository with: %s\n", settings.backto.c_str());
    return;
  }
  if (records.empty()) {
    std::printf("No records selected.\n");
    return;
  }

  std::vector<const HistoryRecord*> shown;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const HistoryRecord* next = i + 1 < records.size() ? &records[i + 1].record : nullptr;
    if (shown_in_report(settings, run, records[i].record, next))
      shown.push_back(&records[i].record);
  }

  int user_width = 0, name_width = 0, repository_width = 0, revision_width = 0,
      module_width = 0;
  // Widths are taken over the shown records only. T lines print the repository and revision in
  // brackets without padding, so T records do not widen those columns.
  for (const HistoryRecord* r : shown) {
    user_width = std::max(user_width, width_of(text(r->user)));
    name_width = std::max(name_width, width_of(text(r->name)));
    module_width = std::max(module_width, width_of(text(r->module)));
    if (r->type != 'T') {
      repository_width = std::max(repository_width, width_of(shown_repository(*r)));
      revision_width = std::max(revision_width, width_of(text(r->revision)));
    }
  }

  for (const HistoryRecord* r : shown) {
    struct tm local {};
    std::time_t time = r->time;
    // If localtime_r fails, the time fields print from a zeroed struct: "01/00 00:00".
    if (!::localtime_r(&time, &local)) local = {};
    std::printf("%c %02d/%02d %02d:%02d %-*s", r->type, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, user_width, text(r->user).c_str());
    const std::string& module = text(r->module);
    switch (r->type) {
      case 'T':
        std::printf(" %-*s [%s:%s]", module_width, module.c_str(), text(r->revision).c_str(),
                    shown_repository(*r).c_str());
        if (settings.working_must_match)
          std::printf(" {%s}", shown_working_directory(*r).c_str());
        break;
      case 'F':
      case 'O':
        // The dereference is reached only when the revision text is non-empty, which requires the
        // field to exist.
        if (!text(r->revision).empty()) std::printf(" [%s]", r->revision->c_str());
        // The closing "=" is padded to module_width+1-len(module). Example: width 5 and module
        // "ab" give "=ab" then "=" left-justified in 4 columns, so the working directory starts in
        // the same column on every line.
        std::printf(" %-*s =%s%-*s %s", repository_width, shown_repository(*r).c_str(),
                    module.c_str(), module_width + 1 - width_of(module), "=",
                    shown_working_directory(*r).c_str());
        break;
      case 'A':
      case 'C':
      case 'G':
      case 'M':
      case 'R':
      case 'U':
      case 'W':
        std::printf(" %-*s %-*s %-*s =%s= %s", revision_width, text(r->revision).c_str(),
                    name_width, text(r->name).c_str(), repository_width,
                    shown_repository(*r).c_str(), module.c_str(),
                    shown_working_directory(*r).c_str());
        break;
      default:
        std::printf("Hey! What is this junk? RecType[0x%2.2x]",
                    static_cast<unsigned char>(r->type));
    }
    std::printf("\n");
  }
}

const OptionTable<HistorySettings>& option_table() {
  using S = HistorySettings;
  // Built once on first use and shared by history_options and history_command.
  static const OptionTable<S> table = {
      "Usage: %s %s [-report] [-flags] [-options args] [files...]\n\n",
      "   Reports:\n",
      {'T', "        -T              Produce report on all TAGs\n",
       [](S& settings) { count_report(settings, 'T'); }},
      {'c', "        -c              Committed (Modified) files\n",
       [](S& settings) { count_report(settings, 'c'); }},
      {'o', "        -o              Checked out modules\n",
       [](S& settings) { count_report(settings, 'o'); }},
      {'m', "        -m <module>     Look for specified module (repeatable)\n",
       [](S& settings, const char* module) {
         count_report(settings, 'm');
         settings.modules.push_back(module);
       }},
      {'x', "        -x [TOFWUCGMAR] Extract by record type\n",
       [](S& settings, const char* types) {
         count_report(settings, 'x');
         // Every letter must be a known record type; an unknown one is reported with status 1.
         for (const char* letter = types; *letter; ++letter)
           if (!std::strchr(kHistoryRecordTypes, *letter))
             report_problem(1, 0, "%c is not a valid report type", *letter);
         settings.record_types = types;
       }},
      "   Flags:\n",
      {'a', "        -a              All users (Default is self)\n", &S::all_users},
      {'e', "        -e              Everything (same as -x, but all record types)\n",
       [](S& settings) {
         count_report(settings, 'x');
         settings.record_types = kHistoryRecordTypes;
       }},
      {'l', "        -l              Last modified (committed or modified report)\n",
       &S::last_only},
      {'w', "        -w              Working directory must match\n", &S::working_must_match},
      "   Options:\n",
      {'D', "        -D <date>       Since date (Many formats)\n",
       [](S& settings, const char* date) {
         if (settings.since == Since::REVISION || settings.since == Since::TAG ||
             settings.since == Since::BACKTO)
           report_problem(0, 0, "date overriding rev/tag/backto");
         settings.since = Since::DATE;
         settings.since_date = parse_date(date);
         // parse_date signals an unparsable date with -1.
         if (settings.since_date == -1) report_problem(1, 0, "Can't parse date/time: %s", date);
       }},
      {'b', "        -b <str>        Back to record with str in module/file/repos field\n",
       [](S& settings, const char* backto) {
         if (settings.since == Since::DATE || settings.since == Since::REVISION ||
             settings.since == Since::TAG)
           report_problem(0, 0, "backto overriding date/rev/tag");
         settings.since = Since::BACKTO;
         settings.backto = backto;
         // Example: a 200-byte -b text keeps its first 127 bytes.
         if (settings.backto.size() > kBacktoLimit) {
           settings.backto.resize(kBacktoLimit);
           report_problem(0, 0, "backto truncated to %d bytes", static_cast<int>(kBacktoLimit));
         }
       }},
      {'f', "        -f <file>       Specified file (same as command line) (repeatable)\n",
       [](S& settings, const char* file) { save_file(settings, "", file); }},
      {'n', "        -n <modulename> In module (repeatable)\n",
       [](S& settings, const char* module) { settings.modules.push_back(module); }},
      {'p', "        -p <repos>      In repository (repeatable)\n",
       [](S& settings, const char* repository) { save_file(settings, repository, ""); }},
      {'r', "        -r <rev/tag>    Since rev or tag (looks inside RCS files!)\n",
       [](S& settings, const char* revision) {
         if (settings.since == Since::DATE || settings.since == Since::TAG ||
             settings.since == Since::BACKTO)
           report_problem(0, 0, "rev overriding date/tag/backto");
         settings.since = Since::REVISION;
         settings.since_revision = revision;
       }},
      {'t', "        -t <tag>        Since tag record placed in history file (by anyone).\n",
       [](S& settings, const char* tag) {
         if (settings.since == Since::DATE || settings.since == Since::REVISION ||
             settings.since == Since::BACKTO)
           report_problem(0, 0, "tag overriding date/marker/file/repos");
         settings.since = Since::TAG;
         settings.since_tag = tag;
       }},
      {'u', "        -u <user>       For user name (repeatable)\n",
       [](S& settings, const char* user) { settings.users.push_back(user); }},
      // Another history file than the repository's.
      {'X', nullptr, &S::history_file},
      {'?', nullptr, kShowsUsage, OptionListing::kHidden},
  };
  return table;
}

// What the report type asks for: its record types and sort keys, and the
// users, -a and the current user's name taken in.
void settle_report(HistorySettings& settings) {
  // This runs after option parsing and before the command-line files are added. The user list it
  // completes is also what the sort keys below test.
  if (settings.reports > 1)
    report_problem(1, 0, "Only one report type allowed from: \"-Tcomx\".");
  // The "" entry makes the user filter accept everyone.
  if (settings.all_users) settings.users.push_back("");

  bool no_since = settings.since == Since::NONE;
  switch (settings.report) {
    case 'T': settings.record_types = "T"; break;
    // The user checks in this switch see only -u and -a users, because the current user is added
    // after the switch.
    case 'x': settings.sort_by_user = !settings.users.empty(); break;
    case 'c':
      settings.record_types = "MAR";
      // Committed files are sorted by place only without a since-criterion; otherwise they stay in
      // time order.
      if (no_since) {
        settings.sort_by_repository = true;
        settings.sort_by_file = true;
        settings.sort_by_user = !settings.last_only && !settings.users.empty();
      }
      break;
    case 'm':
      // With -l, only O, M, A and R records are kept.
      settings.record_types = settings.last_only ? "OMAR" : kHistoryRecordTypes;
      settings.sort_by_module = true;
      settings.sort_by_repository = true;
      settings.sort_by_file = true;
      // The m report ignores -w both in sorting and in choosing shown lines.
      settings.working_must_match = false;
      break;
    default:  // 'o', also when no report was asked for
      settings.report = 'o';
      settings.record_types = "OF";
      settings.sort_by_user = !settings.last_only && !settings.users.empty();
      settings.sort_by_file = no_since;
      break;
  }
  if (settings.users.empty()) settings.users.push_back(user_name());
  // With -t, tag records must pass the type filter so that the tag point can be found. Example: -c
  // -t rel gives "MART".
  if (settings.since == Since::TAG && settings.record_types.find('T') == std::string::npos)
    settings.record_types += 'T';
}

}  // namespace

const OptionList& history_options() { return option_table(); }

int history_command(const RunContext& context, int argc, char** argv) {
  HistorySettings settings;
  int first_file = option_table().parse(argc, argv, settings);
  settle_report(settings);
  for (int i = first_file; i < argc; ++i) save_file(settings, "", argv[i]);

  // -X replaces the repository's history file.
  std::string path =
      settings.history_file.empty() ? history_file_path(context) : settings.history_file;
  HistoryRun run;
  std::vector<KeptRecord> records = read_history_records(context, settings, run, path);
  // The comparator already ends in the file position, so equal records keep their file order.
  std::stable_sort(records.begin(), records.end(),
                   [&settings](const KeptRecord& x, const KeptRecord& y) {
                     return history_sort_order(settings, x, y);
                   });
  print_history_report(settings, run, records);
  return 0;
}
