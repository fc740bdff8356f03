// The administrative directory HOB that makes a directory a working directory:
// creating it, finding and checking the repository directory it mirrors, and
// moving an administrative directory of the older name HOB.adm into place.
// Problems are returned, never said: the command decides (they end most).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "base/file_kind.h"

class RunContext;

// Creates HOB in `directory` (empty: the current one) for `repository`: the
// repository file with the normalised path, HOB/Root with the run's root
// when it is set, an empty Entries file, and HOB/Tag when a tag or date is
// given. The files are written into HOB.new, which is then renamed to HOB: a
// command killed meanwhile never leaves a HOB without them (a HOB.new left so
// is cleared by the next attempt). A problem when `repository` is not a
// directory, the directory already has HOB or HOB.adm, or a file can't be
// written. Nothing at all under -n.
Status make_admin_directory(const RunContext& run, std::string_view directory, const std::string& repository,
                            const std::optional<std::string>& tag,
                            const std::optional<std::string>& date);

// A problem when `path`, an administrative file or directory, is something
// other than `wanted` (FileKind::kRegular or kDirectory) -- a symbolic link,
// a FIFO, a device ...; a missing path passes. hob writes these by name:
// through a link, it would write wherever the link points.
Status require_admin_kind(const std::string& path, FileKind wanted);

// Checks HOB of `directory` (empty: the current one) and what hob keeps in
// it and beside it (Entries, its backup, Tag, Root, Journal, the add files'
// directories, Merge.Bak ...) with require_admin_kind, naming the directory
// as `display_name`. Done before a command reads or writes any of them.
Status check_admin_files(std::string_view directory, std::string_view display_name);

// `display_name` ("." when empty) is not a working directory.
Problem no_working_directory(const RunContext& run, std::string_view display_name);

// The checked, normalised, absolute repository directory of the working
// directory `directory` (empty: the current one), or what is wrong with it.
// A relative repository file is read against the run's root. `display_name`
// names the directory in messages ("." when empty). A HOB.adm is renamed to
// HOB (even under -n) and its Entries converted.
Expected<std::string> repository_of_directory(const RunContext& run, std::string_view directory,
                                              std::string_view display_name);

// The repository root recorded in HOB/Root of `directory` (empty: the current
// one); nothing when the directory has no such file (an older working
// directory, or none at all) or it is empty. A problem when it can't be read.
Expected<std::optional<std::string>> recorded_root(std::string_view directory);
// A problem when the current directory records a root (HOB/Root) other than
// this run's: one command never works on two repositories.
Status check_recorded_root(const RunContext& run, std::string_view display_name);

