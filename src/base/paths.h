// Path helpers. '/' is the only separator.
#pragma once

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
