// Names of the administrative directory of a working directory and of the
// files in it. Every name that has a long form follows `short_names`, so the
// long-name layout stays a change of that one switch.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/paths.h"

inline constexpr const char* ADM_DIR = "HOB";
// The older name of the administrative directory; renamed to HOB on first use.
inline constexpr const char* ADM_OLD_DIR = "HOB.adm";

// A new administrative directory is filled under this name and then renamed
// to HOB, so that no command ever meets a half-made one.
inline constexpr const char* ADM_DIR_STAGE = "HOB.new";

// Beside HOB in a working directory: where a merge keeps the local copy of a
// file it merges into (8.3 names; with long names the copy lies beside it).
inline constexpr const char* ADM_MERGE_BACKUP_DIR = "Merge.Bak";

inline constexpr const char* ADM_ENTRIES = "HOB/Entries";
inline constexpr const char* ADM_ENTRIES_BACKUP =
    short_names ? "HOB/Entries.Bak" : "HOB/Entries.Backup";
// Empty marker: while it exists, the walk does not look in the repository for
// files that are not in Entries.
inline constexpr const char* ADM_ENTRIES_STATIC =
    short_names ? "HOB/Entries.Sta" : "HOB/Entries.Static";
inline constexpr const char* ADM_REPOSITORY =
    short_names ? "HOB/Reposit.ory" : "HOB/Repository";
inline constexpr const char* ADM_TAG = "HOB/Tag";
// Steps on working files that must be done whole: see workdir/journal.h.
inline constexpr const char* ADM_JOURNAL = "HOB/Journal";
// The absolute repository root the directory was made from, so that commands
// run inside it need neither -d nor HOBROOT.
inline constexpr const char* ADM_ROOT = "HOB/Root";
// What the directory knows of its archives' headers (workdir/archive_record.h);
// optional, rewritten whole by status and update.
inline constexpr const char* ADM_ARCHIVES = "HOB/Archives";
inline constexpr const char* ADM_CHECKIN_PROG =
    short_names ? "HOB/Checkin.prg" : "HOB/Checkin.prog";
inline constexpr const char* ADM_UPDATE_PROG =
    short_names ? "HOB/Update.prg" : "HOB/Update.prog";

// Files of the old Entries format, deleted once Entries has been converted.
inline constexpr const char* ADM_OLD_FILES = "HOB/Files";
inline constexpr const char* ADM_OLD_MOD = "HOB/Mod";

// `name` inside working directory `directory` (empty: the current one).
inline std::string admin_path(std::string_view directory, std::string_view name) {
  return join_path(directory, name);
}

// HOB/,,FILE: where a working file waits while co or ci rewrites it. The
// long-name form under both settings: the 8.3 form HOB/FILE would let a
// working file named like an administrative file (Entries, Tag ...) destroy it.
inline std::string working_file_backup(std::string_view file) {
  return std::string(ADM_DIR) + "/,," + std::string(file);
}

// The directories of the add files below.
inline constexpr const char* ADM_ADD_OPTIONS_DIR = "HOB/P";
inline constexpr const char* ADM_ADD_DESCRIPTION_DIR = "HOB/T";

// HOB/P/FILE (extra options for the archive's creation) and HOB/T/FILE (its
// description), written when FILE is scheduled for addition.
inline std::string add_options_file(std::string_view file) {
  return std::string(ADM_DIR) + "/P/" + std::string(file);
}
inline std::string add_description_file(std::string_view file) {
  return std::string(ADM_DIR) + "/T/" + std::string(file);
}

// Names hob gives its own directories: no working file or directory, and no
// repository directory, may have one. A working file or directory so named
// would be taken for (or written into) HOB, the HOB of an older version, a
// HOB being made, or the merge backups; a repository directory so named would
// be taken for the archives (RCS) or the removed files (Attic) of its parent.
inline constexpr std::array<std::string_view, 6> kReservedNames = {
    ADM_DIR, ADM_OLD_DIR, ADM_DIR_STAGE, ADM_MERGE_BACKUP_DIR, "RCS", "Attic"};

// Why a reserved name is refused, for every message that refuses one.
inline constexpr const char* kReservedNameReason = "the name is reserved for hob's own use";

inline bool is_reserved_name(std::string_view name) {
  return std::find(kReservedNames.begin(), kReservedNames.end(), name) != kReservedNames.end();
}

// The administrative directories of a working directory: nothing is ever
// checked out into one, wherever it lies.
inline bool is_admin_directory_name(std::string_view name) {
  return name == ADM_DIR || name == ADM_OLD_DIR || name == ADM_DIR_STAGE ||
         name == ADM_MERGE_BACKUP_DIR;
}

// The first component of `path` that `reserved` holds, or none.
inline std::optional<std::string> reserved_component(
    std::string_view path, bool (*reserved)(std::string_view) = is_reserved_name) {
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(begin, end - begin);
    if (reserved(component)) return std::string(component);
    begin = end + 1;
  }
  return std::nullopt;
}
