/*
 * Reads, writes and applies HOB/Archives, the record of archive headers kept in a working
 * directory. The record is text: a fixed first line, an "R" line with the repository, and a "D"
 * line with the archive directory's identity as seven tab-led numbers. Then, for each file, comes
 * an "F" line with its identity, the header length and the name, followed by exactly that many
 * bytes of header and a newline. archives_with_record passes recorded headers to ArchivePlaces
 * when the directory identity still matches, calls locate_archives, and then rewrites the record
 * under the repository read lock. Only archives settled by that lock's time are recorded.
 */
#include "workdir/archive_record.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "base/file_util.h"
#include "base/run_context.h"
#include "repo/locks.h"
#include "workdir/admin_names.h"
#include "workdir/fast_checkout.h"

namespace {

// Any other first line makes parse_archive_record fail, so a record in another format is simply
// not used.
constexpr std::string_view kFirstLine = "hob archive headers 1\n";

// A file server's times may step back a little (clock adjustments) and some
// file systems keep times to two seconds; two seconds cover both.
constexpr long long kSettleSeconds = 2;

// A record larger than this is not read: a directory of archives with large
// headers is read as it is.
constexpr size_t kLargestRecord = 64u << 20;

// Seven numbers in a fixed order, each preceded by a tab: device, inode, size, modification
// seconds and nanoseconds, change seconds and nanoseconds. take_identity reads them in the same
// order.
void append_identity(std::string& out, const ArchiveIdentity& id) {
  for (long long value :
       {static_cast<long long>(id.device), static_cast<long long>(id.inode), id.size,
        id.modified_s, id.modified_ns, id.changed_s, id.changed_ns}) {
    out += '\t';
    out += std::to_string(value);
  }
}

// Reads "\tNUMBER" from `text` at `pos`.
bool take_number(std::string_view text, size_t& pos, long long& value) {
  // from_chars accepts a minus sign but no leading blank or "+". "\t" followed by a non-digit, or
  // by nothing, fails.
  if (pos >= text.size() || text[pos] != '\t') return false;
  ++pos;
  auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + pos) return false;
  pos = static_cast<size_t>(end - text.data());
  return true;
}

bool take_identity(std::string_view text, size_t& pos, ArchiveIdentity& id) {
  long long device, inode;
  if (!take_number(text, pos, device) || !take_number(text, pos, inode) ||
      !take_number(text, pos, id.size) || !take_number(text, pos, id.modified_s) ||
      !take_number(text, pos, id.modified_ns) || !take_number(text, pos, id.changed_s) ||
      !take_number(text, pos, id.changed_ns))
    return false;
  // Device and inode are written through a signed cast in append_identity, so casting back here
  // restores values above the signed range.
  id.device = static_cast<unsigned long long>(device);
  id.inode = static_cast<unsigned long long>(inode);
  return true;
}

// The rest of the line at `pos` (without its newline), `pos` then after it.
bool take_line(std::string_view text, size_t& pos, std::string_view& line) {
  // Without a closing newline the line is not taken, so a record cut inside a line is refused.
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) return false;
  line = text.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

std::optional<ArchiveRecord> read_record(const std::string& repository) {
  // lstat does not follow a link, so a link named Archives or anything but a plain file is
  // ignored. The size limit is checked before any reading.
  struct stat info {};
  if (::lstat(ADM_ARCHIVES, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) > kLargestRecord)
    return std::nullopt;
  auto text = read_file(ADM_ARCHIVES, Links::kRefuse);
  ArchiveRecord record;
  // A record written for a different repository is treated as no record.
  if (!text || !parse_archive_record(*text, record) || record.repository != repository)
    return std::nullopt;
  return record;
}

// File systems whose every call may be a request to a server.
bool network_file_system(long type) {
  static constexpr unsigned long kTypes[] = {
      0x6969,      // NFS
      0x65735546,  // FUSE (sshfs ...)
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x5346414F,  // AFS
      0x00C36400,  // Ceph
      0x01021997,  // 9P
      0x73757245,  // Coda
      0x564C,      // NCP
  };
  for (unsigned long known : kTypes)
    if (static_cast<unsigned long>(type) == known) return true;
  return false;
}

bool record_wanted(const ArchivePlaces& places, const ArchiveIdentity& directory) {
  // The variable is consulted on every call, before the per-device cache. Any other value falls
  // through to the file-system test.
  if (const char* given = std::getenv("HOB_ARCHIVE_RECORD")) {
    if (std::string_view(given) == "always") return true;
    if (std::string_view(given) == "never") return false;
  }
  // One question per file system, not per directory.
  static std::map<unsigned long long, bool> known;
  // One entry per device of the archive directory, kept for the life of the process. Only a newly
  // added entry asks for the file-system type.
  auto [where, added] = known.try_emplace(directory.device, false);
  if (added) where->second = network_file_system(places.main_directory_file_system());
  return where->second;
}

}  // namespace

// With modification at 100 s and change at 103 s, 103 + 2 = 105, so the identity is settled from
// now = 105 and not at 104.
bool identity_settled(const ArchiveIdentity& identity, long long now_s) {
  return identity.latest_s() + kSettleSeconds <= now_s;
}

