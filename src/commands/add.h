// The add command: scheduling new files for addition (an Entries line with
// revision "0" and the two add files in HOB that the next commit reads),
// bringing back files scheduled for removal or removed earlier, refusing
// symbolic links, adding binary files with -kb, and putting new subdirectories
// under control (created in the repository at once, after a question).
#pragma once

#include <string>

#include "workdir/entries_file.h"

class RunContext;

class OptionList;

// hob add [-k rcs-kflag] [-m message] files...
// Returns the number of arguments that could not be added.
int add_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& add_options();

// Schedules `file` of the current directory for addition: HOB/P/FILE (empty),
// HOB/T/FILE (holding `message`) and the Entries line "0" with the marker
// "Initial FILE" and `keyword_option`. A file whose archive lies in the Attic
// (it was removed) is added again and its commit continues that archive; 1
// (and nothing written) when such a file would be added on a branch or at a
// date, where the old history has no place.
int add_file_entry(const RunContext& context, const std::string& repository, const std::string& file,
                   const std::string& keyword_option, const std::string& message,
                   EntriesList& entries);

// Puts the subdirectory `directory` of the current directory under control:
// its repository directory is made (after asking) when it does not exist yet,
// and the subdirectory gets its HOB with the parent's sticky tag or date.
// 0, or 1 when the directory could not be added.
int add_subdirectory(const RunContext& context, const std::string& repository, const std::string& directory);
