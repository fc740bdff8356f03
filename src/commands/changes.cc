/*
 * Lists a tree's commits newest first by turning archive revisions and history-log removals into
 * ChangeItems and grouping them with group_changes. changes_command walks the tree and calls
 * ChangesRun::add_file for each file, which records the file in visited_ and each kept revision in
 * by_revision_. add_history must run after the walk, because it matches log records against those
 * two maps to tag items with a history commit and to add removals. print then groups the items and
 * writes each commit's header, messages and files.
 */
#include "commands/changes.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/option_table.h"
#include "base/paths.h"
#include "base/report.h"
#include "repo/history_log.h"
#include "repo/revision_lookup.h"
#include "repo/revision_reader.h"
#include "workdir/tree_walk.h"

namespace {

// Filled by option_table; the tag fields come from -r, and since/until are seconds from
// option_time.
struct ChangesSettings {
  bool local = false;
  std::optional<std::time_t> since;  // -s
  std::optional<std::time_t> until;  // -u
  std::optional<std::string> from_tag;  // -r FROM:TO, changes after FROM
  std::optional<std::string> to_tag;    // ... up to and including TO
};

// The union-find of the items that belong together.
class Groups {
 public:
  // Every item starts as its own root.
  explicit Groups(size_t size) : parent_(size) { std::iota(parent_.begin(), parent_.end(), 0); }
  // Path halving: each step points a node at its grandparent, which shortens later searches.
  size_t find(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void join(size_t a, size_t b) {
    a = find(a);
    b = find(b);
    // The smaller root always wins, so a group's root is its smallest index.
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<size_t> parent_;
};

// The revisions of the archive that lead to `to` (the default head when
// empty) and come after `from` (none: from the first), oldest last.
std::vector<const RcsRevision*> revisions_in_range(const RcsArchive& archive,
                                                   const std::optional<std::string>& from,
                                                   const std::string& to) {
  // Each revision's predecessor: on the trunk the next older one, on a
  // branch the one before it or the branch point.
  std::unordered_map<std::string_view, std::string_view> before;
  // Maps each revision to the one before it, so the walk below can go backwards from `to`.
  for (const auto& node : archive.versions) {
    const RcsRevision& revision = node.data;
    bool trunk = std::count(revision.version.begin(), revision.version.end(), '.') == 1;
    if (!revision.next.empty()) {
      if (trunk)
        before.emplace(revision.version, revision.next);
      else
        before.emplace(revision.next, revision.version);
    }
    // A branch's first revision comes after its branch point; emplace keeps the first link found
    // for a version.
    for (const std::string& first : revision.branches) before.emplace(first, revision.version);
  }
  // A revision not later than `from` came before it, even on another line
  // (a vendor revision's trunk twin).
  std::string from_date;
  if (from)
    if (const RcsRevision* start = archive.revision(*from)) from_date = start->date;
  std::vector<const RcsRevision*> range;
  const RcsRevision* at = archive.revision(to);
  // The size bound ends the walk even if the links form a cycle.
  while (at && range.size() <= archive.versions.size()) {
    // Stops at `from` itself or at anything dated no later than it. From 1.3 back to from 1.1 on
    // the trunk, the range is {1.3, 1.2}.
    if (from && (at->version == *from || compare_rcs_dates(at->date, from_date) <= 0)) break;
    range.push_back(at);
    auto link = before.find(at->version);
    at = link == before.end() ? nullptr : archive.revision(link->second);
  }
  return range;
}

// Whether `revision` is the trunk's first revision that an import made
// beside its first vendor revision (1.1.1.1, by the same author moments
// later): the import is shown once, as its vendor revision.
bool import_twin(const RcsArchive& archive, const RcsRevision& revision, std::time_t time) {
  if (revision.version != "1.1") return false;
  const RcsRevision* vendor = archive.revision("1.1.1.1");
  if (!vendor || vendor->author != revision.author) return false;
  if (std::find(revision.branches.begin(), revision.branches.end(), "1.1.1.1") ==
      revision.branches.end())
    return false;
  std::time_t vendor_time = revision_time(&archive, "1.1.1.1", nullptr, 0);
  // The vendor revision must be at or after 1.1, and at most kCommitWindow seconds later.
  return vendor_time >= time && vendor_time - time <= kCommitWindow;
}

class ChangesRun {
 public:
  ChangesRun(const RunContext& context, const ChangesSettings& settings)
      : context_(context), settings_(settings) {}

  // Adds the file's revisions in the tag and date range; 1 when the file has no archive or cannot
  // be read.
  int add_file(const std::string& file, const WalkPlace& place);
  // The history log's commits and removals of the files visited.
  int add_history();
  void print();

 private:
  // Both bounds are inclusive; an absent bound does not filter.
  bool in_dates(std::time_t time) const {
    return (!settings_.since || time >= *settings_.since) &&
           (!settings_.until || time <= *settings_.until);
  }

  const RunContext& context_;
  const ChangesSettings& settings_;
  std::vector<ChangeItem> items_;
  // (repository field, file) -> the shown path and whether a removal there
  // is in the tag range.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, bool>> visited_;
  // (repository field, file, revision) -> item.
  std::map<std::tuple<std::string, std::string, std::string>, size_t> by_revision_;
};

int ChangesRun::add_file(const std::string& file, const WalkPlace& place) {
  const auto* node = place.archives ? place.archives->lookup(file) : nullptr;
  if (!node || !node->data) {
    if (!context_.really_quiet()) report_problem(0, 0, "nothing known about %s", file.c_str());
    return 1;
  }
  const RcsArchive& archive = *node->data;
  std::string shown = place.path_of(file);
  RevisionReader reader(node->data);
  if (!reader.ok()) {
    report_problem(0, 0, "%s", reader.error().c_str());
    return 1;
  }
  // The key uses the history log's repository field so that add_history can find this file from a
  // record.
  std::string field = history_repository_field(context_, place.repository);
  std::optional<std::string> from;
  if (settings_.from_tag) from = revision_for_tag(&archive, *settings_.from_tag, true);
  bool removal_in_range = !settings_.from_tag || from.has_value();
  std::vector<const RcsRevision*> chosen;
  if (settings_.from_tag || settings_.to_tag) {
    std::optional<std::string> to = settings_.to_tag
                                        ? revision_for_tag(&archive, *settings_.to_tag, true)
                                        : default_head(&archive);
    if (settings_.to_tag && to) removal_in_range = false;
    // An unresolved to-tag leaves `chosen` empty. An unresolved from-tag walks from the first
    // revision.
    if (to) chosen = revisions_in_range(archive, from, *to);
  } else {
    for (const auto& version : archive.versions) chosen.push_back(&version.data);
  }
  // Recorded even when no revision is chosen, so removals can still be matched.
  visited_[{field, file}] = {shown, removal_in_range};
  for (const RcsRevision* revision : chosen) {
    std::time_t time = revision_time(&archive, revision->version, nullptr, 0);
    // The import twin is skipped so the import appears once, as 1.1.1.1.
    if (!in_dates(time) || import_twin(archive, *revision, time)) continue;
    ChangeItem item;
    item.path = shown;
    item.revision = revision->version;
    item.author = revision->author;
    item.time = time;
    reader.log_message(revision->version, item.message);
    // Lets add_history attach a history commit to this item.
    by_revision_[{field, file, revision->version}] = items_.size();
    items_.push_back(std::move(item));
  }
  return 0;
}

// Joins by the history log's records; 1 when the log is there but cannot be
// read (no log at all is a repository that keeps none).
int ChangesRun::add_history() {
  const std::string path = history_file_path(context_);
  // A missing log is not an error, so 0 is returned.
  if (file_kind(path) == FileKind::kMissing) return 0;
  std::optional<std::vector<FileLine>> lines = read_lines(path);
  if (!lines) {
    report_problem(0, errno, "cannot read history file %s", path.c_str());
    return 1;
  }
  // Records with the same user, working directory and time form one commit. Ids are given in order
  // of first appearance (0, 1, 2, ...).
  std::map<std::tuple<std::string, std::string, std::time_t>, long> commits;
  for (const FileLine& line : *lines) {
    auto record = parse_history_record(line.text);
    if (!record || !record->user || !record->repository || !record->revision || !record->name)
      continue;
    if (record->type != 'M' && record->type != 'A' && record->type != 'R') continue;
    auto key = std::make_tuple(*record->user, record->full_working_directory(), record->time);
    // The id is assigned before the type filter below, so records of unvisited files still share
    // ids with their commit.
    long commit = commits.emplace(key, static_cast<long>(commits.size())).first->second;
    if (record->type == 'R') {
      auto file = visited_.find({*record->repository, *record->name});
      // A removal is kept only for a visited file whose removal is in range and whose time passes
      // -s/-u.
      if (file == visited_.end() || !file->second.second || !in_dates(record->time)) continue;
      ChangeItem item;
      item.path = file->second.first;
      item.revision = *record->revision;
      item.author = *record->user;
      item.time = record->time;
      item.removal = true;
      item.history_commit = commit;
      items_.push_back(std::move(item));
      continue;
    }
    auto found = by_revision_.find({*record->repository, *record->name, *record->revision});
    // A record matching no chosen revision (filtered by date or range) is ignored.
    if (found != by_revision_.end()) items_[found->second].history_commit = commit;
  }
  return 0;
}

// The time is printed in UTC as "YYYY-MM-DD HH:MM:SS".
std::string format_time(std::time_t time) {
  char text[32];
  struct tm parts {};
  gmtime_r(&time, &parts);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Sets are separated by a blank line. A message is printed only when it differs from the previous
// one, so files that share a message are listed under it once.
void ChangesRun::print() {
  bool first = true;
  for (const ChangeSet& change : group_changes(std::move(items_))) {
    if (!first) std::fputc('\n', stdout);
    first = false;
    std::printf("%s  %s\n", format_time(change.time).c_str(), change.author.c_str());
    const std::string* message = nullptr;
    bool any_message = false;
    for (const ChangeItem& item : change.items) {
      if (item.removal) {
        // Removals come last in a set; a set with only removals gets this placeholder once.
        if (!any_message && message == nullptr) {
          std::printf("  (no message recorded)\n");
          any_message = true;
        }
        std::printf("    %s %s removed\n", item.path.c_str(), item.revision.c_str());
        continue;
      }
      if (!message || *message != item.message) {
        message = &item.message;
        any_message = true;
        // Each line of the message indented; an empty one still shows.
        std::string text = item.message;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // Trailing newlines are dropped first: "fix\nmore\n" prints "  fix" and "  more", and an
        // empty message prints one indented empty line.
        size_t start = 0;
        for (;;) {
          size_t end = text.find('\n', start);
          std::printf("  %s\n", text.substr(start, end == text.npos ? text.npos : end - start)
                                    .c_str());
          if (end == text.npos) break;
          start = end + 1;
        }
      }
      std::printf("    %s %s\n", item.path.c_str(), item.revision.c_str());
    }
  }
}

// A free-form date as seconds since 1970.
std::time_t option_time(const char* text) {
  // Converts the date through a one-revision archive, so -s/-u values use the same conversion as
  // revision_time gives revisions.
  std::string dotted = option_date_to_rcs(text).or_exit();
  RcsArchive none;
  RcsRevision probe;
  probe.version = "1.1";
  probe.date = dotted;
  none.versions.insert("1.1", probe);
  return revision_time(&none, "1.1", nullptr, 0);
}

const OptionTable<ChangesSettings>& option_table() {
  static const OptionTable<ChangesSettings> table = {
      "Usage: %s %s [-lR] [-s date] [-u date] [-r tag1:tag2] [files...]\n",
      {'l', "\t-l\tLocal directory only, no recursion.\n", &ChangesSettings::local},
      {'R', "\t-R\tProcess directories recursively.\n", {&ChangesSettings::local, false}},
      {'s', "\t-s date\tOnly commits at or after date (since).\n",
       [](ChangesSettings& settings, const char* date) { settings.since = option_time(date); }},
      {'u', "\t-u date\tOnly commits at or before date (until).\n",
       [](ChangesSettings& settings, const char* date) { settings.until = option_time(date); }},
      {'r', "\t-r tag1:tag2\tOnly changes after tag1 up to tag2 (either may be left out).\n",
       [](ChangesSettings& settings, const char* argument) {
         // "A:B" sets both tags, "A" or "A:" only the from-tag, and ":B" only the to-tag. An empty
         // argument or ":" shows the usage.
         std::string range = argument;
         size_t colon = range.find(':');
         std::string from = range.substr(0, colon);
         std::string to = colon == std::string::npos ? "" : range.substr(colon + 1);
         if (!from.empty()) settings.from_tag = from;
         if (!to.empty()) settings.to_tag = to;
         if (from.empty() && to.empty()) option_table().usage();
       }},
  };
  return table;
}

}  // namespace

const OptionList& changes_options() { return option_table(); }

// Visits items oldest first and joins them in Groups by the message rule and the history commits.
// It then gathers each group under its root, orders the group's items, and sorts the groups newest
// first.
std::vector<ChangeSet> group_changes(std::vector<ChangeItem> items) {
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  // The sort is stable, so equal (time, path) items keep their input order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::tie(items[a].time, items[a].path) < std::tie(items[b].time, items[b].path);
  });
  Groups groups(items.size());
  // The message rule: an open commit per author and message, taken by the
  // next revision within the window whose file it does not have yet.
  struct Open {
    // The index of the commit's first item, which is its join target.
    size_t first;
    // The window is measured from the latest item joined, so 0, 240 and 480 chain into one commit.
    std::time_t last;
    std::set<std::string_view> paths;
  };
  // The keys are views into `items`, which therefore must not be moved until this loop ends.
  std::map<std::pair<std::string_view, std::string_view>, Open> open;
  std::map<long, size_t> history_first;
  for (size_t i : order) {
    const ChangeItem& item = items[i];
    if (!item.removal) {
      auto key = std::make_pair(std::string_view(item.author), std::string_view(item.message));
      auto found = open.find(key);
      // Joins only within kCommitWindow of the last item and for a path not yet in the commit. A
      // second change to the same file therefore starts a new commit.
      if (found != open.end() && item.time - found->second.last <= kCommitWindow &&
          !found->second.paths.contains(item.path)) {
        groups.join(found->second.first, i);
        found->second.last = item.time;
        found->second.paths.insert(item.path);
      } else {
        // Replaces the open commit, so later items can only join the new one.
        open[key] = Open{i, item.time, {item.path}};
      }
    }
    // Removals skip the message rule and join only through the history log.
    if (item.history_commit >= 0) {
      auto [at, added] = history_first.emplace(item.history_commit, i);
      if (!added) groups.join(at->second, i);
    }
  }
  std::map<size_t, ChangeSet> sets;
  for (size_t i : order) {
    // Items are taken in time order, so each set's time and author come from its oldest item.
    ChangeSet& set = sets[groups.find(i)];
    if (set.items.empty()) {
      set.time = items[i].time;
      set.author = items[i].author;
    }
    set.items.push_back(std::move(items[i]));
  }
  std::vector<ChangeSet> result;
  for (auto& [root, set] : sets) {
    // Messages in the order they first came, each with its files by name;
    // removals last.
    std::map<std::string, size_t> message_rank;
    for (const ChangeItem& item : set.items)
      if (!item.removal) message_rank.emplace(item.message, message_rank.size());
    std::vector<ChangeItem> sorted = std::move(set.items);
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ChangeItem& a, const ChangeItem& b) {
      size_t rank_a = a.removal ? message_rank.size() : message_rank.at(a.message);
      size_t rank_b = b.removal ? message_rank.size() : message_rank.at(b.message);
      return std::tie(rank_a, a.path) < std::tie(rank_b, b.path);
    });
    set.items = std::move(sorted);
    result.push_back(std::move(set));
  }
  // Groups are sorted newest first; equal times are ordered by the path of the first item.
  std::stable_sort(result.begin(), result.end(), [](const ChangeSet& a, const ChangeSet& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.items.front().path < b.items.front().path;
  });
  return result;
}

int changes_command(const RunContext& context, int argc, char** argv) {
  ChangesSettings settings;
  int first_file = option_table().parse(argc, argv, settings);
  std::vector<std::string> files(argv + first_file, argv + argc);

  ChangesRun run(context, settings);
  WalkCallbacks callbacks;
  callbacks.file = [&run](const std::string& file, const WalkPlace& place) {
    return run.add_file(file, place);
  };
  callbacks.enter = announce_directories(context, "Reading");
  WalkOptions walk = working_tree_walk(context, settings.local);
  // The Attic is included so that removed files are visited and their removals can be matched.
  walk.selection = SELECT_WORKDIR | SELECT_REPOSITORY | SELECT_ATTIC;
  walk.archive_read = ArchiveRead::kWhole;
  int errors = recurse_tree(callbacks, files, walk);
  // The history is read only after the walk has filled visited_ and by_revision_.
  errors += run.add_history();
  run.print();
  return errors;
}
