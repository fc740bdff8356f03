#include "repo/rcs_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"

namespace {

// Later chunks are only needed for headers with thousands of revisions.
constexpr size_t kChunk = 64 * 1024;

constexpr bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The bytes that end a key or a word of a value: white space and ';'. A
// table, as every byte of a header is looked up in it.
constexpr std::array<bool, 256> kEndsWord = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = c == ';' || is_space(c);
  return table;
}();

bool is_revision_number(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || c == '.';
         });
}

// A revision entry starts with "NUMBER date DATE;".
bool starts_revision_entry(const ArchiveFieldReader& fields) {
  return is_revision_number(fields.key()) && fields.value().starts_with("date");
}

std::string date_of_entry(std::string_view value) {
  value.remove_prefix(4);  // "date"
  while (!value.empty() && is_space(static_cast<unsigned char>(value.front())))
    value.remove_prefix(1);
  return std::string(value);
}

std::vector<std::string> split_value(std::string_view value) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < value.size()) {
    while (pos < value.size() && is_space(static_cast<unsigned char>(value[pos]))) ++pos;
    size_t start = pos;
    while (pos < value.size() && !is_space(static_cast<unsigned char>(value[pos]))) ++pos;
    if (pos > start) words.emplace_back(value.substr(start, pos - start));
  }
  return words;
}

// "REL1:1.4 VENDOR:1.1.1". RCS lists the newest tag first, so of two equal
// names the first stays. A word without a name and a ':' means nothing.
void fill_symbols(KeyedList<std::string>& symbols, std::string_view value) {
  for (auto& word : split_value(value)) {
    auto colon = word.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    symbols.insert(word.substr(0, colon), word.substr(colon + 1));
  }
}

void fill_locks(std::vector<RevisionLock>& locks, std::string_view value) {
  for (auto& word : split_value(value)) {
    auto colon = word.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    locks.push_back({word.substr(0, colon), word.substr(colon + 1)});
  }
}

// A branch field that names a revision (1.1.1.4, or 1.2 on the trunk) means
// the branch that revision is on.
std::string branch_number(std::string value) {
  if (count_dots(value) % 2 == 1) value.erase(value.rfind('.'));
  return value;
}

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

const RcsRevision* RcsArchive::revision(std::string_view number) const {
  auto node = versions.lookup(number);
  return node ? &node->data : nullptr;
}

const std::string* RcsArchive::symbol(std::string_view name) const {
  auto node = symbols.lookup(name);
  return node ? &node->data : nullptr;
}

ArchiveFieldReader::ArchiveFieldReader(std::string text)
    : text_(std::move(text)), data_(text_.data()), size_(text_.size()), at_end_(true) {}

ArchiveFieldReader::ArchiveFieldReader(const char* data, size_t size)
    : data_(data), size_(size), at_end_(true) {}

ArchiveFieldReader::ArchiveFieldReader(int fd, size_t first_chunk)
    : fd_(fd), chunk_(std::max<size_t>(first_chunk, 1)) {}

int ArchiveFieldReader::refill() {
  if (at_end_) return EOF;
  // Everything before pos_ has been copied into key_ or value_ already.
  if (read_capacity_ < chunk_) {
    read_buffer_ = std::make_unique_for_overwrite<char[]>(chunk_);
    read_capacity_ = chunk_;
  }
  ssize_t n;
  do {
    n = ::read(fd_, read_buffer_.get(), chunk_);
  } while (n < 0 && errno == EINTR);
  chunk_ = kChunk;
  taken_before_ += size_;
  data_ = read_buffer_.get();
  pos_ = 0;
  if (n <= 0) {
    if (n < 0) read_error_ = errno;
    size_ = 0;
    at_end_ = true;
    return EOF;
  }
  size_ = static_cast<size_t>(n);
  pos_ = 1;
  return static_cast<unsigned char>(data_[0]);
}

