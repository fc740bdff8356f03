// Telling a touched but unchanged working file from an edited one: the
// revision it came from is checked out to a temporary file and compared.
#pragma once

#include <string>

#include "workdir/entries_file.h"
#include "workdir/file_versions.h"

// 0: the contents equal the Entries revision (the entry then gets the file's
// new time stamp and `versions.entry` the new line); 1: they differ; -1: no
// archive, or the revision could not be checked out. Runs under -n too.
int same_as_revision(const std::string& file, FileVersions& versions, EntriesList& entries);
