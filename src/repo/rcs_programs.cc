#include "repo/rcs_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/paths.h"
#include "base/pause.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/run_context.h"
#include "base/signals.h"
#include "base/temp_files.h"

namespace {

struct AtticLink {
  std::string attic;     // absolute, normalised Attic directory
  std::string temp_dir;  // T, holding the link T/RCS -> attic
};

// Process-wide on purpose: the exit clean-ups and the termination signals
// remove these directories.
std::vector<AtticLink>& attic_links() {
  static std::vector<AtticLink> links;
  return links;
}

std::string absolute_path(const std::string& path) {
  std::string result = path;
  if (!is_absolute_path(path)) {
    std::optional<std::string> cwd = current_dir();
    if (!cwd) report_problem(1, errno, "cannot get working directory");
    result = join_path(*cwd, path);
  }
  normalize_path(result);
  return result;
}

// T/RCS for the Attic directory, made on first use. One T per Attic keeps
// every path handed out valid for the whole run.
std::string attic_link_dir(const std::string& attic_dir) {
  std::string attic = absolute_path(attic_dir);
  for (const AtticLink& link : attic_links())
    if (link.attic == attic) return join_path(link.temp_dir, "RCS");
  std::string temp_dir = make_temp_dir("hob", "RCS");
  std::string link_path = join_path(temp_dir, "RCS");
  if (::symlink(attic.c_str(), link_path.c_str()) != 0)
    report_problem(1, errno, "cannot link %s to %s", link_path.c_str(), attic.c_str());
  attic_links().push_back({attic, temp_dir});
  return link_path;
}

}  // namespace

const char* rcs_program_name(RcsProgram program) {
  switch (program) {
    case RcsProgram::CO: return "co";
    case RcsProgram::CI: return "ci";
    case RcsProgram::RCS: return "rcs";
    case RcsProgram::RLOG: return "rlog";
    case RcsProgram::RCSDIFF: return "rcsdiff";
    case RcsProgram::RCSMERGE: return "rcsmerge";
  }
  return "";
}

std::string rcs_program_path(const RunContext& run, RcsProgram program) {
  return run.rcs_directory + rcs_program_name(program);
}

