// The Entries file (HOB/Entries: the files under control and the versions
// their working files were made from) and the sticky-tag file (HOB/Tag).
// Owns reading both, keeping the in-memory list and the file in step on every
// change, and converting Entries files of the old format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/keyed_list.h"

// One line of HOB/Entries; the file name is the node's key.
struct EntryRecord {
  std::string entry_revision;   // "0": scheduled for addition; "-R": for removal
  std::string entry_time;       // time stamp text when last written, or a marker
  std::string keyword_options;  // e.g. "-kv"; empty when none
  std::optional<std::string> sticky_tag;
  std::optional<std::string> sticky_date;  // dotted date form
};

// The directory's own settings, from HOB/Tag and the caller of read_entries.
struct EntriesDirInfo {
  // Update's reset of sticky tags: neither the entries' sticky tags, dates and
  // options nor the directory's are applied when file versions are computed.
  bool ignore_sticky = false;
  std::optional<std::string> sticky_tag;
  std::optional<std::string> sticky_date;
};

// The Entries of one directory, keyed by file name, in file order.
class EntriesList : public KeyedList<EntryRecord> {
 public:
  // Present only when one of its fields is set.
  std::optional<EntriesDirInfo> dir_info;
  // While set, Register and Scratch_Entry change the list only, and
  // write_held_entries writes the file once for all of them.
  bool hold_writes = false;
  bool unwritten_changes = false;
};

// Reads HOB/Tag and HOB/Entries of the current directory. A missing Entries
// file is warned about and gives an empty list; an old-format file is
// converted first (in memory only under -n).
EntriesList read_entries(bool ignore_sticky);

// Adds or replaces the entry for `name` in `list` and in HOB/Entries: a new
// name is appended, a known one rewrites the file through HOB/Entries.Bak and
// an atomic rename. A tag wins over a date when both are given.
void Register(EntriesList& list, const std::string& name, const std::string& revision,
              const std::string& time_stamp, const std::string& options,
              const std::optional<std::string>& tag,
              const std::optional<std::string>& date);
// Removes the entry for `name` from `list` and from HOB/Entries; an unknown
// name changes nothing.
void Scratch_Entry(EntriesList& list, const std::string& name);
// Ends the holding back of `list`'s writes: HOB/Entries is rewritten once
// when anything changed meanwhile. A directory's changes that belong together
// (a commit's) cost one rewrite instead of one per file.
void write_held_entries(EntriesList& list);

// Writes HOB/Tag of `directory` (empty: the current one) with the tag, else the
// date; removes it when neither is given. Nothing under -n.
void store_sticky_tag(std::string_view directory, const std::optional<std::string>& tag,
                      const std::optional<std::string>& date);

struct StickyTag {
  std::optional<std::string> tag;
  std::optional<std::string> date;
};
// HOB/Tag of `directory` (empty: the current one); no file means neither.
StickyTag load_sticky_tag(std::string_view directory = {});

// Converts `directory`'s Entries file (empty: the current one) if its first
// line is of the old "REV|TIME NAME|" format. The old file is kept as
// HOB/Entries.Bak; HOB/Files and HOB/Mod are deleted. Nothing under -n.
void upgrade_old_entries(std::string_view directory);

// The time stamp text recorded for a working file that a merge left with
// conflicts: "Result of merge+" and the stamp the file had right after the
// merge. No real time stamp text equals it, so every reader of the field
// takes the file as changed; the stamp inside tells whether it has been
// touched since.
std::string conflict_time_stamp(const std::string& stamp);
// The stamp inside such a text; none for any other text.
std::optional<std::string> stamp_of_conflict(std::string_view entry_time);

// Working files registered during this command might still be edited within
// the second in which they were written, which their time stamp text could
// not show; this waits (under a second) until that second has passed. Register
// arranges for it to run at exit; calling it again does nothing.
void wait_for_registered_timestamps();
