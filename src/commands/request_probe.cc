#include "commands/request_probe.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/report.h"
#include "base/run_context.h"
#include "repo/revision_lookup.h"
#include "steps/merge.h"
#include "workdir/tree_walk.h"

namespace {

// One thing asked for: a tag or revision, a date, or both.
struct Wanted {
  std::string tag;   // "" for none
  std::string date;  // "" for none, else dotted
  bool found = false;
};

std::string named_nowhere(const Wanted& wanted) {
  std::string text = "no file has ";
  if (wanted.tag.empty())
    text += "a revision";
  else if (std::isdigit(static_cast<unsigned char>(wanted.tag[0])))
    text += "revision " + wanted.tag;
  else
    text += "tag " + wanted.tag;
  if (!wanted.date.empty()) text += " as of " + wanted.date;
  return text;
}

class Probe {
 public:
  Probe(const RunContext& context, const UpdateSettings& settings);

  std::optional<std::string> here();
  std::optional<std::string> in(const std::string& repository,
                                const std::vector<std::string>& files);

 private:
  void want(const std::string& tag, const std::string& date);
  bool all_found() const;
  std::optional<std::string> missing() const;
  void walk(const std::vector<std::string>& files, WalkOptions options);
  // False when the directory can't be entered.
  bool walk_repository(const std::string& repository, const std::vector<std::string>& files);
  DirectoryResult enter(const std::string& dir, const std::string& repository,
                        const WalkOptions& options);
  void look_at(const RcsArchive& archive);

  const RunContext& context_;
  const UpdateSettings& settings_;
  std::vector<Wanted> wanted_;
};

Probe::Probe(const RunContext& context, const UpdateSettings& settings)
    : context_(context), settings_(settings) {
  // BASE is each file's own revision: nothing to look for.
  if (settings.tag != "BASE") {
    std::string tag = settings.tag.value_or("");
    if (tag == "HEAD") tag.clear();
    want(tag, settings.date.value_or(""));
  }
  JoinRevisions join;
  if (settings.join1) join.add(*settings.join1);
  if (settings.join2) join.add(*settings.join2);
  for (const auto* revision : {&join.revision1, &join.revision2}) {
    if (!*revision || **revision == "HEAD" || **revision == "BASE") continue;
    const auto& date = revision == &join.revision1 ? join.date1 : join.date2;
    want(**revision, date.value_or(""));
  }
}

void Probe::want(const std::string& tag, const std::string& date) {
  if (!tag.empty() || !date.empty()) wanted_.push_back({tag, date});
}

bool Probe::all_found() const {
  for (const Wanted& wanted : wanted_)
    if (!wanted.found) return false;
  return true;
}

std::optional<std::string> Probe::missing() const {
  for (const Wanted& wanted : wanted_)
    if (!wanted.found) return named_nowhere(wanted);
  return std::nullopt;
}

void Probe::look_at(const RcsArchive& archive) {
  for (Wanted& wanted : wanted_)
    if (!wanted.found && resolve_revision(&archive, wanted.tag, wanted.date, true))
      wanted.found = true;
}

// As the update walk enters directories: it looks where that walk would
// work, and where that walk would build a directory, at its repository side.
DirectoryResult Probe::enter(const std::string& dir, const std::string& repository,
                             const WalkOptions& options) {
  if (all_found()) return VISIT_NOTHING;
  bool to_build = !is_directory(dir) || ((options.selection & SELECT_WORKDIR) &&
                                         !settings_.pipe_out && !is_working_directory(dir));
  if (!to_build) return VISIT_ALL;
  if (settings_.build_directories && !context_.noexec && !repository.empty())
    walk_repository(repository, {});
  return VISIT_NOTHING;
}

void Probe::walk(const std::vector<std::string>& files, WalkOptions options) {
  options.read_lock = false;  // only headers are read, and only once
  // Each file's archive is read only while something is still sought: most
  // often the first archive has it, and the walk that follows reads them all
  // again (on a network file system each read is several requests).
  options.load_archives = false;
  // A tag or date looks at removed files too, and so does a join.
  if (options.selection & SELECT_REPOSITORY) options.selection |= SELECT_ATTIC;
  WalkCallbacks look;
  look.file = [this](const std::string& file, const WalkPlace& place) {
    if (all_found() || place.repository.empty()) return 0;
    // The walk that follows says what it can't read.
    ArchiveResult found = locate_archive(file, place.repository);
    if (found && *found) look_at(**found);
    return 0;
  };
  look.enter = [this, &options](const std::string& dir, const WalkPlace& place) {
    return enter(dir, place.repository, options);
  };
  recurse_tree(look, files, options);
}

bool Probe::walk_repository(const std::string& repository,
                            const std::vector<std::string>& files) {
  auto home = current_dir();
  if (!home || ::chdir(repository.c_str()) != 0) return false;  // the walk after says why
  WalkOptions options(context_);
  options.local = settings_.local;
  options.selection = SELECT_REPOSITORY;
  walk(files, options);
  if (::chdir(home->c_str()) != 0)
    report_problem(1, errno, "could not chdir to %s", home->c_str());
  return true;
}

std::optional<std::string> Probe::here() {
  if (wanted_.empty()) return std::nullopt;
  WalkOptions options(context_);
  options.local = settings_.local;
  options.selection = settings_.selection;
  options.ignore_sticky = settings_.reset_sticky;
  options.preset_update_dir = settings_.preset_update_dir;
  walk(settings_.files, options);
  return missing();
}

std::optional<std::string> Probe::in(const std::string& repository,
                                     const std::vector<std::string>& files) {
  // A module that can't be entered is the checkout's to report.
  if (wanted_.empty() || !walk_repository(repository, files)) return std::nullopt;
  return missing();
}

// The revision part of a -j value: a date may follow the first ':'.
std::string join_revision_part(const std::string& argument) {
  return argument.substr(0, argument.find(':'));
}

}  // namespace

void check_request_names(const UpdateSettings& settings) {
  if (settings.tag) check_revision_name(*settings.tag).or_exit();
  for (const auto* join : {&settings.join1, &settings.join2})
    if (*join) check_revision_name(join_revision_part(**join)).or_exit();
}

std::optional<std::string> request_named_nowhere(const RunContext& context,
                                                 const UpdateSettings& settings) {
  return Probe(context, settings).here();
}

std::optional<std::string> request_named_nowhere_in(const RunContext& context,
                                                    const UpdateSettings& settings,
                                                    const std::string& repository,
                                                    const std::vector<std::string>& files) {
  return Probe(context, settings).in(repository, files);
}