std::vector<std::string> rcs_wrapper_target(const std::string& wrapper_path, const char* name) {
  // GNU RCS installs co, ci, rlog, rcsdiff and rcsmerge as two-line shell
  // scripts: d=<the script's directory>; exec "$d"rcs NAME "$@". Only that
  // exact text counts; anything else is run as it is.
  struct stat st;
  if (::stat(wrapper_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096 ||
      ::access(wrapper_path.c_str(), X_OK) != 0)
    return {};
  std::optional<std::string> text = read_file(wrapper_path, Links::kFollow);
  if (!text || !text->starts_with("#!/bin/sh\n")) return {};
  const std::string dir_line = "d=`echo \"$0\" | sed 's|[^/]*$||'`";
  const std::string exec_line = std::string("exec \"$d\"rcs ") + name + " \"$@\"";
  bool dir_seen = false, exec_seen = false;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    start = end + 1;
    if (line.empty() || line.starts_with('#')) continue;
    if (line == dir_line && !dir_seen && !exec_seen) {
      dir_seen = true;
    } else if (line == exec_line && dir_seen && !exec_seen) {
      exec_seen = true;
    } else {
      return {};
    }
  }
  if (!exec_seen) return {};
  size_t slash = wrapper_path.rfind('/');
  std::string rcs = wrapper_path.substr(0, slash == std::string::npos ? 0 : slash + 1) + "rcs";
  if (::stat(rcs.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(rcs.c_str(), X_OK) != 0)
    return {};
  return {rcs, name};
}

namespace {

// What rcs_command starts for `program`: the GNU RCS wrapper's target
// straight away (saving a shell and a sed per run), or nothing to change.
const std::vector<std::string>& direct_launch(const std::string& path, RcsProgram program) {
  // Process-wide on purpose: what the file system says of a program path,
  // the same for any run.
  static std::map<std::string, std::vector<std::string>> known;
  if (auto found = known.find(path); found != known.end()) return found->second;
  std::vector<std::string> launch;
  if (program != RcsProgram::RCS) {
    std::string file = path.find('/') == std::string::npos ? find_program(path) : path;
    if (!file.empty()) launch = rcs_wrapper_target(file, rcs_program_name(program));
  }
  return known.emplace(path, std::move(launch)).first->second;
}

}  // namespace

Command rcs_command(const RunContext& run, RcsProgram program) {
  std::string path = rcs_program_path(run, program);
  Command command(path);
  if (const std::vector<std::string>& launch = direct_launch(path, program); !launch.empty())
    command.run_through(launch);
  // An inherited RCSINIT could bring back the ",v" suffix or other defaults.
  command.set_env("RCSINIT", "-x");
  // On a terminal the RCS programs would ask questions nobody answers.
  command.set_default_input("/dev/null");
  return command;
}

std::string rcs_archive_path(const std::string& repository_dir, const std::string& file,
                             bool in_attic) {
  if (!short_names) {
    // Long names: "FILE,v" is found by the RCS programs wherever it lies.
    std::string dir = in_attic ? join_path(repository_dir, "Attic") : repository_dir;
    return join_path(dir, file + ",v");
  }
  if (!in_attic) return join_path(join_path(repository_dir, "RCS"), file);
  return join_path(attic_link_dir(join_path(repository_dir, "Attic")), file);
}

std::string rcs_archive_argument(const RcsArchive& archive) {
  // PLACE/FILE with PLACE being DIR/RCS or DIR/Attic (DIR/FILE,v with long names).
  std::string file = base_name(archive.path);
  std::string repository = dir_name(archive.path);
  if (short_names || archive.in_attic()) repository = dir_name(repository);
  if (!short_names) file = file.substr(0, file.size() - 2);
  return rcs_archive_path(repository, file, archive.in_attic());
}

std::string rcs_real_archive_path(const std::string& path) {
  for (const AtticLink& link : attic_links()) {
    std::string prefix = join_path(link.temp_dir, "RCS") + "/";
    if (path.starts_with(prefix)) return join_path(link.attic, path.substr(prefix.size()));
  }
  return path;
}

RcsArchivePtr read_archive_quietly(const std::string& archive_argument) {
  return archive_or_warning(read_archive(rcs_real_archive_path(archive_argument)), true);
}

// Process-wide on purpose: a tuning that tests shorten.
std::chrono::milliseconds rcs_in_use_patience = std::chrono::seconds(3);

void rcs_remove_attic_links() {
  for (const AtticLink& link : attic_links()) remove_temp_file(link.temp_dir);
  attic_links().clear();
}

RcsTarget rcs_target(const RcsArchive& archive) {
  return {rcs_archive_argument(archive), archive.path, {}};
}

namespace {

// GNU RCS writes an archive's new text into a lock file beside it and renames
// that into place. With the empty suffix the lock file is the archive's name
// up to its last dot, then "_" (RCS/a._ for RCS/a.c and RCS/a.h, RCS/_ for
// every name without a dot).
std::string rcs_lock_file_of(const RcsTarget& target) {
  std::string archive = rcs_real_archive_path(target.archive);
  std::string name = base_name(archive);
  auto dot = name.rfind('.');
  return join_path(dir_name(archive), (dot == std::string::npos ? "" : name.substr(0, dot + 1)) + "_");
}

// One left by a killed program makes every later writer fail with a bare
// "RCS file ... is in use": say which file it is and what to do, once per
// file. When the archive was in use and its lock file is gone by now, the
// other program has finished: say so rather than name a file that isn't there.
void explain_leftover_lock_file(const RunContext& run, const RcsTarget& target, bool was_in_use) {
  Output& output = run.output();
  std::string archive = rcs_real_archive_path(target.archive);
  std::string lock = rcs_lock_file_of(target);
  if (!path_exists(lock)) {
    if (was_in_use && output.first_time("lock file " + lock))
      report_problem(0, 0,
                     "%s was in use by another RCS program, which has finished since (%s is "
                     "gone); run the command again",
                     archive.c_str(), lock.c_str());
    return;
  }
  if (!output.first_time("lock file " + lock)) return;
  report_problem(0, 0,
                 "%s is in use: %s was left by an RCS program that did not finish; "
                 "remove it once no RCS program works in %s",
                 archive.c_str(), lock.c_str(), dir_name(archive).c_str());
}

// Writes `text` to `stream` with every handed-over archive path of `targets`
// shown as its real path. Whatever we printed to stdout comes first.
void write_shown(std::string text, FILE* stream, const std::vector<RcsTarget>& targets) {
  if (text.empty()) return;
  for (const RcsTarget& target : targets) {
    if (target.shown.empty() || target.shown == target.archive) continue;
    for (size_t at = text.find(target.archive); at != std::string::npos;
         at = text.find(target.archive, at + target.shown.size()))
      text.replace(at, target.archive.size(), target.shown);
  }
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The text of a temporary written by a child, which goes with it.
std::string take_temp_text(const std::string& path) {
  if (path.empty()) return {};
  std::string text = read_file(path).value_or("");
  remove_temp_file(path);
  return text;
}

// Runs `command` with the handles that `redirections` leaves to us caught in
// temporaries, whose texts come back in `output` and `errors`.
int run_caught(const RunContext& run, const Command& command, Redirections redirections, int flags,
               std::string& output, std::string& errors) {
  std::string output_file, error_file;
  if (redirections.output.empty()) redirections.output = output_file = make_temp_file("hob");
  if (redirections.error.empty() && !(flags & RUN_MERGE_STDERR))
    redirections.error = error_file = make_temp_file("hob");
  int status = command.run(run, redirections, flags);
  int saved_errno = errno;
  output = take_temp_text(output_file);
  errors = take_temp_text(error_file);
  errno = saved_errno;
  return status;
}

size_t argument_bytes_of(const RcsTarget& target) {
  return target.archive.size() + 1 + target.working_file.size() + 1;
}

void append_target(Command& command, const RcsTarget& target) {
  command.arg(target.archive);
  if (!target.working_file.empty()) command.arg(target.working_file);
}

RcsOperation operation_of(const RunContext& run, RcsProgram program) {
  RcsOperation operation{rcs_command(run, program)};
  operation.context = &run;
  return operation;
}

struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
};

FileIdentity identity_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_ctim};
}

