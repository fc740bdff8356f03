// Temporary files: made with mkstemp in TMPDIR, TMP or /tmp, and removed on
// every exit path (normal exit, fatal error, signal).
#pragma once

#include <string>

// Creates an empty file (mode 0600) named PREFIX + six random characters and
// returns its path. Fatal when no file can be made.
std::string make_temp_file(const char* prefix);
// Creates a private directory the same way.
std::string make_temp_dir(const char* prefix);
// Deletes a temporary made above and forgets it.
void remove_temp_file(const std::string& path);
// Deletes every temporary still registered (files, then directories with
// their contents one level deep). Async-signal-safe enough for the handlers.
void remove_all_temp_files();
std::string temp_directory();
