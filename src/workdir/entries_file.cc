#include "workdir/entries_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "base/file_util.h"
#include "base/report.h"
#include "base/run_context.h"
#include "workdir/admin_names.h"

namespace {

constexpr std::string_view kConflictPrefix = "Result of merge+";

bool is_new_format(std::string_view line) { return !line.empty() && line[0] == '/'; }

std::string entry_line(const std::string& name, const EntryRecord& entry) {
  std::string line = "/" + name + "/" + entry.entry_revision + "/" + entry.entry_time + "/" +
                     entry.keyword_options + "/";
  if (entry.sticky_tag)
    line += "T" + *entry.sticky_tag;
  else if (entry.sticky_date)
    line += "D" + *entry.sticky_date;
  line += '\n';
  return line;
}

// A complete line "/NAME/REV/TIME/OPTIONS/[Ttag|Ddate]"; nullopt when one of
// the four separators is missing.
std::optional<std::pair<std::string, EntryRecord>> parse_entry_line(std::string_view line) {
  if (!is_new_format(line)) return std::nullopt;
  std::string_view rest = line.substr(1);
  std::string_view fields[4];
  for (auto& field : fields) {
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    field = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
  }
  EntryRecord entry{std::string(fields[1]), std::string(fields[2]), std::string(fields[3]),
                    std::nullopt, std::nullopt};
  if (!rest.empty() && rest[0] == 'T')
    entry.sticky_tag = std::string(rest.substr(1));
  else if (!rest.empty() && rest[0] == 'D')
    entry.sticky_date = std::string(rest.substr(1));
  return std::make_pair(std::string(fields[0]), std::move(entry));
}

// "REV|TIME NAME|" becomes "/NAME/REV/TIME//"; nullopt when a '|' or the
// blank before the name is missing.
std::optional<std::string> convert_old_line(std::string_view line) {
  auto bar = line.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view revision = line.substr(0, bar);
  std::string_view rest = line.substr(bar + 1);
  auto blank = rest.rfind(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string_view time_stamp = rest.substr(0, blank);
  std::string_view name = rest.substr(blank + 1);
  auto end = name.find('|');
  if (end == std::string_view::npos) return std::nullopt;
  name = name.substr(0, end);
  std::string converted = "/";
  converted.append(name).append("/").append(revision).append("/").append(time_stamp);
  converted += "//";
  return converted;
}

// New-format lines stay as they are, old ones are converted or dropped.
std::vector<FileLine> convert_old_entries(const std::vector<FileLine>& lines) {
  std::vector<FileLine> converted;
  for (const FileLine& line : lines) {
    if (is_new_format(line.text)) {
      converted.push_back(line);
    } else if (auto text = convert_old_line(line.text)) {
      converted.push_back(FileLine{std::move(*text), true});
    }
  }
  return converted;
}

void insert_entry(EntriesList& list, const std::string& name, EntryRecord entry) {
  if (list.insert(name, std::move(entry)) != 0)
    report_problem(0, 0, "Duplicate filename in entries file (%s) -- ignored", name.c_str());
}

void write_entry_line(FILE* stream, const char* file_name, const std::string& name,
                      const EntryRecord& entry) {
  std::string line = entry_line(name, entry);
  if (std::fwrite(line.data(), 1, line.size(), stream) != line.size())
    report_problem(1, errno, "cannot write %s", file_name);
}

// The whole list goes to the backup file, which is then renamed over Entries:
// a reader sees the old list or the new one, never a part of either.
void rewrite_entries_file(const RunContext& run, EntriesList& list) {
  FILE* stream = open_or_die(ADM_ENTRIES_BACKUP, "w+");
  for (const auto& node : list) write_entry_line(stream, ADM_ENTRIES_BACKUP, *node.key, node.data);
  if (std::fclose(stream) != 0) report_problem(1, errno, "error closing %s", ADM_ENTRIES_BACKUP);
  move_file(run, ADM_ENTRIES_BACKUP, ADM_ENTRIES);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    data.remove_prefix(written);
  }
  return true;
}

// Appends the lines of new names. A file that does not end in a newline (a
// line cut short) would swallow the first new line into that broken one, so
// it is rewritten from the list instead; a failed append is cut off again so
// that no half line stays behind.
void append_entry_lines(const RunContext& run, EntriesList& list, const std::string& lines) {
  int fd = open_regular_for_writing(ADM_ENTRIES, O_RDWR | O_APPEND | O_CREAT);
  if (fd < 0) report_problem(1, errno, "cannot open %s (mode %s)", ADM_ENTRIES, "a");
  struct stat st;
  off_t old_size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  char last = '\n';
  if (old_size > 0 && ::pread(fd, &last, 1, old_size - 1) == 1 && last != '\n') {
    ::close(fd);
    rewrite_entries_file(run, list);
    return;
  }
  if (!write_all(fd, lines)) {
    int error = errno;
    // Should the cut fail too, the broken line is skipped when read unless
    // it holds every field, and the next append rewrites the whole file.
    [[maybe_unused]] int cut = ::ftruncate(fd, old_size);
    report_problem(1, error, "cannot write %s", ADM_ENTRIES);
  }
  if (::close(fd) != 0) report_problem(1, errno, "error closing %s", ADM_ENTRIES);
}

// The list whose writes are held. Process-wide on purpose: the fatal exit
// writes it.
EntriesList* held_list = nullptr;

void write_held_entries(EntriesList& list);

void write_held_at_exit() {
  if (!held_list) return;
  EntriesList* list = held_list;
  held_list = nullptr;  // a failing write ends the program again: once is enough
  write_held_entries(*list);
}

// The coarse clock is the one file times are taken from.
timespec file_clock_now() {
  timespec now{};
#ifdef CLOCK_REALTIME_COARSE
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
  ::clock_gettime(CLOCK_REALTIME, &now);
#endif
  return now;
}

// Process-wide on purpose: the exit clean-up waits for it.
time_t registered_second = -1;

void note_registered_file(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return;
  if (st.st_mtime != file_clock_now().tv_sec) return;
  registered_second = st.st_mtime;
  add_exit_cleanup(wait_for_registered_timestamps);
}

}  // namespace