// The RCS programs write a new archive (or working file) beside the old one
// and rename it into place, and leave it alone when they fail on it.
bool rewritten(const FileIdentity& before, const FileIdentity& after) {
  if (before.exists != after.exists) return true;
  return before.exists &&
         (before.device != after.device || before.inode != after.inode ||
          before.changed.tv_sec != after.changed.tv_sec ||
          before.changed.tv_nsec != after.changed.tv_nsec);
}

}  // namespace

int RcsOperation::run(const RcsTarget& target) const {
  Command lone = command;
  append_target(lone, target);
  bool shows_other_path = shows_archive_paths && !target.shown.empty() &&
                          target.shown != target.archive;
  // An archive changer's complaints are caught, to tell "in use" apart.
  bool catch_errors = changes_archives && !(flags & RUN_MERGE_STDERR) &&
                      (redirections.error.empty() || redirections.error == "/dev/null");
  if ((!shows_other_path && !catch_errors) || (context->noexec && !(flags & RUN_EVEN_IF_NOEXEC))) {
    int status = lone.run(*context, redirections, flags);
    if (status > 0 && changes_archives) {
      int saved_errno = errno;
      explain_leftover_lock_file(*context, target, path_exists(rcs_lock_file_of(target)));
      errno = saved_errno;
    }
    return status;
  }
  Redirections caught = redirections;
  bool drop_errors = redirections.error == "/dev/null";
  if (catch_errors) caught.error.clear();
  const std::vector<RcsTarget> none;
  const std::vector<RcsTarget> own{target};
  auto deadline = std::chrono::steady_clock::now() + rcs_in_use_patience;
  for (int attempt = 0;; ++attempt) {
    std::string output, errors;
    int status = run_caught(*context, lone, caught, flags, output, errors);
    int saved_errno = errno;
    bool in_use = changes_archives && status > 0 &&
                  (errors.find(" is in use") != std::string::npos ||
                   path_exists(rcs_lock_file_of(target)));
    if (in_use && !signals_pending() && std::chrono::steady_clock::now() < deadline) {
      // RCS holds its lock file only while it rewrites the archive.
      pause_before_retry(attempt, std::chrono::milliseconds(20), std::chrono::milliseconds(500));
      continue;
    }
    if (status != -1) {
      write_shown(std::move(output), stdout, shows_other_path ? own : none);
      if (!drop_errors) write_shown(std::move(errors), stderr, shows_other_path ? own : none);
    }
    if (status > 0 && changes_archives) explain_leftover_lock_file(*context, target, in_use);
    errno = saved_errno;
    return status;
  }
}

