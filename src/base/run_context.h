// The run context: what one run of hob was asked to do and where, built once
// by the driver from the environment and the global options and handed down
// by const reference to the command, its walk and the RCS programs. Nothing
// below the driver writes it; a command that must act otherwise for a part of
// its work (update -p: nothing in the working tree changes) works on a copy.
#pragma once

#include <memory>
#include <string>

#include "base/report.h"

class RunContext {
 public:
  // A new run. Defaults: nothing quiet, files writable, no root; a fresh
  // Output, which report_problem writes through while this context (or a
  // copy) lives. Only the driver, a test or a tool starts a run: a command
  // copies the context it is given (a settings member is assigned at once).
  RunContext();

  std::string root;             // HOBROOT, -d or HOB/Root; empty when unset
  std::string rcs_directory;    // RCSBIN or -b; ends with '/' when not empty
  std::string editor;           // -e, HOBEDITOR, VISUAL or EDITOR; empty: a default
  std::string start_directory;  // current directory at start-up
  // This program's own executable, for running itself (release checks a
  // directory with "-n -q update").
  std::string executable;
  bool quiet = false;       // -q or -Q
  bool noexec = false;      // -n: change nothing on disk
  bool trace = false;       // -t: print "-> " lines for every change
  bool no_history = false;  // -l (and -n)
  bool writable = true;     // checked-out files writable (-w) or not (-r, HOBREAD)

  // -Q.
  bool really_quiet() const { return really_quiet_; }
  void set_really_quiet(bool on) { really_quiet_ = on; }

  // The names every message starts with: the program as typed, then the
  // command word and, once found, the command's full name.
  const std::string& program_name() const { return shared_->output.program_name; }
  const std::string& command_name() const { return shared_->output.command_name; }
  void set_program_name(std::string name) { shared_->output.program_name = std::move(name); }
  void set_command_name(std::string name) { shared_->output.command_name = std::move(name); }
  Output& output() const { return shared_->output; }

  // Whether history records are written: not under -l or -n, and not once
  // the run found the log missing (it is kept only where the administrator
  // made it).
  bool history_wanted() const { return !no_history && !shared_->history_missing; }
  void note_history_missing() const { shared_->history_missing = true; }

 private:
  // What the run learns while it goes, through any copy of the context.
  struct Shared {
    Output output;
    bool history_missing = false;
  };
  bool really_quiet_ = false;
  std::shared_ptr<Shared> shared_;
};
