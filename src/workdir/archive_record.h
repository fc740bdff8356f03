// HOB/Archives: what a working directory knows of its archives' headers
// from an earlier command, so that a status or an update of unchanged files
// looks at each archive once (one request on a network file system) instead
// of opening and reading it (four or five).
//
// For each file it keeps the identity its archive had (device, inode, size,
// modification and change times) and the archive's administrative part. A
// header is taken from here only while the archive still has that identity
// and the archive directory (RCS) still has the one recorded with it; an
// archive is recorded only when both were at least two seconds older than
// the read lock this command made in the repository directory (the file
// server's clock). Every later change of an archive then changes what is
// seen: the RCS programs write a new file and rename it into place, which
// changes the directory, and a write in place changes the file's times. A
// missing, unreadable or malformed record means "read the archives"; it is
// replaced whole through a temporary and a rename, never written through a
// link.
#pragma once

#include <string>
#include <vector>

#include "base/keyed_list.h"
#include "repo/rcs_archive.h"

class RunContext;

// The archives of `files` in `repository`, as archives_for_files reads
// them, for a walk in the working directory that is the current one: from
// HOB/Archives where it vouches for them, else read, and HOB/Archives
// brought up to date when this process holds a read lock on `repository`.
// Kept only where the repository directory is on a network file system
// (NFS, SMB, FUSE ...): on a local disk a look at a file costs about what
// its reading does. The environment variable HOB_ARCHIVE_RECORD, a testing
// aid, overrides that: "always" or "never". With ArchiveRead::kWhole
// (checkout) the archives are all read and only recorded.
ArchiveList archives_with_record(const RunContext& run, const KeyedList<char>& files,
                                 const std::string& repository,
                                 std::vector<ArchiveProblem>& problems, ArchiveRead read);

// The record's text and its reading, for the tests.
struct ArchiveRecord {
  std::string repository;
  ArchiveIdentity directory;
  KnownHeaders files;
};
std::string format_archive_record(const ArchiveRecord& record);
// False when `text` is no record.
bool parse_archive_record(const std::string& text, ArchiveRecord& record);

// Whether something made with `identity` is old enough, at `now` by the same
// clock, that any later change of it shows in its identity.
bool identity_settled(const ArchiveIdentity& identity, long long now_s);