RcsOperation rcs_check_out(const RunContext& run, const CheckOut& how) {
  RcsOperation operation = operation_of(run, RcsProgram::CO);
  Command& co = operation.command;
  if (how.to_stdout) co.arg("-p");
  co.arg("-q");
  if (how.force) co.arg("-f");
  if (!how.revision.empty()) co.arg("-r" + how.revision);
  if (!how.keyword_option.empty()) co.arg(how.keyword_option);
  operation.writes_working_files = !how.to_stdout;
  return operation;
}

RcsOperation rcs_check_in(const RunContext& run, const CheckIn& how) {
  RcsOperation operation = operation_of(run, RcsProgram::CI);
  operation.changes_archives = true;
  operation.shows_archive_paths = true;
  operation.diagnostics_by_archive = true;
  Command& ci = operation.command;
  if (how.quiet) ci.arg("-q");
  ci.arg("-f");
  if (!how.revision.empty()) ci.arg("-r" + how.revision);
  ci.arg("-m" + how.message);
  return operation;
}

RcsOperation rcs_lock(const RunContext& run, const std::string& revision) {
  RcsOperation operation = operation_of(run, RcsProgram::RCS);
  operation.changes_archives = true;
  operation.command.arg("-q").arg("-l" + revision);
  return operation;
}

RcsOperation rcs_unlock(const RunContext& run, const std::string& revision) {
  RcsOperation operation = operation_of(run, RcsProgram::RCS);
  operation.changes_archives = true;
  operation.command.arg("-q").arg("-u" + revision);
  return operation;
}

RcsOperation rcs_break_lock(const RunContext& run, const std::string& revision) {
  RcsOperation operation = operation_of(run, RcsProgram::RCS);
  operation.changes_archives = true;
  operation.command.arg("-q").arg("-M").arg("-u" + revision);
  operation.redirections.error = "/dev/null";
  return operation;
}

RcsOperation rcs_set_default_branch(const RunContext& run, const std::string& branch) {
  RcsOperation operation = operation_of(run, RcsProgram::RCS);
  operation.changes_archives = true;
  operation.command.arg("-q").arg("-b" + branch);
  return operation;
}

RcsOperation rcs_set_keyword_mode(const RunContext& run, const std::string& keyword_option) {
  RcsOperation operation = operation_of(run, RcsProgram::RCS);
  operation.changes_archives = true;
  operation.command.arg("-q").arg(keyword_option);
  return operation;
}

RcsOperation rcs_create_archive(const RunContext& run, const NewArchiveOptions& how) {
  RcsOperation operation = operation_of(run, RcsProgram::RCS);
  operation.changes_archives = true;
  operation.shows_archive_paths = true;
  Command& rcs = operation.command;
  rcs.arg("-i").arg("-t" + (how.description_file.empty() ? "-" : how.description_file));
  for (const std::string& option : how.options) rcs.arg(option);
  if (!how.keyword_option.empty()) rcs.arg(how.keyword_option);
  return operation;
}

RcsOperation rcs_set_symbol(const RunContext& run, const std::string& name,
                            const std::string& revision) {
  RcsOperation operation = operation_of(run, RcsProgram::RCS);
  operation.changes_archives = true;
  operation.command.arg("-q").arg("-N" + name + ":" + revision);
  operation.holds_result = [&run, name, revision](const RcsTarget& target) {
    RcsArchivePtr archive = read_archive_quietly(target.archive);
    const std::string* value = archive ? archive->symbol(name) : nullptr;
    return value && *value == revision;
  };
  return operation;
}

RcsOperation rcs_delete_symbol(const RunContext& run, const std::string& name) {
  RcsOperation operation = operation_of(run, RcsProgram::RCS);
  operation.changes_archives = true;
  operation.command.arg("-q").arg("-N" + name);
  operation.redirections.error = "/dev/null";
  operation.holds_result = [&run, name](const RcsTarget& target) {
    RcsArchivePtr archive = read_archive_quietly(target.archive);
    return archive && !archive->symbol(name);
  };
  return operation;
}

