// File tests and the file-system changes every command makes. Changes print a
// "-> " trace line under -t and do nothing under -n.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_kind.h"

class RunContext;

bool is_directory(const std::string& path);
bool path_exists(const std::string& path);
bool is_readable(const std::string& path);
bool is_writable(const std::string& path);
bool is_symlink(const std::string& path);
bool is_regular_file(const std::string& path);

// What stands at a path itself: a symbolic link there is not followed;
// kUnknown (errno set) when the path cannot be examined for another reason
// than its absence.
FileKind file_kind(const std::string& path);
// The same for a mode that lstat gave.
FileKind file_kind_of_mode(mode_t mode);
// "a symbolic link", "a FIFO", "a directory" ...: for messages.
const char* file_kind_text(FileKind kind);

// Error numbers of our own, beyond the system's, for a path that holds
// something other than a regular file where one is needed. They travel as
// errno does; file_error_text (and so report_problem) names them.
enum : int {
  kErrorSymbolicLink = 0x4000,
  kErrorFifo,
  kErrorDevice,
  kErrorSocket,
  kErrorNotRegular,
};
// The error number for finding `kind` where a regular file is needed (the
// system's EISDIR for a directory).
int not_regular_error(FileKind kind);
// strerror, and a text for the numbers above.
const char* file_error_text(int error);

// Whether opening a file for reading may follow a symbolic link in its last
// step. Repository files may (repositories share archives through links); the
// files of a working directory and of its HOB never: they may come from
// someone else, and a link there points wherever its maker chose.
enum class Links { kRefuse, kFollow };

// Opens `path` for reading only when it is a regular file. A FIFO, device or
// socket is never opened (nor waited on); a link is refused unless `links`
// allows it. The descriptor (close-on-exec), or -1 with errno set: one of the
// numbers above when something else stands there. A directory opens (as
// open(2) does); reading it fails with EISDIR.
int open_regular_for_reading(const std::string& path, Links links = Links::kRefuse);
// `fd` when it is open on a regular file (or a directory, when
// `directory_too`), with O_NONBLOCK cleared; otherwise it is closed and -1
// returned with errno set as above. For descriptors opened with O_NONBLOCK
// some other way (openat).
int keep_if_regular(int fd, bool directory_too);
// Opens `path` for writing (`flags`: O_TRUNC or O_APPEND, with O_RDWR or
// O_WRONLY; O_CREAT is added) without ever following a link, and only when
// what is there already is a regular file. -1 with errno set as above.
int open_regular_for_writing(const std::string& path, int flags, mode_t mode = 0666);
// The same as a stream; `mode` is "r", "w", "w+" or "a" (with any "b").
FILE* fopen_regular(const std::string& path, const char* mode, Links links = Links::kRefuse);

// Fatal "cannot open %s (mode %s)" when the open fails. Through
// fopen_regular: never through a link, never into anything but a regular file.
FILE* open_or_die(const std::string& path, const char* mode);
// Traces "-> fopen(%s,%s)"; nullptr under -n or on failure (no message).
FILE* traced_fopen(const RunContext& run, const std::string& path, const char* mode);

// Copies contents, permission bits and times; every failure is fatal. Both
// ends must be regular files (`to` may be missing); no link is followed.
void duplicate_file(const RunContext& run, const std::string& from, const std::string& to);
// Warns about an existing path; fatal when the directory cannot be made.
void create_directory(const RunContext& run, const std::string& path);
// Makes a directory and every missing parent; nothing under -n.
void create_path(const RunContext& run, const std::string& path);
// Makes a directory that the whole group must be able to write into (umask
// 002 whatever the user's): repository directories, RCS and Attic, the add
// files. Traces "-> mkdir(%s)"; nothing under -n; an existing directory is
// fine. 0, or -1 with errno set.
int make_shared_directory(const RunContext& run, const std::string& path);
// Sets or clears the owner-write bit only; never of a symbolic link's target
// (a warning instead).
void set_writable(const RunContext& run, const std::string& path, bool writable);
// Atomic rename over the target; fatal on failure.
void move_file(const RunContext& run, const std::string& from, const std::string& to);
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
int remove_file(const RunContext& run, const std::string& path);
// 0 when equal; otherwise nonzero. Fatal when a file cannot be read or is
// not a regular file.
int files_differ(const std::string& a, const std::string& b);
// Whether the file holds a NUL byte anywhere: no text has one, so the file is
// taken for binary. False when it cannot be read or is not a regular file.
bool has_nul_byte(const std::string& path);

// Whole lines of any length; a CR LF ending counts as LF. A last line without
// a newline is returned too, with `complete` false.
struct FileLine {
  std::string text;
  bool complete = true;
};
// nullopt (errno set) when it is no regular file or a read fails.
std::optional<std::vector<FileLine>> read_lines(const std::string& path,
                                                Links links = Links::kRefuse);
// Reads one line from `stream` into `line` (without its ending); false at end.
bool read_line(FILE* stream, std::string& line, bool* complete = nullptr);

// The whole contents of a file, byte-exact; nullopt (errno set) when it
// cannot be read or is no regular file.
std::optional<std::string> read_file(const std::string& path, Links links = Links::kRefuse);
// The first line of a file (without its ending; "" for an empty file);
// nullopt (errno set) when it cannot be read or is no regular file, and
// nullopt with errno ENOENT when it is missing.
std::optional<std::string> read_first_line(const std::string& path,
                                           Links links = Links::kRefuse);
// Writes `contents` to a temporary beside `path`, then renames it into place.
// Returns false (errno set) on failure, and when something other than a
// regular file stands at `path` (a link there is refused, not replaced);
// nothing happens under -n.
bool write_file_atomically(const RunContext& run, const std::string& path,
                           std::string_view contents);

// The names in `directory` other than "." and "..", sorted bytewise; nullopt
// (errno set) when it cannot be opened.
std::optional<std::vector<std::string>> sorted_directory_names(const std::string& directory);

// Splits at runs of blanks and tabs.
std::vector<std::string> split_words(std::string_view line);
// The printed format as a string, of any length.
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);
std::string vformat_text(const char* format, va_list args);
int count_dots(std::string_view text);
