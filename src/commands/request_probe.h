// What update, checkout and export are asked for (-r, -D, each -j), checked
// before they change anything. Each symbolic name must be well formed, and
// each tag, revision or date must give a revision in some archive of the
// walk: one that names nothing would make every file look gone from the
// repository (and be deleted), or a join merge nothing without a word. The
// look stops at the first archive that has everything asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/update_walk.h"

class RunContext;

// Ends the program when the -r value or the revision part of a -j value
// ("REV" or "REV:DATE") of `settings` cannot name a revision.
void check_request_names(const UpdateSettings& settings);

// What no archive of the walk `settings` describes, from the current
// directory, has: "no file has tag T" (or revision, or as of a date) for the
// first such thing; none when each is found somewhere or nothing is asked.
// Directories the walk would build (-d) are looked at in the repository.
std::optional<std::string> request_named_nowhere(const RunContext& context,
                                                 const UpdateSettings& settings);

// The same for the walk of repository directory `repository` over `files`
// (all of it when none): what checkout and export will take a module from,
// before anything of it is made.
std::optional<std::string> request_named_nowhere_in(const RunContext& context,
                                                    const UpdateSettings& settings,
                                                    const std::string& repository,
                                                    const std::vector<std::string>& files);