RcsOperation rcs_log(const RunContext& run, const std::vector<std::string>& options) {
  RcsOperation operation = operation_of(run, RcsProgram::RLOG);
  for (const std::string& option : options) operation.command.arg(option);
  operation.flags = RUN_EVEN_IF_NOEXEC;
  operation.shows_archive_paths = true;
  return operation;
}

RcsOperation rcs_diff(const RunContext& run, const DiffRequest& request) {
  RcsOperation operation = operation_of(run, RcsProgram::RCSDIFF);
  Command& rcsdiff = operation.command;
  for (const std::string& option : request.options) rcsdiff.arg(option);
  if (!request.keyword_option.empty()) rcsdiff.arg(request.keyword_option);
  rcsdiff.arg("-r" + request.first);
  if (!request.second.empty()) rcsdiff.arg("-r" + request.second);
  operation.flags = RUN_MERGE_STDERR | RUN_EVEN_IF_NOEXEC;
  return operation;
}

RcsOperation rcs_merge(const RunContext& run, const MergeRequest& request) {
  RcsOperation operation = operation_of(run, RcsProgram::RCSMERGE);
  Command& rcsmerge = operation.command;
  if (!request.keyword_option.empty()) rcsmerge.arg(request.keyword_option);
  if (!request.first.empty()) rcsmerge.arg("-r" + request.first);
  rcsmerge.arg("-r" + request.second);
  return operation;
}

RcsOperation rcs_administer(const RunContext& run, const std::vector<std::string>& options) {
  RcsOperation operation = operation_of(run, RcsProgram::RCS);
  operation.changes_archives = true;
  for (const std::string& option : options) operation.command.arg(option);
  return operation;
}

size_t RcsBatch::add(RcsTarget target) {
  argument_bytes_ += argument_bytes_of(target);
  targets_.push_back(std::move(target));
  return targets_.size() - 1;
}

void RcsBatch::run_all() {
  ran_ = true;
  // A single archive simply runs alone, exactly as a run of its own.
  if (targets_.size() < 2) return;
  ran_together_ = true;
  Command all = operation_.command;
  for (const RcsTarget& target : targets_) append_target(all, target);
  if (operation_.context->noexec && !(operation_.flags & RUN_EVEN_IF_NOEXEC)) {
    all.run(*operation_.context, operation_.redirections, operation_.flags);  // the trace line only
    succeeded_ = true;
    return;
  }

  // What each archive's part of the run writes, if anything.
  bool writes = operation_.changes_archives || operation_.writes_working_files;
  auto written = [this](const RcsTarget& target) {
    if (operation_.changes_archives) return target.archive;
    return target.working_file.empty() ? base_name(target.archive) : target.working_file;
  };
  // What the archives hold decides where that can be read back; otherwise
  // whether the run rewrote them.
  bool by_identity = writes && !operation_.holds_result;
  std::vector<FileIdentity> before;
  if (by_identity)
    for (const RcsTarget& target : targets_) before.push_back(identity_of(written(target)));
  std::string output, errors;
  status_ = run_caught(*operation_.context, all, operation_.redirections, operation_.flags, output,
                       errors);
  errno_ = errno;
  // A reader's complaints may belong to any archive: only a silent run is
  // taken as it is; otherwise each archive runs again and speaks for itself.
  if (status_ == 0 && (operation_.changes_archives || errors.empty())) {
    succeeded_ = true;
    pending_output_ = std::move(output);
    pending_errors_ = std::move(errors);
    return;
  }
  if (!writes || status_ == -1) return;
  // Archives whose part the run wrote are done and must not be done twice;
  // the others (failed, or never reached after the program gave up) run
  // again.
  for (size_t i = 0; i < targets_.size(); ++i)
    done_.push_back(by_identity ? rewritten(before[i], identity_of(written(targets_[i])))
                                : operation_.holds_result(targets_[i]));
  failed_errors_ = std::move(errors);
}