Expected<EntriesList> read_entries(const RunContext& run, bool ignore_sticky) {
  EntriesList list;
  Expected<StickyTag> loaded = load_sticky_tag();
  if (!loaded) return unexpected(std::move(loaded.error()));
  StickyTag& sticky = *loaded;
  if (ignore_sticky || sticky.tag || sticky.date)
    list.dir_info = EntriesDirInfo{ignore_sticky, std::move(sticky.tag), std::move(sticky.date)};

  auto lines = read_lines(ADM_ENTRIES);
  if (lines && !lines->empty() && !is_new_format(lines->front().text)) {
    if (Status upgraded = upgrade_old_entries(run, {}); !upgraded)
      return unexpected(std::move(upgraded.error()));
    if (run.noexec)
      *lines = convert_old_entries(*lines);
    else
      lines = read_lines(ADM_ENTRIES);
  }
  if (!lines) {
    // Missing, the list is empty; unreadable, it is not: an empty list
    // written back would drop every entry.
    int error = errno;
    if (error != ENOENT)
      return unexpected(make_problem(error, "cannot open %s for reading", ADM_ENTRIES));
    report_problem(0, error, "cannot open %s for reading", ADM_ENTRIES);
    return list;
  }
  for (const FileLine& line : *lines) {
    // A last line without its newline (an editor that drops it, a copy by
    // hand) still counts when it has every field; one cut short by an
    // interrupted write has not.
    if (auto parsed = parse_entry_line(line.text))
      insert_entry(list, parsed->first, std::move(parsed->second));
  }
  return list;
}

EntriesList::~EntriesList() {
  if (held_list == this) held_list = nullptr;
}

void Register(const RunContext& run, EntriesList& list, const std::string& name,
              const std::string& revision, const std::string& time_stamp,
              const std::string& options, const std::optional<std::string>& tag,
              const std::optional<std::string>& date) {
  if (run.trace)
    std::fprintf(stderr, "-> Register(%s, %s, %s, %s, %s %s)\n", name.c_str(), revision.c_str(),
                 time_stamp.c_str(), options.c_str(), tag ? tag->c_str() : "",
                 date ? date->c_str() : "");
  EntryRecord entry{revision, time_stamp, options, tag, date};
  bool known = list.erase(name);
  insert_entry(list, name, entry);
  if (list.held) {
    HeldEntriesWrites& held = *list.held;
    held.registered[name] = {held.position, held.sequence++};
    if (known) held.rewrite = true;
  } else if (!run.noexec) {
    if (known)
      rewrite_entries_file(run, list);
    else
      append_entry_lines(run, list, entry_line(name, entry));
  }
  if (!run.noexec) note_registered_file(name);
}

void Scratch_Entry(const RunContext& run, EntriesList& list, const std::string& name) {
  if (run.trace) std::fprintf(stderr, "-> Scratch_Entry(%s)\n", name.c_str());
  if (!list.erase(name)) return;
  if (list.held) {
    list.held->registered.erase(name);
    list.held->rewrite = true;
  } else if (!run.noexec) {
    rewrite_entries_file(run, list);
  }
}

HeldEntries::HeldEntries(const RunContext& run, EntriesList& list) : list_(list) {
  if (held_list && held_list != &list) write_held_entries(*held_list);
  list.held.emplace();
  list.held->run = &run;
  held_list = &list;
  add_exit_cleanup(write_held_at_exit);
}

