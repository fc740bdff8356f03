// The walk over a working tree (or a repository tree): which files and
// directories to visit, changing into each directory, loading its Entries and
// archives, read-locking (or write-locking) its repository directory while
// its files are visited, and adding up the error counts of the command's callbacks.
// Depth first: a directory's files in name order, then its subdirectories.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "repo/rcs_archive.h"
#include "workdir/entries_file.h"
#include "workdir/walk_place.h"

class RunContext;

// File selection bits.
inline constexpr int SELECT_WORKDIR = 1 << 0;     // files of Entries, working subdirectories
inline constexpr int SELECT_REPOSITORY = 1 << 1;  // files with an archive, repository subdirectories
inline constexpr int SELECT_ATTIC = 1 << 2;       // archives in the Attic too

enum DirectoryResult {
  VISIT_ALL = 1,         // files and subdirectories
  VISIT_NO_FILES = 2,    // subdirectories only
  VISIT_NO_SUBDIRS = 3,  // files only
  VISIT_NOTHING = 4,     // not entered at all
};

// Every callback gets the place it is called for (walk_place.h): the
// directory ("." at the top), its repository directory, its Entries and
// archives (while its files are visited).
struct WalkCallbacks {
  // file, its directory -> error count.
  std::function<int(const std::string& file, const WalkPlace& place)> file;
  // The directory's files were visited -> error count. Called while its read
  // lock is still held: where work that the file callbacks planned runs once
  // for the whole directory.
  std::function<int(const WalkPlace& place)> files_visited;
  // errors so far, the directory -> the directory's error count. Called
  // after files_visited, with the lock given up.
  std::function<int(int errors, const WalkPlace& place)> files_done;
  // directory name, the place it leads to (no Entries yet) -> what to visit.
  std::function<DirectoryResult(const std::string& dir, const WalkPlace& place)> enter;
  // directory name, its error count, its place -> new error count.
  std::function<int(const std::string& dir, int errors, const WalkPlace& place)> leave;
  // A file whose archive is there but cannot be read (the walk has said why):
  // the file callback is not called for it, it counts as an error, and this
  // is called instead, when set.
  std::function<void(const std::string& file)> unreadable;
};

struct WalkOptions {
  explicit WalkOptions(const RunContext& run) : run(&run) {}

  const RunContext* run;       // never null
  bool local = false;          // top level without subdirectories
  int selection = SELECT_WORKDIR;
  bool ignore_sticky = false;  // passed to read_entries
  bool read_lock = false;      // read-lock each repository directory (not under -n)
  // Write-lock it instead, for commands that change its archives (tag, rtag,
  // admin): two of them must not rewrite one archive at once.
  bool write_lock = false;
  std::string preset_update_dir;
  bool load_archives = false;  // hand each directory's archives to the callbacks
  ArchiveRead archive_read = ArchiveRead::kHeader;  // kWhole: with their revision texts
  // Headers from HOB/Archives where it vouches for them, and HOB/Archives
  // kept up to date (workdir/archive_record.h): working directories, headers
  // only, read-locked.
  bool archive_record = false;
  // Archives that cannot be read are passed over without a word (a walk that
  // only looks, ahead of the one that reports).
  bool quiet_archives = false;
};

// The walk of the commands that work on a working tree's files: the files of
// Entries, each directory read-locked while its files are visited, with their
// archives.
WalkOptions working_tree_walk(const RunContext& run, bool local);
// A directory-entry callback that reports "VERB DIRECTORY" (a progress
// warning, not under -q) and visits everything.
decltype(WalkCallbacks::enter) announce_directories(const RunContext& run, std::string verb);

// Walks from the current directory over `arguments` (file or directory names,
// possibly with directory parts), or everything when there are none.
int recurse_tree(const WalkCallbacks& callbacks, const std::vector<std::string>& arguments,
                 const WalkOptions& options);

// Names in a list, each once: a directory's files or subdirectories.
using NameList = KeyedList<char>;

// The files of the current directory (Entries names, archive names, Attic
// names as selected), sorted by name; the Entries read are handed back. A
// problem when the repository directory can't be read.
Expected<NameList> list_directory_files(const RunContext& run, const std::string& repository, int selection,
                                        bool ignore_sticky, EntriesList* entries_out);
// The subdirectories to walk, sorted by name; a problem when a directory to
// look into can't be read.
Expected<NameList> list_subdirectories(const std::string& repository, int selection);

// Whether `directory` holds HOB (or the older HOB.adm).
bool is_working_directory(const std::string& directory);
