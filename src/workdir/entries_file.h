// The Entries file (HOB/Entries: the files under control and the versions
// their working files were made from) and the sticky-tag file (HOB/Tag).
// Owns reading both, keeping the in-memory list and the file in step on every
// change, and converting Entries files of the old format.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.h"
#include "base/keyed_list.h"

class RunContext;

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

// What Register and Scratch_Entry did to a list whose file writes are held
// back (HeldEntries); kept by the functions below, not by callers.
struct HeldEntriesWrites {
  const RunContext* run = nullptr;  // the run whose writes they are
  long position = 0;  // HeldEntries::at
  long sequence = 0;  // registrations so far
  // name -> position and sequence of its last registration
  std::map<std::string, std::pair<long, long>> registered;
  bool rewrite = false;  // a known line changed or went: else only new names came
};

// The Entries of one directory, keyed by file name, in file order.
class EntriesList : public KeyedList<EntryRecord> {
 public:
  EntriesList() = default;
  EntriesList(const EntriesList&) = default;
  EntriesList(EntriesList&&) = default;
  EntriesList& operator=(const EntriesList&) = default;
  EntriesList& operator=(EntriesList&&) = default;
  ~EntriesList();

  // Present only when one of its fields is set.
  std::optional<EntriesDirInfo> dir_info;
  // Present while its file writes are held back.
  std::optional<HeldEntriesWrites> held;
};

// Reads HOB/Tag and HOB/Entries of the current directory. A missing Entries
// file is warned about and gives an empty list; an old-format file is
// converted first (in memory only under -n). A problem when a file is there
// but can't be read, or the conversion fails.
Expected<EntriesList> read_entries(const RunContext& run, bool ignore_sticky);

// Adds or replaces the entry for `name` in `list` and in HOB/Entries: a new
// name is appended, a known one rewrites the file through HOB/Entries.Bak and
// an atomic rename. A tag wins over a date when both are given. While a
// HeldEntries holds the list (a DirectoryPlan's held_entries()), the file is
// written when that ends instead.
void Register(const RunContext& run, EntriesList& list, const std::string& name,
              const std::string& revision, const std::string& time_stamp,
              const std::string& options, const std::optional<std::string>& tag,
              const std::optional<std::string>& date);
// Removes the entry for `name` from `list` and from HOB/Entries (when a
// HeldEntries holding the list ends); an unknown name changes nothing.
void Scratch_Entry(const RunContext& run, EntriesList& list, const std::string& name);

// A directory's registrations written at once: while a HeldEntries lives,
// Register and Scratch_Entry change its list alone, and its end writes
// HOB/Entries once (the new lines appended when only new names were
// registered, else the whole file through the atomic rewrite; nothing under
// -n). A fatal exit meanwhile writes what is held. One list at a time is
// held: holding another writes the first.
class HeldEntries {
 public:
  HeldEntries(const RunContext& run, EntriesList& list);
  ~HeldEntries() { write(); }
  HeldEntries(const HeldEntries&) = delete;
  HeldEntries& operator=(const HeldEntries&) = delete;

  // Registrations from now on count as made at `position` of the work (the
  // index of the file they belong to, say). Register puts the name it
  // registers last in the file; written at once, the names registered while
  // held follow the others ordered by the position of their last
  // registration and, within one position, as registered. Work planned for
  // all files of a directory and then carried out file by file so gets the
  // order that doing each file's work in turn gives.
  void at(long position);
  // Writes what is held now, before the end; nothing is held after it.
  void write();

 private:
  EntriesList& list_;
};

// The line HOB/Tag holds for a sticky tag ("TNAME"), else a sticky date
// ("DDATE"); one of them must be given.
std::string sticky_tag_line(const std::optional<std::string>& tag,
                            const std::optional<std::string>& date);

// Writes HOB/Tag of `directory` (empty: the current one) with the tag, else the
// date; removes it when neither is given. Nothing under -n. A problem when
// it can't be written.
Status store_sticky_tag(const RunContext& run, std::string_view directory, const std::optional<std::string>& tag,
                        const std::optional<std::string>& date);

struct StickyTag {
  std::optional<std::string> tag;
  std::optional<std::string> date;
};
// HOB/Tag of `directory` (empty: the current one); no file means neither. A
// problem when the file is there but can't be read.
Expected<StickyTag> load_sticky_tag(std::string_view directory = {});

// Converts `directory`'s Entries file (empty: the current one) if its first
// line is of the old "REV|TIME NAME|" format. The old file is kept as
// HOB/Entries.Bak; HOB/Files and HOB/Mod are deleted. Nothing under -n. A
// problem when Entries can't be read or written.
Status upgrade_old_entries(const RunContext& run, std::string_view directory);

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