template <typename Stop>
int ArchiveFieldReader::take_until(std::string& out, Stop stop) {
  for (;;) {
    size_t start = pos_;
    while (pos_ < size_ && !stop(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    out.append(data_ + start, pos_ - start);
    if (pos_ < size_) return static_cast<unsigned char>(data_[pos_++]);
    int c = refill();
    if (c == EOF || stop(c)) return c;
    out += static_cast<char>(c);
  }
}

bool ArchiveFieldReader::next_field() {
  key_.clear();
  value_.clear();
  auto fail = [this] {
    key_.clear();
    value_.clear();
    return false;
  };
  // Never given EOF: take_until stops at it first.
  auto ends_word = [](int c) { return kEndsWord[static_cast<unsigned char>(c)]; };

  int c;
  do c = get();
  while (c != EOF && is_space(c));
  if (c == EOF) return false;
  if (c != ';') {
    key_ += static_cast<char>(c);
    c = take_until(key_, ends_word);
  }
  if (key_ == "desc" && c != EOF) at_description_ = true;
  if (c == EOF || key_ == "desc") return fail();
  if (c == ';') return true;

  // The key ended in white space, so an '@' first in the value opens a string.
  bool after_space = true;
  bool started = false;
  bool blank_pending = false;
  c = get();
  for (;;) {
    if (c == EOF) return fail();
    if (c == ';') break;
    if (is_space(c)) {
      after_space = true;
      blank_pending = started;
      c = get();
      continue;
    }
    if (blank_pending) value_ += ' ';
    blank_pending = false;
    started = true;
    if (c == '@' && after_space) {
      // A string: verbatim up to a lone '@', "@@" standing for '@'.
      for (;;) {
        c = take_until(value_, [](int b) { return b == '@'; });
        if (c == EOF) return fail();
        c = get();
        if (c != '@') break;
        value_ += '@';
      }
      after_space = false;
      continue;  // c is the byte after the string
    }
    after_space = false;
    value_ += static_cast<char>(c);
    c = take_until(value_, ends_word);
  }
  return true;
}

namespace {

// Every byte of the file open on `fd`; false with errno on a read error.
// `seen`, when given, is the file's status already known. Read straight
// into `out`, sized by the status, then on until the end: a checkout reads
// thousands of archives, and a buffer filled with zeros first for each
// cost more than the reading.
bool read_all(int fd, std::string& out, unsigned& mode, const struct stat* seen) {
  struct stat st {};
  if (!seen && ::fstat(fd, &st) == 0) seen = &st;
  size_t expected = 0;
  if (seen) {
    mode = static_cast<unsigned>(seen->st_mode & 07777);
    if (seen->st_size > 0) expected = static_cast<size_t>(seen->st_size);
  }
  size_t have = 0;
  // Room for what is expected and one byte more, to see the end.
  out.resize(expected + 1);
  for (;;) {
    if (have == out.size()) out.resize(std::max<size_t>(out.size() * 2, 4096));
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.resize(have);
      return false;
    }
    if (n == 0) {
      out.resize(have);
      return true;
    }
    have += static_cast<size_t>(n);
    // An archive is replaced, never written in place: the size its status
    // gave is its end, and asking again costs a call.
    if (expected > 0 && have == expected) {
      out.resize(have);
      return true;
    }
  }
}

// The header of the archive open on `fd`. The first read brings in the whole
// header of all but archives with many revisions, and reading stops at
// "desc": of the revision texts behind it at most the rest of that first
// read is ever looked at. Read whole (ArchiveRead::kWhole), the archive also
// keeps every byte, for the revision reader. Null, with `problem` filled in,
// when it can't be read.
bool read_fields(ArchiveFieldReader& fields, RcsArchive& archive_read, const std::string& path,
                 ArchiveProblem& problem, ArchiveRead read);

RcsArchivePtr read_open_archive(int fd, const std::string& path, ArchiveProblem& problem,
                                ArchiveRead read, const struct stat* seen = nullptr,
                                bool keep_header = false) {
  FileCloser closer(fd);
  auto archive = std::make_shared<RcsArchive>();
  archive->path = path;
  if (read == ArchiveRead::kWhole &&
      !read_all(fd, archive->contents, archive->file_mode, seen)) {
    problem.message = format_text("Couldn't read rcs file `%s'", path.c_str());
    problem.error = errno;
    return nullptr;
  }
  constexpr size_t kFirstChunk = 8 * 1024;
  std::optional<ArchiveFieldReader> reader;
  if (read == ArchiveRead::kWhole)
    reader.emplace(archive->contents.data(), archive->contents.size());
  else
    reader.emplace(fd, kFirstChunk);
  if (!read_fields(*reader, *archive, path, problem, read)) return nullptr;
  if (seen && keep_header) {
    archive->identity = archive_identity_of(*seen);
    // Kept only as large as a header read takes in its first read.
    if (read == ArchiveRead::kWhole && archive->description_offset <= kFirstChunk)
      archive->header_text = archive->contents.substr(0, archive->description_offset);
    else if (reader->at_description())
      archive->header_text = reader->taken_from_first_read();
  }
  return archive;
}

// The fields of an archive into `archive_read`; false, with `problem`
// filled in, when they do not make an archive.
bool read_fields(ArchiveFieldReader& fields, RcsArchive& archive_read, const std::string& path,
                 ArchiveProblem& problem, ArchiveRead read) {
  RcsArchive* archive = &archive_read;
  auto read_failed = [&] {
    problem.message = format_text("Couldn't read rcs file `%s'", path.c_str());
    problem.error = fields.read_error();
    return false;
  };

  for (;;) {
    if (!fields.next_field()) {
      if (fields.read_error()) return read_failed();
      problem.message = format_text("`%s' does not appear to be a valid rcs file", path.c_str());
      problem.no_revision_entry = true;
      return false;
    }
    if (starts_revision_entry(fields)) break;
    const auto& key = fields.key();
    const auto& value = fields.value();
    if (key == "strict") archive->strict_locking = true;
    if (value.empty()) continue;
    if (key == "head")
      archive->head = value;
    else if (key == "branch")
      archive->default_branch = branch_number(value);
    else if (key == "symbols")
      fill_symbols(archive->symbols, value);
    else if (key == "locks")
      fill_locks(archive->locks, value);
    else if (key == "expand")
      archive->expand_mode = value;
  }

  // Fields are taken by name rather than by position, so that an entry with a
  // field missing cannot swallow the entry after it. An archive that ends in
  // the middle of an entry keeps what was read of it.
  bool more = true;
  while (more) {
    RcsRevision revision;
    revision.version = fields.key();
    revision.date = date_of_entry(fields.value());
    while ((more = fields.next_field()) && !starts_revision_entry(fields)) {
      if (fields.key() == "branches")
        revision.branches = split_value(fields.value());
      else if (fields.key() == "next")
        revision.next = fields.value();
      else if (fields.key() == "author")
        revision.author = fields.value();
      else if (fields.key() == "state")
        revision.state = fields.value();
    }
    // Of two entries with the same number the first stays.
    std::string number = revision.version;
    archive->versions.insert(std::move(number), std::move(revision));
  }
  if (fields.read_error()) return read_failed();
  if (read == ArchiveRead::kWhole) {
    if (!fields.at_description()) {
      problem.message = format_text("`%s' is damaged: it ends before its description",
                                    path.c_str());
      return false;
    }
    archive->description_offset = fields.position();
  }
  // The RCS programs follow such a chain for ever, writing as they go.
  if (auto looping = revision_chain_loop(*archive)) {
    problem.message = format_text("`%s' is damaged: its revision chain loops at %s",
                                  path.c_str(), looping->c_str());
    return false;
  }
  return true;
}

ArchiveProblem open_failed(const std::string& path, int error) {
  ArchiveProblem problem;
  problem.message = format_text("Couldn't open rcs file `%s'", path.c_str());
  problem.error = error;
  return problem;
}

}  // namespace

void report_archive_problem(const ArchiveProblem& problem, bool really_quiet) {
  // A file that is no archive at all is not worth a word under -Q.
  if (problem.no_revision_entry && really_quiet) return;
  report_problem(0, problem.error, "%s", problem.message.c_str());
}

RcsArchivePtr archive_or_warning(ArchiveResult found, bool really_quiet) {
  if (found) return std::move(*found);
  report_archive_problem(found.error(), really_quiet);
  return nullptr;
}

ArchiveResult read_archive(const std::string& path, ArchiveRead read) {
  // Archives may be links (repositories share them so), never FIFOs.
  int fd = open_regular_for_reading(path, Links::kFollow);
  if (fd < 0) return unexpected(open_failed(path, errno));
  ArchiveProblem problem;
  auto archive = read_open_archive(fd, path, problem, read);
  if (!archive) return unexpected(std::move(problem));
  return archive;
}

RcsArchivePtr archive_from_header_text(const std::string& text, const std::string& path) {
  auto archive = std::make_shared<RcsArchive>();
  archive->path = path;
  ArchiveFieldReader fields(text.data(), text.size());
  ArchiveProblem ignored;
  if (!read_fields(fields, *archive, path, ignored, ArchiveRead::kHeader) ||
      !fields.at_description() || fields.position() != text.size())
    return nullptr;
  archive->header_text = text;
  return archive;
}

ArchiveIdentity archive_identity_of(const struct stat& info) {
  ArchiveIdentity identity;
  identity.device = static_cast<unsigned long long>(info.st_dev);
  identity.inode = static_cast<unsigned long long>(info.st_ino);
  identity.size = static_cast<long long>(info.st_size);
  identity.modified_s = static_cast<long long>(info.st_mtim.tv_sec);
  identity.modified_ns = static_cast<long long>(info.st_mtim.tv_nsec);
  identity.changed_s = static_cast<long long>(info.st_ctim.tv_sec);
  identity.changed_ns = static_cast<long long>(info.st_ctim.tv_nsec);
  return identity;
}

bool archive_holds_no_revision(const std::string& path) {
  int fd = open_regular_for_reading(path, Links::kFollow);
  if (fd < 0) return false;
  ArchiveFieldReader fields(fd, kChunk);
  bool head = false;
  bool revision = false;
  while (fields.next_field()) {
    if (starts_revision_entry(fields)) {
      revision = true;
      break;
    }
    if (fields.key() == "head") head = true;
  }
  ::close(fd);
  return head && !revision && fields.at_description();
}

std::optional<std::string> revision_chain_loop(const RcsArchive& archive) {
  // Depth first from the head over "next" and "branches" links; a link back
  // to a revision still on the path is a loop. Links to missing revisions
  // are the revision lookup's business.
  enum Mark { kOnPath = 1, kDone = 2 };
  std::map<std::string_view, int> marks;
  struct Step {
    const RcsRevision* revision;
    size_t link;  // 0: the next link, 1..: the branches
  };
  std::vector<Step> path;
  auto enter = [&](std::string_view number) -> std::optional<std::string> {
    const RcsRevision* revision = archive.revision(number);
    if (!revision) return std::nullopt;
    int& mark = marks[revision->version];
    if (mark == kOnPath) return revision->version;
    if (mark == kDone) return std::nullopt;
    mark = kOnPath;
    path.push_back({revision, 0});
    return std::nullopt;
  };
  if (archive.head.empty()) return std::nullopt;
  if (auto loop = enter(archive.head)) return loop;
  while (!path.empty()) {
    Step& step = path.back();
    const RcsRevision& revision = *step.revision;
    if (step.link > revision.branches.size()) {
      marks[revision.version] = kDone;
      path.pop_back();
      continue;
    }
    const std::string& link = step.link == 0 ? revision.next : revision.branches[step.link - 1];
    ++step.link;
    if (link.empty()) continue;
    if (auto loop = enter(link)) return loop;
  }
  return std::nullopt;
}

std::string archive_main_path(std::string_view repository, std::string_view file) {
  std::string path(repository);
  if (short_names) {
    path += "/RCS/";
    path += file;
  } else {
    path += '/';
    path += file;
    path += ",v";
  }
  return path;
}

std::string archive_attic_path(std::string_view repository, std::string_view file) {
  std::string path(repository);
  path += "/Attic/";
  path += file;
  if (!short_names) path += ",v";
  return path;
}

std::string repository_relative_name(const RunContext& run, const std::string& path) {
  if (run.root.empty()) return path;
  std::string prefix = run.root;
  if (prefix.back() != '/') prefix += '/';
  if (path.size() > prefix.size() && path.starts_with(prefix)) return path.substr(prefix.size());
  return path;
}

std::string file_name_of_archive_entry(std::string_view entry) {
  if (entry.empty() || entry.ends_with('_')) return {};
  if (short_names) return std::string(entry);
  if (entry.size() <= 2 || !entry.ends_with(",v")) return {};
  entry.remove_suffix(2);
  return std::string(entry);
}

namespace {

// Whether a failed open means that nothing is there.
bool nothing_there(int error) { return error == ENOENT || error == ENOTDIR; }

// One place an archive may lie: a name relative to a directory (AT_FDCWD with
// a whole path, or a directory's descriptor with a bare name), and why that
// directory could not be opened (0: it is not there, or it was opened).
struct Place {
  int dir;
  int dir_error;
  std::string name;
  std::string path;  // as shown
};

// Opens the archive at `place`: a descriptor, or -1 with errno 0 when nothing
// is there, or -1 with the error that kept it from being opened. `info`
// receives what the open file is.
int open_place(const Place& place, struct stat& info) {
  if (place.dir < 0 && place.dir != AT_FDCWD) {
    errno = place.dir_error;
    return -1;
  }
  // Without blocking: a FIFO by an archive's name must not hold the walk
  // up. A directory goes on to be reported as unreadable when it is read.
  // A regular file reads the same with O_NONBLOCK, which therefore stays.
  int fd = ::openat(place.dir, place.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (nothing_there(errno)) errno = 0;
    return -1;
  }
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  // Anything else is closed again, with the error that names it.
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return keep_if_regular(fd, true);
  return fd;
}

// The archive of a file in its main place, else in the Attic place. A place
// that can't be opened is a problem, not "not there": the Attic is then not
// tried either. `attic` gives the Attic place only when it is needed, so
// that the Attic of a directory whose files are all in use is never opened.
template <typename AtticPlace>
ArchiveResult locate_at(const Place& main_place, AtticPlace attic, ArchiveRead read,
                        bool keep_header = false) {
  ArchiveProblem found;
  unsigned flags = ARCHIVE_FOUND;
  const Place* place = &main_place;
  struct stat info {};
  int fd = open_place(main_place, info);
  std::optional<Place> attic_place;
  if (fd < 0 && errno == 0) {
    attic_place = attic();
    place = &*attic_place;
    flags |= ARCHIVE_IN_ATTIC;
    fd = open_place(*attic_place, info);
    if (fd < 0 && errno == 0) return RcsArchivePtr();
  }
  RcsArchivePtr archive;
  if (fd < 0) {
    found = open_failed(place->path, errno);
  } else {
    archive = read_open_archive(fd, place->path, found, read, &info, keep_header);
    if (archive) {
      archive->flags = flags;
      return archive;
    }
    // An archive without revisions is an unfinished creation that the next
    // commit of the file clears, not damage.
    found.unfinished = archive_holds_no_revision(place->path);
  }
  return unexpected(std::move(found));
}

// Only a handle to look names up in: where the system allows, the directory
// itself is not opened, which on a network file system saves the requests
// that open and close it.
int open_directory(const std::string& path, int& error) {
#ifdef O_PATH
  int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  error = fd < 0 && !nothing_there(errno) ? errno : 0;
  return fd;
}

}  // namespace

ArchiveResult locate_archive(std::string_view file, std::string_view repository,
                             ArchiveRead read) {
  std::string main_path = archive_main_path(repository, file);
  std::string attic_path = archive_attic_path(repository, file);
  return locate_at({AT_FDCWD, 0, main_path, main_path},
                   [&] { return Place{AT_FDCWD, 0, attic_path, attic_path}; }, read);
}

ArchivePlaces::ArchivePlaces(std::string_view repository, ArchiveRead read)
    : repository_(repository), read_(read) {}

ArchivePlaces::~ArchivePlaces() {
  if (main_dir_ >= 0) ::close(main_dir_);
  if (attic_dir_ >= 0) ::close(attic_dir_);
}

int ArchivePlaces::main_dir() const {
  // Each directory is opened when first needed: on a network file system
  // every open is a request, and a directory with nothing to look up costs
  // none.
  if (main_dir_ == kNotOpened)
    main_dir_ = open_directory(short_names ? repository_ + "/RCS" : repository_, main_error_);
  return main_dir_;
}

std::optional<ArchiveIdentity> ArchivePlaces::main_directory_identity() const {
  struct stat info {};
  if (main_dir() < 0 || ::fstat(main_dir_, &info) != 0 || !S_ISDIR(info.st_mode))
    return std::nullopt;
  return archive_identity_of(info);
}

long ArchivePlaces::main_directory_file_system() const {
  struct statfs info {};
  if (main_dir() < 0 || ::fstatfs(main_dir_, &info) != 0) return 0;
  return static_cast<long>(info.f_type);
}

ArchiveResult ArchivePlaces::locate(std::string_view file) const {
  // A name with a separator is no file of this directory's: the whole path.
  if (file.find('/') != std::string_view::npos)
    return locate_archive(file, repository_, read_);
  std::string name(file);
  if (!short_names) name += ",v";
  main_dir();
  if (known_ && read_ == ArchiveRead::kHeader && main_dir_ >= 0) {
    // One look instead of open, read and close: the same file as when its
    // header was read is the same header.
    struct stat info {};
    const auto* node = known_->lookup(file);
    if (node && ::fstatat(main_dir_, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode) &&
        archive_identity_of(info) == node->data.identity) {
      if (auto archive =
              archive_from_header_text(node->data.text, archive_main_path(repository_, file))) {
        archive->flags = ARCHIVE_FOUND;
        archive->identity = node->data.identity;
        return archive;
      }
    }
  }
  auto attic = [&] {
    if (attic_dir_ == kNotOpened) attic_dir_ = open_directory(repository_ + "/Attic", attic_error_);
    return Place{attic_dir_, attic_error_, name, archive_attic_path(repository_, file)};
  };
  return locate_at({main_dir_, main_error_, name, archive_main_path(repository_, file)}, attic,
                   read_, keep_headers_);
}
