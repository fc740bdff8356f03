// The remove command: scheduling files already deleted from the working
// directory for removal from the repository (their Entries revision gets a
// leading '-'), and forgetting files that were only scheduled for addition.
#pragma once

#include <string>

#include "repo/rcs_archive.h"
#include "workdir/entries_file.h"

// hob remove [-lR] [files...]
int remove_command(int argc, char** argv);

// The walk's file callback: schedules or forgets one file; always 0.
int remove_one_file(const std::string& file, const std::string& update_dir,
                    const std::string& repository, EntriesList& entries,
                    const ArchiveList* archives);
