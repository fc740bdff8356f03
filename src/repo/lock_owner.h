// Who holds a repository lock: every lock file and master lock directory this
// system makes records its owner (host, machine identity, process, when), so
// that a lock left by a killed command can be told from a live one. Only an
// owner on this machine can be checked; an owner elsewhere (another host name,
// or the same host name on another machine or container), or a lock without a
// record, is only named.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/identity.h"

struct LockOwner {
  std::string host;
  long long pid = 0;
  long long created = 0;  // seconds since the epoch when the lock was made
  // The process's start in clock ticks since boot, 0 when unknown: a process
  // number reused by a later process does not keep a dead owner's lock alive.
  unsigned long long process_start = 0;
  // machine_identity() of the owner; empty in a record of an older version,
  // which is judged by its host name alone.
  std::string identity{};
  // Known only from the name of a master directory's record file, which its
  // maker may not have written yet.
  bool named_only = false;

  bool operator==(const LockOwner&) const = default;
};

// This process as a lock owner, made now.
LockOwner this_process_as_owner();

// The one-line record written into a lock ("HOST PID CREATED START
// IDENTITY\n"), and back (an older version's record has no IDENTITY); nullopt
// for anything else (an empty file made by hand, say).
std::string format_lock_owner(const LockOwner& owner);
std::optional<LockOwner> parse_lock_owner(std::string_view text);

// The record inside a lock file, or inside a master lock directory (its one
// "owner-..." file, or what that file's name says when it has no record);
// nullopt when there is none or it can't be read.
std::optional<LockOwner> read_lock_owner(const std::string& lock_path);

// The name of the owner file this process keeps inside a master directory.
std::string master_owner_file_name(const LockOwner& owner);
// The process and host a master directory's record file names
// ("owner-PID-HOST"), for a record file left without its text; no start
// time, so any process of that number counts as running.
std::optional<LockOwner> owner_of_record_name(std::string_view name);

enum class OwnerState { kRunning, kGone, kUnknown };

// kGone only for an owner on this machine whose process no longer runs (or
// whose process number now belongs to a process started later); kUnknown for
// an owner on another host, or on another machine or container of this host's
// name (its record's identity differs from `local_identity`). `local_host` is
// this host's name. A record without identity is judged by the host name.
OwnerState owner_state(const LockOwner& owner, const std::string& local_host,
                       const std::string& local_identity = machine_identity());

// "process 1234 on host h1, 75 seconds old" (with "on another machine named
// h1" when only the identity differs from this machine's), or, without a
// record, "owner not yet known" while `first_look` (its maker may be about to
// write it) and "owner unknown" after that; the age comes from `modified`,
// the lock's time, and is omitted when unknown.
std::string describe_lock_owner(const std::optional<LockOwner>& owner,
                                std::optional<std::time_t> modified, std::time_t now,
                                bool first_look = false);
