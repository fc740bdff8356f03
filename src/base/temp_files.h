// Temporary files: made with mkstemp in TMPDIR, TMP or /tmp, and removed on
// every exit path (normal exit, fatal error, signal).
#pragma once

#include <string>

// Creates an empty file (mode 0600) named PREFIX + six random characters and
// returns its path. Fatal when no file can be made.
std::string make_temp_file(const char* prefix);
// Creates a private directory the same way. `child` names the one entry the
// caller will make in it (removed with it, also from a signal handler).
std::string make_temp_dir(const char* prefix, const char* child = nullptr);
// Deletes a temporary made above and forgets it.
void remove_temp_file(const std::string& path);
// Deletes every temporary still registered (files, and directories with
// their contents one level deep); runs at exit. A termination signal removes
// them too, through a handler that only unlinks paths made in advance.
void remove_all_temp_files();
std::string temp_directory();
