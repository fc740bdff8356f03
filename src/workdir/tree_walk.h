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

struct WalkCallbacks {
  // file, update directory, repository directory ("" when none), the
  // directory's Entries (null outside working directories), its archives
  // (null unless asked for) -> error count.
  std::function<int(const std::string& file, const std::string& update_dir,
                    const std::string& repository, EntriesList* entries,
                    const ArchiveList* archives)>
      file;
  // update directory, repository directory -> error count. Called after a
  // directory's file callbacks, while its read lock is still held: where work
  // that the file callbacks planned runs once for the whole directory.
  std::function<int(const std::string& update_dir, const std::string& repository)>
      files_visited;
  // errors so far, repository directory, update directory ("." at the top)
  // -> the directory's error count.
  std::function<int(int errors, const std::string& repository, const std::string& update_dir)>
      files_done;
  // directory name, its repository directory ("" when none), update
  // directory including it -> what to visit.
  std::function<DirectoryResult(const std::string& dir, const std::string& repository,
                                const std::string& update_dir)>
      enter;
  // directory name, its error count, update directory -> new error count.
  std::function<int(const std::string& dir, int errors, const std::string& update_dir)> leave;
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
