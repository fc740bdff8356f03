// The one interface to the RCS programs: how they are named and started, how
// archive paths are handed to them, the operations this system asks of them,
// and runs of one operation over many archives at once. Every RCS child gets
// RCSINIT=-x (archives at DIR/RCS/FILE without a suffix) and /dev/null as
// standard input unless the caller redirects it. RCS programs recognise an
// archive only by an "RCS" component in its path, so Attic archives are
// reached through private links T/RCS -> DIR/Attic.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_command.h"
#include "repo/rcs_archive.h"

class RunContext;

enum class RcsProgram { CO, CI, RCS, RLOG, RCSDIFF, RCSMERGE };

// "co", "ci", "rcs", "rlog", "rcsdiff", "rcsmerge".
const char* rcs_program_name(RcsProgram program);
// The run's RCS program directory followed by the name (a PATH search when
// it is empty).
std::string rcs_program_path(const RunContext& run, RcsProgram program);
// The program's path as the first word, with the RCS environment and input.
// Where that path is GNU RCS's wrapper script for NAME (it only execs
// "DIR/rcs NAME" with the same arguments), DIR/rcs NAME is started straight
// away; the trace still shows the program's path.
Command rcs_command(const RunContext& run, RcsProgram program);
// {"DIR/rcs", NAME} when the file at `wrapper_path` is exactly GNU RCS's
// wrapper for NAME and DIR/rcs is an executable file; empty otherwise.
std::vector<std::string> rcs_wrapper_target(const std::string& wrapper_path, const char* name);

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

// The archive an RCS program reaches through `archive_argument` (a path made
// above); null when it can't be read. A file that is no archive at all goes
// unsaid (the RCS program run on it says so); other damage is a warning.
RcsArchivePtr read_archive_quietly(const std::string& archive_argument);

// How long an archive changer keeps trying an archive that another RCS
// program has in use.
extern std::chrono::milliseconds rcs_in_use_patience;

// One archive for an RCS program.
struct RcsTarget {
  std::string archive{};       // the path handed over
  std::string shown{};         // the path output shows for it (empty: `archive`)
  // co and ci: handed over after the archive; it bears the archive's name
  // (RCS pairs them by name), in any directory.
  std::string working_file{};
};
// The archive that was read, shown by its own path.
RcsTarget rcs_target(const RcsArchive& archive);

// An RCS program with its options, to be run on one archive or on many.
struct RcsOperation {
  Command command{};  // the program and its options; the archives follow
  // The run it belongs to (-t, -n): set by the operations below, and living
  // as long as the operation is used.
  const RunContext* context = nullptr;
  Redirections redirections{};
  int flags = 0;                     // Command::run flags
  bool changes_archives = false;     // rewrites the archives it works on
  bool writes_working_files = false;  // co without -p
  bool shows_archive_paths = false;  // its output names the archives (rlog, ci)
  // A successful run over many archives hands each archive its own part of
  // the diagnostics (ci: "ARCHIVE  <--  FILE" through "done"), so that they
  // come out beside whatever the caller writes about that archive.
  bool diagnostics_by_archive = false;
  // Whether the archive now holds what this operation makes of it, read
  // back from the archive itself. A run over many archives that failed is
  // judged by it archive by archive: another user may have rewritten an
  // archive meanwhile. Without it, the archives such a run rewrote count as
  // done (operations whose result can't be read back, run under the
  // directory's write lock).
  std::function<bool(const RcsTarget&)> holds_result{};

  // Runs on one archive: the exit status, or -1 (errno set) as Command::run
  // gives it. Output that names an archive reached through a private Attic
  // link shows the target's `shown` path instead. An archive changer that
  // finds the archive in use by another RCS program (its lock file is there)
  // tries again after short pauses, for a few seconds; only the last
  // attempt's messages are shown.
  int run(const RcsTarget& target) const;
};

// The operations. Option order is fixed here, so traces read the same for
// every caller.
struct CheckOut {
  std::string revision{};        // -r, none when empty
  std::string keyword_option{};  // -kb, -ko ..., none when empty
  bool to_stdout = false;      // -p
  bool force = false;          // -f
};
// co [-p] -q [-f] [-rREV] [-kX]; the working file is the target's (or the
// archive's name in the current directory).
RcsOperation rcs_check_out(const RunContext& run, const CheckOut& how);

struct CheckIn {
  std::string revision{};  // -r, none when empty
  std::string message{};   // -m, one word however many lines
  bool quiet = false;    // -q
};
// ci [-q] -f [-rREV] -mMESSAGE
RcsOperation rcs_check_in(const RunContext& run, const CheckIn& how);
// rcs -q -l[REV] and rcs -q -u[REV] (the head or the caller's lock when empty).
RcsOperation rcs_lock(const RunContext& run, const std::string& revision);
RcsOperation rcs_unlock(const RunContext& run, const std::string& revision);
// rcs -q -M -uREV, its diagnostics dropped: removes anybody's lock on REV
// without the mail RCS would send its holder.
RcsOperation rcs_break_lock(const RunContext& run, const std::string& revision);
// rcs -q -bBRANCH: makes BRANCH the default branch (the trunk when empty).
RcsOperation rcs_set_default_branch(const RunContext& run, const std::string& branch);
// rcs -q -kX: the archive's own keyword mode.
RcsOperation rcs_set_keyword_mode(const RunContext& run, const std::string& keyword_option);

