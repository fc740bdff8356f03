// File tests and the file-system changes every command makes. Changes print a
// "-> " trace line under -t and do nothing under -n.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

bool is_directory(const std::string& path);
bool path_exists(const std::string& path);
bool is_readable(const std::string& path);
bool is_writable(const std::string& path);
bool is_symlink(const std::string& path);
bool is_regular_file(const std::string& path);

// Fatal "cannot open %s (mode %s)" when the open fails.
FILE* open_or_die(const std::string& path, const char* mode);
// Traces "-> fopen(%s,%s)"; nullptr under -n or on failure (no message).
FILE* traced_fopen(const std::string& path, const char* mode);

// Copies contents, permission bits and times; every failure is fatal.
void duplicate_file(const std::string& from, const std::string& to);
// Warns about an existing path; fatal when the directory cannot be made.
void create_directory(const std::string& path);
// Makes a directory and every missing parent; nothing under -n.
void create_path(const std::string& path);
// Makes a directory that the whole group must be able to write into (umask
// 002 whatever the user's): repository directories, RCS and Attic, the add
// files. Traces "-> mkdir(%s)"; nothing under -n; an existing directory is
// fine. 0, or -1 with errno set.
int make_shared_directory(const std::string& path);
// Sets or clears the owner-write bit only.
void set_writable(const std::string& path, bool writable);
// Atomic rename over the target; fatal on failure.
void move_file(const std::string& from, const std::string& to);
// Moves `from` to `to` unless something is there already (EEXIST then):
// an exclusive rename, or link and unlink where the file system has none,
// or, where it has no hard links either, a look at the target and a plain
// rename: callers hold the write lock of the target's repository directory,
// which keeps other hob processes from putting anything there meanwhile.
// No trace and no -n test: callers decide. 0, or -1 with errno set.
int rename_no_replace(const std::string& from, const std::string& to);
// A testing aid: while true (or when the environment variable
// HOB_NO_HARD_LINKS is set and not empty), rename_no_replace acts as on a
// server that has neither the exclusive rename (EINVAL) nor hard links (EPERM).
extern bool no_hard_links_for_testing;
// 0 or -1 (errno set); 0 under -n.
int remove_file(const std::string& path);
// 0 when equal; otherwise nonzero. Fatal when a file cannot be read.
int files_differ(const std::string& a, const std::string& b);
// Whether the file holds a NUL byte anywhere: no text has one, so the file is
// taken for binary. False when it cannot be read.
bool has_nul_byte(const std::string& path);

// Whole lines of any length; a CR LF ending counts as LF. A last line without
// a newline is returned too, with `complete` false.
struct TextLine {
  std::string text;
  bool complete = true;
};
std::optional<std::vector<TextLine>> read_lines(const std::string& path);
// Reads one line from `stream` into `line` (without its ending); false at end.
bool read_line(FILE* stream, std::string& line, bool* complete = nullptr);

// The whole contents of a file, byte-exact; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);
// Writes `contents` to a temporary beside `path`, then renames it into place.
// Returns false (errno set) on failure; nothing happens under -n.
bool write_file_atomically(const std::string& path, std::string_view contents);

// The names in `directory` other than "." and "..", sorted bytewise; nullopt
// (errno set) when it cannot be opened.
std::optional<std::vector<std::string>> sorted_directory_names(const std::string& directory);

// Splits at runs of blanks and tabs.
std::vector<std::string> split_words(std::string_view line);
// The printed format as a string, of any length.
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);
std::string vformat_text(const char* format, va_list args);
int count_dots(std::string_view text);
