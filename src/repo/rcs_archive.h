// RCS archive headers as this program reads them: head, default branch,
// keyword mode, symbolic names and the revision tree. Also where a file's archive lives in a
// repository directory, and the per-directory list of archives the tree walk
// hands to file callbacks. An archive read whole also keeps its bytes, for the
// revision reader (repo/revision_reader.h) to take the texts from: one open of
// the file gives both.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "base/keyed_list.h"

class RunContext;

struct stat;

// What the file system says of an archive file, enough to tell that the file
// at a name is still the one read before, unchanged: a rewrite (the RCS
// programs write a new file and rename it into place) changes the change
// time and mostly the inode, an edit in place the times and mostly the size.
// A file system that gives neither change times nor inode numbers (sshfs)
// leaves the size and the modification time.
struct ArchiveIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modified_s = 0;
  long long modified_ns = 0;
  long long changed_s = 0;
  long long changed_ns = 0;
  bool operator==(const ArchiveIdentity&) const = default;
  // The later of the two times, in whole seconds.
  long long latest_s() const { return modified_s > changed_s ? modified_s : changed_s; }
};

// RcsArchive::flags.
inline constexpr unsigned ARCHIVE_FOUND = 1u << 0;     // located by locate_archive
inline constexpr unsigned ARCHIVE_IN_ATTIC = 1u << 1;  // ... in the Attic

struct RcsRevision {
  std::string version;  // 1.4, 1.2.1.3
  std::string date;     // as written: 92.04.03.17.20.05 or 2026.04.03.17.20.05
  std::string author;
  std::string state;    // "Exp" ...; empty when the entry names none
  // On the trunk the next older revision, on a branch the next newer one;
  // empty at the end of the chain.
  std::string next;
  // The first revision of every branch that sprouts here.
  std::vector<std::string> branches;
};

// A revision lock of the archive: who holds which revision.
struct RevisionLock {
  std::string holder;
  std::string revision;
  bool operator==(const RevisionLock&) const = default;
};

struct RcsArchive {
  unsigned flags = 0;
  std::string path;            // exactly as opened
  std::string head;            // empty when the archive names none
  std::string default_branch;  // a branch number (1.1.1), or empty
  // The archive's own keyword mode ("b", "o", "kv" ...); empty when it has
  // none (the default, kv).
  std::string expand_mode;
  KeyedList<std::string> symbols;   // name -> revision or branch number
  std::vector<RevisionLock> locks;
  KeyedList<RcsRevision> versions;  // revision number -> entry
  // Only for an archive read whole (ArchiveRead::kWhole): every byte of the
  // file, and where its description starts (just after the key "desc").
  std::string contents;
  size_t description_offset = 0;
  // Also only for an archive read whole: the file's mode bits.
  unsigned file_mode = 0;
  // The header says "strict;": RCS locks revisions strictly.
  bool strict_locking = false;
  // Only from ArchivePlaces::keep_headers: the file's identity when it was
  // read, and its administrative part (the bytes up to "desc" and the one
  // after) when that came whole in the first read.
  std::optional<ArchiveIdentity> identity;
  std::string header_text;

  bool found() const { return flags & ARCHIVE_FOUND; }
  bool in_attic() const { return flags & ARCHIVE_IN_ATTIC; }
  const RcsRevision* revision(std::string_view number) const;
  const std::string* symbol(std::string_view name) const;
  // Binary: every revision is checked out byte for byte.
  bool is_binary() const { return expand_mode == "b"; }
  bool read_whole() const { return description_offset != 0; }
};

// How much of an archive to read: the header alone, or every byte.
enum class ArchiveRead { kHeader, kWhole };

// Holders share an archive: the directory's archive list and every file's
// versions record. It is never changed once read.
using RcsArchivePtr = std::shared_ptr<RcsArchive>;

// File name -> archive, for the files of one directory that have one.
using ArchiveList = KeyedList<RcsArchivePtr>;

// Reads the groups "key value;" of an archive's administrative part. Runs of
// white space in a value become one blank; "@" strings are kept verbatim with
// "@@" standing for "@". Reading ends at the key "desc", so revision texts
// and log messages are never looked at.
class ArchiveFieldReader {
 public:
  explicit ArchiveFieldReader(std::string text);
  // Reads `size` bytes the caller keeps alive while the reader is used.
  ArchiveFieldReader(const char* data, size_t size);
  ArchiveFieldReader(const ArchiveFieldReader&) = delete;
  ArchiveFieldReader& operator=(const ArchiveFieldReader&) = delete;
  // Reads from an open descriptor in chunks, the first of `first_chunk` bytes
  // (the whole header of a usual archive). The descriptor stays the caller's.
  ArchiveFieldReader(int fd, size_t first_chunk);

