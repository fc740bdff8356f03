// How RCS programs are named and started, and how archive paths are handed to
// them. Every RCS child gets RCSINIT=-x (archives at DIR/RCS/FILE without a
// suffix) and /dev/null as standard input unless the caller redirects it.
// RCS programs recognise an archive only by an "RCS" component in its path,
// so Attic archives are reached through private links T/RCS -> DIR/Attic.
#pragma once

#include <string>

#include "repo/rcs_archive.h"

enum class RcsProgram { CO, CI, RCS, RLOG, RCSDIFF, RCSMERGE };

// "co", "ci", "rcs", "rlog", "rcsdiff", "rcsmerge".
const char* rcs_program_name(RcsProgram program);
// rcs_bin_dir followed by the name (a PATH search when rcs_bin_dir is empty).
std::string rcs_program_path(RcsProgram program);

// Starts the run vector (base/run_command.h) with the program's path as its
// first word and the RCS environment and input set; callers add the options
// and the archive path with cmd_arg/cmd_fmt_arg and run it with cmd_run.
void rcs_start(RcsProgram program);
// The same, then the printed options split at blanks (empty texts vanish);
// only for option texts, never for single values that may hold blanks.
[[gnu::format(printf, 2, 3)]] void rcs_start(RcsProgram program,
                                             const char* options_format, ...);

// The path to hand to an RCS program for FILE's archive in `repository_dir`:
// DIR/RCS/FILE, or T/RCS/FILE for DIR/Attic/FILE, where T is this run's
// private directory for that Attic (made on first use, linked to the absolute
// Attic path, removed on every exit path). The Attic directory itself must
// exist before an RCS program uses the path.
std::string rcs_archive_path(const std::string& repository_dir, const std::string& file,
                             bool in_attic);
// The same for an archive that was read: its own path says which directory and
// place (main or Attic) it lies in.
std::string rcs_archive_argument(const RcsArchive& archive);
// Maps a path made above back to the archive's real path (for showing it);
// other paths come back unchanged.
std::string rcs_real_archive_path(const std::string& path);
// Removes the private Attic link directories now.
void rcs_remove_attic_links();
