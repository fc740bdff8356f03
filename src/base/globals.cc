/*
 * Storage for the process-wide settings: every flag starts false except opt_writable, which starts
 * true.
 */
#include "base/globals.h"

std::string prog_name;
std::string cmd_name;
std::string repository_root;
std::string rcs_bin_dir;
std::string editor_program;
std::string start_dir;
bool opt_quiet = false;
bool opt_really_quiet = false;
bool opt_noexec = false;
bool opt_trace = false;
bool opt_no_history = false;
bool opt_writable = true;
std::string program_path;