std::string format_archive_record(const ArchiveRecord& record) {
  std::string out(kFirstLine);
  out += "R\t" + record.repository + "\n";
  out += "D";
  append_identity(out, record.directory);
  out += '\n';
  // Nodes without a key are skipped and never written.
  for (const auto& node : record.files) {
    if (!node.key) continue;
    out += "F";
    append_identity(out, node.data.identity);
    // The header is written by byte count rather than by lines, so it may hold newlines, tabs or
    // NUL bytes.
    out += '\t' + std::to_string(node.data.text.size()) + '\t' + *node.key + '\n';
    out += node.data.text;
    out += '\n';
  }
  return out;
}

bool parse_archive_record(const std::string& text, ArchiveRecord& record) {
  std::string_view all(text);
  if (!all.starts_with(kFirstLine)) return false;
  size_t pos = kFirstLine.size();
  std::string_view line;
  if (!take_line(all, pos, line) || !line.starts_with("R\t")) return false;
  record.repository = std::string(line.substr(2));
  // The "D" must come straight after the "R" line, and its identity must end exactly at a newline.
  if (pos >= all.size() || all[pos] != 'D') return false;
  ++pos;
  if (!take_identity(all, pos, record.directory) || pos >= all.size() || all[pos] != '\n')
    return false;
  ++pos;
  // Everything after the D line must be F blocks up to the end. Any other byte rejects the whole
  // record.
  while (pos < all.size()) {
    if (all[pos] != 'F') return false;
    ++pos;
    KnownHeader header;
    long long length;
    if (!take_identity(all, pos, header.identity) || !take_number(all, pos, length) ||
        length < 0 || pos >= all.size() || all[pos] != '\t')
      return false;
    ++pos;
    std::string_view name;
    // A name must be non-empty and hold no "/".
    if (!take_line(all, pos, name) || name.empty() || name.find('/') != std::string_view::npos)
      return false;
    // The text and its closing newline must both fit in what remains. For example, with "x\n"
    // left, length 1 passes (all[pos + 1] is the newline) while 999 fails.
    if (static_cast<unsigned long long>(length) >= all.size() - pos ||
        all[pos + static_cast<size_t>(length)] != '\n')
      return false;
    header.text = std::string(all.substr(pos, static_cast<size_t>(length)));
    pos += static_cast<size_t>(length) + 1;
    record.files.insert(std::string(name), std::move(header));
  }
  return true;
}

ArchiveList archives_with_record(const RunContext& run, const KeyedList<char>& files,
                                 const std::string& repository,
                                 std::vector<ArchiveProblem>& problems, ArchiveRead read) {
  ArchivePlaces places(repository, read);
  std::optional<ArchiveIdentity> directory = places.main_directory_identity();
  // Without an identity for the main archive directory, no record is read or written.
  bool wanted = directory && record_wanted(places, *directory);
  std::optional<ArchiveRecord> record;
  bool trusted = false;
  if (wanted) {
    // Asks ArchivePlaces to keep header texts; the new record is built from archive.header_text.
    places.keep_headers();
    record = read_record(repository);
    // The record is used only while the archive directory has the exact identity recorded with it.
    trusted = record && record->directory == *directory;
    // For kWhole reads every archive is read anyway: the record is only rewritten afterwards.
    if (trusted && read == ArchiveRead::kHeader) places.use_known(&record->files);
  }

  ArchiveList archives = locate_archives(places, files, problems);

  // The new record: only under this process's read lock, whose time is the
  // file server's "now", and only for what is settled by then.
  if (!wanted) return archives;
  auto now = read_lock_time(repository);
  // The archive directory itself must be settled by the lock's time. Otherwise a change made just
  // now might leave its identity unchanged, and no file would be recorded.
  if (run.noexec || !now || !identity_settled(*directory, now->tv_sec))
    return archives;
  // The old text, so that an unchanged record is not written again.
  std::string before = trusted ? format_archive_record(*record) : std::string();
  ArchiveRecord updated;
  updated.repository = repository;
  updated.directory = *directory;
  if (trusted) updated.files = std::move(record->files);
  for (const auto& node : files) {
    if (!node.key) continue;
    // Each file asked about loses its old entry first. A file now in the Attic, unread or
    // unsettled is therefore dropped, while entries for files not asked about are carried over.
    updated.files.erase(*node.key);
    const auto* found = archives.lookup(*node.key);
    if (!found) continue;
    const RcsArchive& archive = *found->data;
    if (archive.in_attic() || !archive.identity || archive.header_text.empty() ||
        !identity_settled(*archive.identity, now->tv_sec))
      continue;
    updated.files.insert(*node.key, KnownHeader{*archive.identity, archive.header_text});
  }
  std::string text = format_archive_record(updated);
  struct stat admin {};
  // No write when the text is unchanged, when nothing would be recorded and no record was read, or
  // when HOB is missing or not a directory.
  if (text == before || (updated.files.empty() && !record) || ::lstat(ADM_DIR, &admin) != 0 ||
      !S_ISDIR(admin.st_mode))
    return archives;
  WorkingText written;
  written.text = std::move(text);
  // umask can only be read by setting it, so it is set and then restored. A mask of 022 gives mode
  // 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  written.mode = 0666 & ~mask;
  // Only a help: when it cannot be written the archives are read next time.
  write_working_file(ADM_ARCHIVES, written);
  return archives;
}