struct NewArchiveOptions {
  std::string description_file{};      // -tFILE; an empty description when empty
  std::vector<std::string> options{};  // passed on as given
  std::string keyword_option{};        // -kb ..., none when empty
};
// rcs -i -tFILE OPTIONS [-kX]: creates an archive without revisions.
RcsOperation rcs_create_archive(const RunContext& run, const NewArchiveOptions& how);
// rcs -q -NNAME:REV: sets or moves the symbol. Holds its result when the
// archive's symbol NAME is REV.
RcsOperation rcs_set_symbol(const RunContext& run, const std::string& name,
                            const std::string& revision);
// rcs -q -NNAME, its diagnostics dropped (a missing symbol is no news).
// Holds its result when the archive has no symbol NAME.
RcsOperation rcs_delete_symbol(const RunContext& run, const std::string& name);
// rlog OPTIONS: a reader, so it runs under -n too.
RcsOperation rcs_log(const RunContext& run, const std::vector<std::string>& options);

struct DiffRequest {
  std::vector<std::string> options{};  // passed on as given
  std::string keyword_option{};
  std::string first{};   // -r
  std::string second{};  // -r, none (the working file) when empty
};
// rcsdiff OPTIONS [-kX] -rFIRST [-rSECOND]: stderr with stdout, runs under -n.
RcsOperation rcs_diff(const RunContext& run, const DiffRequest& request);

struct MergeRequest {
  std::string keyword_option{};
  std::string first{};  // -r, none (the working file's revision) when empty
  std::string second{};
};
// rcsmerge [-kX] [-rFIRST] -rSECOND
RcsOperation rcs_merge(const RunContext& run, const MergeRequest& request);
// rcs OPTIONS, the options as given (the admin command's).
RcsOperation rcs_administer(const RunContext& run, const std::vector<std::string>& options);

// One operation over many archives in one run of the program. Each archive's
// result and output are handed out archive by archive (settle) as if it had
// had a run of its own. A run that fails is not trusted for anyone: archives
// it did not finish run again alone, with their own messages. What a run
// finished is known by what it wrote: the archives a writer rewrote, the
// working files co wrote; a reader that writes nothing is finished with
// nobody.
class RcsBatch {
 public:
  explicit RcsBatch(RcsOperation operation) : operation_(std::move(operation)) {}

  // Adds an archive; returns its index.
  size_t add(RcsTarget target);
  size_t size() const { return targets_.size(); }
  // The length of the arguments the archives add to the run.
  size_t argument_bytes() const { return argument_bytes_; }

  // The status of archive `index` (the exit status, or -1 with errno set)
  // and, written now, the output a run on it alone would have written. The
  // first call runs the program over every archive; call in index order so
  // that the output keeps that order. An archive whose part of a failed run
  // is not known to be done runs again alone here; the
  // archives after it that a writer left undone then run again together. A
  // failed run that an interrupt (see signals_pending) ended is not run
  // again: its undone archives get its status.
  int settle(size_t index);
  // Whether a run over many archives has already done its work on archive
  // `index`, so that settle only hands out its result.
  bool finished(size_t index) const;

 private:
  void run_all();

  RcsOperation operation_;
  std::vector<RcsTarget> targets_;
  size_t argument_bytes_ = 0;
  bool ran_ = false;
  bool ran_together_ = false;   // the run over many archives was made
  bool succeeded_ = false;
  int status_ = 0;              // that run's status (and errno with -1)
  int errno_ = 0;
  std::string pending_output_;  // a successful run's output, written once
  std::string pending_errors_;
  std::vector<bool> done_;      // rewritten by a run that failed elsewhere
  std::string failed_errors_;   // that run's diagnostics, shared out by archive
  // The archives a failed writer's run left undone after the one it gave up
  // at, run again together; rest_index_ gives each archive's place there.
  static constexpr size_t kNotInRest = static_cast<size_t>(-1);
  std::unique_ptr<RcsBatch> rest_;
  std::vector<size_t> rest_index_;
};

// A directory's operations of one kind whose options differ from archive to
// archive (a symbol's revision, a checkout's revision and keyword option):
// one run per distinct operation, or more where its archives would make the
// argument list longer than kMaxBatchArgumentBytes.
class RcsBatches {
 public:
  // Far below any system's limit on argument lists, and long enough for
  // hundreds of archives per run.
  static constexpr size_t kMaxBatchArgumentBytes = 128 * 1024;

  // Plans `operation` on `target`; returns the ticket that settle takes.
  // Archives planned with equal operations since the last barrier share a run.
  size_t add(const RcsOperation& operation, RcsTarget target);
  // Archives planned after this get runs of their own, so that their output
  // comes after whatever the caller writes in between.
  void barrier() { open_.clear(); }
  // RcsBatch::settle and RcsBatch::finished for the ticket's archive.
  int settle(size_t ticket);
  bool finished(size_t ticket) const;

 private:
  std::vector<RcsBatch> batches_;
  std::map<std::string, size_t> open_;  // operation key -> batch
  std::vector<std::pair<size_t, size_t>> tickets_;
};

// The part that concerns `archive` of the diagnostics an RCS program named
// `program` wrote in one run over many archives, for an archive it finished:
// from the line that opens its part ("RCS file: ARCHIVE", or ci's and co's
// "ARCHIVE  <--  FILE") through "done" (or up to the next archive's part),
// or under -q its lines "PROGRAM: ARCHIVE: ..." (warnings).
std::string rcs_diagnostics_of(std::string_view text, std::string_view program,
                               std::string_view archive);
