// Whether update -P may remove a working directory: only one that holds
// nothing but its administrative directories and schedules no change.
#pragma once

#include <string>

// Whether `directory` holds nothing but HOB (or HOB.adm). One that cannot be
// opened is reported and counts as not empty.
bool directory_is_empty(const std::string& directory);

// Whether the Entries of working directory `directory` still hold an addition
// ("0") or a removal ("-REV") waiting for a commit: such a directory is kept,
// however empty it looks.
bool schedules_changes(const std::string& directory);
