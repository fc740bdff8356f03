// Whether a check-in stored its text: an RCS program's exit status is not
// enough (ci may be stopped after it wrote the archive; another writer may
// have added a revision meanwhile), so the archive itself is asked. Used by
// commit after a failed ci and by the recovery of an interrupted check-in.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "repo/rcs_archive.h"
#include "repo/rcs_programs.h"

// The newest revision of the archive `target` reaches whose text, checked out
// with one of `keyword_options` in turn ("-ko": as stored, "" the archive's
// own mode, ...), is exactly the text of `text_file`. Only revisions dated at
// or after `since` (seconds since 1970) are asked; with `since` 0, only the
// newest revision. nullopt when none holds it, and under -n.
std::optional<std::string> revision_holding_text(const RunContext& run, const RcsTarget& target,
                                                 const std::string& text_file, std::time_t since,
                                                 const std::vector<std::string>& keyword_options);

// The same with the archive already read.
std::optional<std::string> revision_holding_text(const RunContext& run, const RcsArchive& archive,
                                                 const RcsTarget& target,
                                                 const std::string& text_file, std::time_t since,
                                                 const std::vector<std::string>& keyword_options);
