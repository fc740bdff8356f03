// Path helpers. '/' is the only separator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Position of the first / last '/', or npos.
std::string::size_type first_separator(std::string_view path);
std::string::size_type last_separator(std::string_view path);

// Removes trailing '/' but never the first character ("/" stays).
void strip_trailing_separators(std::string& path);

// Drops "." and empty components, keeps a leading '/' and "..":
// "/repo/./src//" becomes "/repo/src", "./a/b" becomes "a/b".
void normalize_path(std::string& path);

// "dir/name"; just `name` when `dir` is empty.
std::string join_path(std::string_view dir, std::string_view name);

// The text after the last separator (the whole path when there is none).
std::string base_name(std::string_view path);

// The text before the last separator ("" when there is none, "/" for "/x").
std::string dir_name(std::string_view path);

bool is_absolute_path(std::string_view path);

// Resolves "." and ".." by the text alone (no link is looked at) and drops
// empty components: "a/./b/../c" gives "a/c". An absolute path never climbs
// above "/" ("/a/../.." gives "/"); a relative one keeps the ".." that climb
// above its start ("a/../../b" gives "../b"). A relative path that resolves
// to its start gives "".
std::string resolve_path(std::string_view path);

// Where `path` lies inside `root`, as a resolved path relative to it: ""
// for the root itself, "a/b" below it; none when it leaves the root. A
// relative path is taken from the root; an absolute one must lie inside it
// (both resolved, so "/r/x/../../etc" is outside "/r"). An empty root is
// the place a relative path starts from: an absolute path is never inside.
// The one test of every path that comes from outside and must stay in its
// root: repository directories, module names, directories made for modules.
std::optional<std::string> path_inside(std::string_view root, std::string_view path);

// Administrative and archive files use their 8.3 names; the long-name layout is
// a one-line change here.
inline constexpr bool short_names = true;