void HeldEntries::at(long position) {
  if (list_.held) list_.held->position = position;
}

void HeldEntries::write() { write_held_entries(list_); }

namespace {

// Writes what is held (nothing under -n) and ends holding.
void write_held_entries(EntriesList& list) {
  if (held_list == &list) held_list = nullptr;
  if (!list.held) return;
  HeldEntriesWrites held = std::move(*list.held);
  list.held.reset();
  const RunContext& run = *held.run;

  // Each registered name goes last again, in the order of its last
  // registration in the work.
  std::vector<std::pair<std::pair<long, long>, std::string>> order;
  for (const auto& [name, when] : held.registered) order.emplace_back(when, name);
  std::sort(order.begin(), order.end());
  for (const auto& [when, name] : order) {
    const auto* node = list.lookup(name);
    if (!node) continue;
    EntryRecord entry = node->data;
    list.erase(name);
    insert_entry(list, name, std::move(entry));
  }
  if (run.noexec || (!held.rewrite && held.registered.empty())) return;
  if (held.rewrite) {
    rewrite_entries_file(run, list);
    return;
  }
  // Only new names, each registered once: their lines, in list order, go
  // after the file's own.
  std::string lines;
  for (const auto& [when, name] : order)
    if (const auto* node = list.lookup(name)) lines += entry_line(name, node->data);
  append_entry_lines(run, list, lines);
}

}  // namespace

std::string sticky_tag_line(const std::optional<std::string>& tag,
                            const std::optional<std::string>& date) {
  return tag ? "T" + *tag : "D" + date.value_or("");
}

Status store_sticky_tag(const RunContext& run, std::string_view directory, const std::optional<std::string>& tag,
                        const std::optional<std::string>& date) {
  if (run.noexec) return {};
  std::string path = admin_path(directory, ADM_TAG);
  if (!tag && !date) {
    remove_file(run, path);
    return {};
  }
  // Replaced whole by a rename, never written through a link.
  if (!write_file_atomically(run, path, sticky_tag_line(tag, date) + "\n"))
    return unexpected(make_problem(errno, "write to %s failed", path.c_str()));
  return {};
}

Expected<StickyTag> load_sticky_tag(std::string_view directory) {
  StickyTag sticky;
  std::string path = admin_path(directory, ADM_TAG);
  std::optional<std::string> line = read_first_line(path);
  if (!line) {
    // A missing file is no sticky tag; one that cannot be read is not.
    if (errno == ENOENT || errno == ENOTDIR) return sticky;
    return unexpected(make_problem(errno, "cannot read %s", path.c_str()));
  }
  if (!line->empty()) {
    if ((*line)[0] == 'T')
      sticky.tag = line->substr(1);
    else if ((*line)[0] == 'D')
      sticky.date = line->substr(1);
  }
  return sticky;
}

Status upgrade_old_entries(const RunContext& run, std::string_view directory) {
  std::string entries = admin_path(directory, ADM_ENTRIES);
  std::string backup = admin_path(directory, ADM_ENTRIES_BACKUP);
  FILE* stream = open_or_die(entries, "r");
  std::string first;
  bool any = read_line(stream, first);
  std::fclose(stream);
  if (!any || is_new_format(first)) return {};

  auto lines = read_lines(entries);
  if (!lines)
    return unexpected(make_problem(errno, "cannot open %s (mode %s)", entries.c_str(), "r"));
  std::string converted;
  for (const FileLine& line : convert_old_entries(*lines)) {
    converted += line.text;
    if (line.complete) converted += '\n';
  }
  // The old file is kept as the backup; Entries itself goes from the old
  // contents to the new in one rename, so it never vanishes meanwhile.
  duplicate_file(run, entries, backup);
  if (!run.noexec && !write_file_atomically(run, entries, converted))
    return unexpected(make_problem(errno, "cannot write %s", entries.c_str()));
  for (const char* old_file : {ADM_OLD_FILES, ADM_OLD_MOD}) {
    std::string path = admin_path(directory, old_file);
    if (path_exists(path)) remove_file(run, path);
  }
  return {};
}

std::string conflict_time_stamp(const std::string& stamp) {
  return std::string(kConflictPrefix) + stamp;
}

std::optional<std::string> stamp_of_conflict(std::string_view entry_time) {
  if (!entry_time.starts_with(kConflictPrefix)) return std::nullopt;
  return std::string(entry_time.substr(kConflictPrefix.size()));
}

void wait_for_registered_timestamps() {
  if (registered_second < 0) return;
  for (;;) {
    timespec now = file_clock_now();
    if (now.tv_sec > registered_second) break;
    long rest_of_second = 1000000000L - now.tv_nsec;
    timespec pause{0, rest_of_second < 1000000000L ? rest_of_second : 999999999L};
    ::nanosleep(&pause, nullptr);
  }
  registered_second = -1;
}
