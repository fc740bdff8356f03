// Names of the administrative directory of a working directory and of the
// files in it. Every name that has a long form follows `short_names`, so the
// long-name layout stays a change of that one switch.
#pragma once

#include <string>
#include <string_view>

#include "base/globals.h"
#include "base/paths.h"

inline constexpr const char* ADM_DIR = "HOB";
// The older name of the administrative directory; renamed to HOB on first use.
inline constexpr const char* ADM_OLD_DIR = "HOB.adm";

// A new administrative directory is filled under this name and then renamed
// to HOB, so that no command ever meets a half-made one.
inline constexpr const char* ADM_DIR_STAGE = "HOB.new";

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
inline constexpr const char* ADM_CHECKIN_PROG =
    short_names ? "HOB/Checkin.prg" : "HOB/Checkin.prog";
inline constexpr const char* ADM_UPDATE_PROG =
    short_names ? "HOB/Update.prg" : "HOB/Update.prog";

// Where a working file is kept while it is merged: Merge.Bak/FILE, beside HOB.
inline constexpr const char* ADM_MERGE_BACKUP_DIR = "Merge.Bak";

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