  // The next group; false at the end of the input, at "desc", on a read
  // error and when the input ends inside a group.
  bool next_field();
  const std::string& key() const { return key_; }
  // Empty when the group has no value ("locks;", "branches;").
  const std::string& value() const { return value_; }
  // The errno of a failed read, else 0.
  int read_error() const { return read_error_; }
  // Whether reading ended at the key "desc".
  bool at_description() const { return at_description_; }
  // How many bytes of the input have been taken.
  size_t position() const { return taken_before_ + pos_; }
  // The bytes taken from a descriptor, when they all came in its first read;
  // else empty.
  std::string_view taken_from_first_read() const {
    return fd_ >= 0 && taken_before_ == 0 && data_ ? std::string_view(data_, pos_)
                                                  : std::string_view();
  }

 private:
  int get() { return pos_ < size_ ? static_cast<unsigned char>(data_[pos_++]) : refill(); }
  // Reads the next chunk and returns its first byte, or EOF.
  int refill();
  // Appends the bytes before the first one `stop` accepts; returns that
  // byte, taken, or EOF.
  template <typename Stop>
  int take_until(std::string& out, Stop stop);

  std::string text_;                    // the text given instead of a file
  std::unique_ptr<char[]> read_buffer_;  // left uninitialised: only read() fills it
  size_t read_capacity_ = 0;
  const char* data_ = nullptr;  // the bytes at hand: text_ or what read() gave
  size_t size_ = 0;
  size_t pos_ = 0;
  size_t taken_before_ = 0;  // bytes of the chunks before the one at hand
  int fd_ = -1;
  size_t chunk_ = 0;
  bool at_end_ = false;
  int read_error_ = 0;
  bool at_description_ = false;
  std::string key_;
  std::string value_;
};

// An archive header known from an earlier read: the archive file's identity
// then, and its administrative part (RcsArchive::header_text).
struct KnownHeader {
  ArchiveIdentity identity;
  std::string text;
};
using KnownHeaders = KeyedList<KnownHeader>;  // file name -> header

// Why an archive that is there could not be read.
struct ArchiveProblem {
  std::string file{};     // whose archive it is (archives_for_files fills it in)
  std::string message{};  // names the archive: "Couldn't open rcs file `PATH'" ...
  int error = 0;          // the system error, or 0
  // No revision entry comes before the description: "`%s' does not appear to
  // be a valid rcs file", which -Q silences where an archive is read by path
  // (report_archive_problem's `really_quiet`).
  bool no_revision_entry = false;
  // An archive that names no revision at all: what an interrupted creation
  // leaves, which the next commit of the file clears. Not damage.
  bool unfinished = false;
};

// Shows the problem as a warning, for a caller that wants it said. With
// `really_quiet` (-Q) a file that is no archive at all goes unsaid.
void report_archive_problem(const ArchiveProblem& problem, bool really_quiet = false);

// An archive, or why it could not be read. The reader says nothing itself:
// its caller decides what is worth a word and what ends the run.
using ArchiveResult = Expected<RcsArchivePtr, ArchiveProblem>;

// The archive found (null when there is none), or null once the problem is
// said as report_archive_problem says it: for a caller to whom an archive
// that cannot be read is no archive, worth a warning.
RcsArchivePtr archive_or_warning(ArchiveResult found, bool really_quiet);

// The archive at `path`, or the problem: "Couldn't open rcs file `%s'" (with
// the system error), "`%s' does not appear to be a valid rcs file" when no
// revision entry comes before the description, or "`%s' is damaged: its
// revision chain loops at %s". Flags are clear. With ArchiveRead::kWhole, a
// file that does not reach its description is "`%s' is damaged: it ends
// before its description".
ArchiveResult read_archive(const std::string& path, ArchiveRead read = ArchiveRead::kHeader);

// The archive whose header text (RcsArchive::header_text) is `text`, as if
// read from `path`; null when the text does not hold a header whole.
RcsArchivePtr archive_from_header_text(const std::string& text, const std::string& path);

// The identity in a file's status.
ArchiveIdentity archive_identity_of(const struct stat& info);

