// Process-wide settings, set once at start-up by the driver and read everywhere.
#pragma once

#include <string>

extern std::string prog_name;        // last component of argv[0], as typed
extern std::string cmd_name;         // command word, then the command's full name
extern std::string repository_root;  // HOBROOT or -d; empty when unset
extern std::string rcs_bin_dir;      // RCSBIN or -b; ends with '/' when not empty
extern std::string editor_program;   // -e, HOBEDITOR, VISUAL or EDITOR; empty: a default
extern std::string start_dir;        // current directory at start-up
extern bool opt_quiet;               // -q or -Q
extern bool opt_really_quiet;        // -Q
extern bool opt_noexec;              // -n: change nothing on disk
extern bool opt_trace;               // -t: print "-> " lines for every change
extern bool opt_no_history;          // -l (and -n)
extern bool opt_writable;            // checked-out files writable (-w) or not (-r, HOBREAD)

// Administrative and archive files use their 8.3 names; the long-name layout is
// a one-line change here.
inline constexpr bool short_names = true;

// This program's own executable, for running itself (release checks a
// directory with "-n -q update").
extern std::string program_path;