int RcsBatch::settle(size_t index) {
  if (!ran_) run_all();
  const std::vector<RcsTarget> none;
  const std::vector<RcsTarget>& renamed = operation_.shows_archive_paths ? targets_ : none;
  const RcsTarget& target = targets_[index];
  std::string program = base_name(operation_.command.words()[0]);
  if (succeeded_) {
    write_shown(std::move(pending_output_), stdout, renamed);
    pending_output_.clear();
    if (operation_.diagnostics_by_archive) {
      write_shown(rcs_diagnostics_of(pending_errors_, program, target.archive), stderr, renamed);
    } else {
      write_shown(std::move(pending_errors_), stderr, renamed);
      pending_errors_.clear();
    }
    return 0;
  }
  if (index < done_.size() && done_[index]) {
    write_shown(rcs_diagnostics_of(failed_errors_, program, target.archive), stderr, renamed);
    return 0;
  }
  if (index < rest_index_.size() && rest_index_[index] != kNotInRest)
    return rest_->settle(rest_index_[index]);
  if (ran_together_ && signals_pending()) {
    // The command is about to stop: nothing more is started.
    errno = errno_;
    return status_;
  }
  int status = operation_.run(target);
  if (!done_.empty() && !rest_) {
    // A writer gives up at the first archive it cannot do; the undone ones
    // after it are tried together again rather than one by one.
    int saved_errno = errno;
    rest_ = std::make_unique<RcsBatch>(operation_);
    rest_index_.assign(targets_.size(), kNotInRest);
    for (size_t i = index + 1; i < targets_.size(); ++i)
      if (!done_[i]) rest_index_[i] = rest_->add(targets_[i]);
    errno = saved_errno;
  }
  return status;
}

bool RcsBatch::finished(size_t index) const {
  if (!ran_together_) return false;
  if (succeeded_ || (index < done_.size() && done_[index])) return true;
  if (index < rest_index_.size() && rest_index_[index] != kNotInRest)
    return rest_->finished(rest_index_[index]);
  return false;
}

size_t RcsBatches::add(const RcsOperation& operation, RcsTarget target) {
  std::string key;
  for (const std::string& word : operation.command.words()) key += word + '\0';
  const Redirections& r = operation.redirections;
  key += r.input + '\0' + r.output + '\0' + r.error + '\0' + std::to_string(operation.flags) +
         (operation.changes_archives ? "c" : "") + (operation.shows_archive_paths ? "s" : "") +
         (operation.diagnostics_by_archive ? "d" : "") +
         (operation.writes_working_files ? "w" : "") +
         std::to_string(reinterpret_cast<std::uintptr_t>(operation.context));
  auto [place, added] = open_.try_emplace(key, batches_.size());
  if (!added && batches_[place->second].argument_bytes() + argument_bytes_of(target) >
                    kMaxBatchArgumentBytes) {
    place->second = batches_.size();
    added = true;
  }
  if (added) batches_.emplace_back(operation);
  size_t member = batches_[place->second].add(std::move(target));
  tickets_.emplace_back(place->second, member);
  return tickets_.size() - 1;
}

int RcsBatches::settle(size_t ticket) {
  auto [batch, member] = tickets_[ticket];
  return batches_[batch].settle(member);
}

bool RcsBatches::finished(size_t ticket) const {
  auto [batch, member] = tickets_[ticket];
  return batches_[batch].finished(member);
}

std::string rcs_diagnostics_of(std::string_view text, std::string_view program,
                               std::string_view archive) {
  std::string header = "RCS file: " + std::string(archive) + "\n";
  std::string into = std::string(archive) + "  <--  ";
  std::string out_of = std::string(archive) + "  -->  ";
  std::string own = std::string(program) + ": " + std::string(archive) + ":";
  auto opens_a_share = [](std::string_view line) {
    return line.starts_with("RCS file: ") || line.find("  <--  ") != std::string_view::npos ||
           line.find("  -->  ") != std::string_view::npos;
  };

  std::string share;
  bool inside = false;
  bool found_header = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, end - at);
    at = end;
    if (line == header || line.starts_with(into) || line.starts_with(out_of)) {
      inside = found_header = true;
    } else if (inside && opens_a_share(line)) {
      inside = false;
    }
    if (inside) {
      share += line;
      if (line == "done\n") inside = false;
    }
  }
  if (found_header) return share;
  // Under -q a finished archive has no lines of its own but its warnings.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, end - at);
    at = end;
    if (line.starts_with(own)) share += line;
  }
  return share;
}