// Whether `path` is an archive that names no revision at all: what an
// interrupted creation leaves. False for anything else, readable or not.
bool archive_holds_no_revision(const std::string& path);

// The first revision at which the archive's revision links ("next" and
// "branches" from the head) lead back into themselves; nullopt for a tree.
std::optional<std::string> revision_chain_loop(const RcsArchive& archive);

// Where the archive of `file` in repository directory `repository` lives
// while the file is in use, and once it has been removed.
std::string archive_main_path(std::string_view repository, std::string_view file);
std::string archive_attic_path(std::string_view repository, std::string_view file);

// `path` without the leading root of the run and the separator after it; any
// other path (the root itself, or a sibling such as ROOT2/x) comes back
// unchanged.
std::string repository_relative_name(const RunContext& run, const std::string& path);

// The file name that a directory entry of an archive directory (the RCS or
// Attic directory, or the repository directory itself with long names) stands
// for; empty when the entry is no archive. Names ending in "_" are RCS's own
// transient lock files.
std::string file_name_of_archive_entry(std::string_view entry);

// New archives are built in a directory of their own inside the archive
// directory, one per process: "#hobnew.PID". Such directories are nobody's
// files.
inline constexpr std::string_view kNewArchiveDirPrefix = "#hobnew.";

// The archive of `file` in `repository`: the main place, else the Attic; null
// when neither is there. The problem when one that is there cannot be read
// (the Attic is then not tried). A place that cannot be looked into (no
// permission) is such a problem too, never "not there".
ArchiveResult locate_archive(std::string_view file, std::string_view repository,
                             ArchiveRead read = ArchiveRead::kHeader);

// The archive directories of one repository directory (the main place and
// the Attic), opened once so that each archive is opened by its own name
// rather than by a path the system walks again from the root every time.
class ArchivePlaces {
 public:
  explicit ArchivePlaces(std::string_view repository, ArchiveRead read = ArchiveRead::kHeader);
  ~ArchivePlaces();
  ArchivePlaces(const ArchivePlaces&) = delete;
  ArchivePlaces& operator=(const ArchivePlaces&) = delete;

  // As locate_archive for a file of this directory.
  ArchiveResult locate(std::string_view file) const;

  // Header reads keep each archive's identity and header text.
  void keep_headers() { keep_headers_ = true; }
  // A file of `known` whose archive in the main place has the known identity
  // now is taken from the known header, with one look at the file instead
  // of its reading (an Attic archive is always read). `known` stays the
  // caller's.
  void use_known(const KnownHeaders* known) { known_ = known; }
  // The identity of the directory that holds the archives (RCS), or none
  // when it cannot be looked at.
  std::optional<ArchiveIdentity> main_directory_identity() const;
  // The type of the file system that holds it (statfs's f_type), or 0.
  long main_directory_file_system() const;

 private:
  int main_dir() const;
  std::string repository_;
  static constexpr int kNotOpened = -2;
  ArchiveRead read_;
  bool keep_headers_ = false;
  const KnownHeaders* known_ = nullptr;
  // kNotOpened until first needed; -1 when it could not be opened.
  mutable int main_dir_ = kNotOpened;
  mutable int attic_dir_ = kNotOpened;
  // Why it could not be opened, when it is there (0: it is not there at all).
  mutable int main_error_ = 0;
  mutable int attic_error_ = 0;
};

// The archives of the files named by the keys of `files`, as `places` finds
// them; files without an archive get no node, nor do files whose archive is
// there but cannot be read: the problem with each of those goes to
// `problems`.
template <typename T>
ArchiveList locate_archives(ArchivePlaces& places, const KeyedList<T>& files,
                            std::vector<ArchiveProblem>& problems) {
  ArchiveList archives;
  for (const auto& node : files) {
    if (!node.key) continue;
    ArchiveResult found = places.locate(*node.key);
    if (!found) {
      found.error().file = *node.key;
      problems.push_back(std::move(found.error()));
    } else if (*found) {
      archives.insert(*node.key, std::move(*found));
    }
  }
  return archives;
}

// The same, found in `repository` and its Attic.
template <typename T>
ArchiveList archives_for_files(const KeyedList<T>& files, std::string_view repository,
                               std::vector<ArchiveProblem>& problems,
                               ArchiveRead read = ArchiveRead::kHeader) {
  ArchivePlaces places(repository, read);
  return locate_archives(places, files, problems);
}
