// checkout and export: expand each module name, build the module's working
// directories with their administrative directories, check that an existing
// working directory mirrors the same repository directory, and hand the file
// work to the update walk. Export asks for a tag or date, expands keywords to
// their values and leaves no HOB behind.
#include "commands/checkout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/option_table.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "commands/quiet_options.h"
#include "commands/request_probe.h"
#include "commands/update_walk.h"
#include "repo/history_log.h"
#include "repo/ignore_list.h"
#include "repo/module_database.h"
#include "repo/revision_lookup.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/tree_walk.h"

namespace {

struct CheckoutSettings {
  bool exporting = false;  // export: a tag or date, keywords expanded, no HOB
  // What the update walk of each module is asked for (-k, -r, -D, -f, -A,
  // -p, -P, -j), with the module's place as the user sees it
  // (preset_update_dir); the walk's -l and selection are set per module.
  UpdateSettings update;
  // Under -n, the place the modules would go does not exist yet: nothing is
  // made, and each module's files are listed from the repository side.
  bool dry_run_new_place = false;
};

// Makes `dir` (an existing one is fine); nothing under -n.
void make_directory(const RunContext& context, const std::string& dir) {
  if (!context.noexec && ::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    report_problem(0, errno, "cannot make directory %s", dir.c_str());
}

// The empty marker that keeps the walk from adding the repository's other
// files to a directory that holds only some of them.
void create_static_marker(const RunContext& context) {
  if (context.noexec) return;
  FILE* marker = open_or_die(ADM_ENTRIES_STATIC, "w+");
  if (std::fclose(marker) != 0) report_problem(1, errno, "cannot close %s", ADM_ENTRIES_STATIC);
}

// Makes the current directory a working directory of the empty repository
// directory, so that the modules checked out below it have a parent that
// owns no files. A working directory that is here already stays as it is.
void make_container_directory(const RunContext& context) {
  if (is_working_directory(".")) return;
  std::string empty_dir = join_path(context.root, kEmptyDirectory);
  if (!is_directory(empty_dir)) make_directory(context, empty_dir);
  make_admin_directory(context, "", empty_dir, std::nullopt, std::nullopt).or_exit();
  create_static_marker(context);
}

// Where a module's definition (its name or its -d) places it, resolved:
// only here or below the current directory, never in or under a directory
// that hob keeps for itself. None, after a warning, otherwise: the modules
// file may have been written by anyone.
std::optional<std::string> module_place_below(const std::string& module_name,
                                              const std::string& place) {
  std::optional<std::string> inside = path_inside("", place);
  if (inside && inside->empty()) return ".";
  if (!inside) {
    report_problem(0, 0, "module %s would be checked out into %s, which is not below the "
                   "current directory", module_name.c_str(), place.c_str());
    return std::nullopt;
  }
  if (auto reserved = reserved_component(*inside)) {
    report_problem(0, 0, "module %s would be checked out into %s: `%s': %s", module_name.c_str(),
                   place.c_str(), reserved->c_str(), kReservedNameReason);
    return std::nullopt;
  }
  return inside;
}

// The place a user names with -d may be anywhere, except the root directory
// and the administrative directories of working directories.
void check_target_directory(const std::string& target) {
  if (resolve_path(target) == "/")
    report_problem(1, 0, "cannot check out into %s: it is the root directory", target.c_str());
  if (auto admin = reserved_component(target, is_admin_directory_name))
    report_problem(1, 0, "cannot check out into %s: `%s' is an administrative directory",
                   target.c_str(), admin->c_str());
}

// A definition of references only ("&a &b") gets a directory of its own to
// hold them, entered for them: 0, or 1 when it can't be entered. A dry run
// makes none: the references are listed from here, under the names a real
// run shows them by.
int enter_references_directory(const RunContext& context, const std::string& directory) {
  if (context.noexec && !is_directory(directory)) return 0;
  create_path(context, directory);
  if (::chdir(directory.c_str()) != 0) {
    report_problem(0, errno, "cannot chdir to %s", directory.c_str());
    return 1;
  }
  make_container_directory(context);
  return 0;
}

// A module's check-in or update program, recorded in the administrative
// directory of the current directory.
void write_program_file(const char* path, const std::string& program) {
  FILE* stream = open_or_die(path, "w+");
  std::fprintf(stream, "%s\n", program.c_str());
  if (std::fclose(stream) == EOF) report_problem(1, errno, "cannot close %s", path);
}

// Whether the current directory is a working directory of a repository
// directory with files, not a container of several modules (whose HOB is
// tied to the empty directory and which export leaves in place).
bool is_real_working_directory(const RunContext& context) {
  if (!is_working_directory(".")) return false;
  return repository_of_directory(context, "", ".").or_exit() !=
         join_path(context.root, kEmptyDirectory);
}

// Under -n nothing is made, so a level that does not exist yet can't be entered.
constexpr int kNotThereYet = 2;

// Makes and enters every level of `directory_path`; the levels above the last
// become working directories of PREFIX/RELATIVE-up-to-that-level. kNotThereYet
// under -n when a level is missing.
int build_module_directories(const RunContext& context, const CheckoutSettings& settings,
                             const std::string& directory_path, const std::string& prefix,
                             const std::string& relative, bool whole_module) {
  std::string dirs = directory_path, rel = relative;
  std::string rel_done;
  for (;;) {
    auto dir_sep = dirs.find('/');
    auto rel_sep = rel.find('/');
    if (dir_sep == std::string::npos || rel_sep == std::string::npos) break;
    std::string component = dirs.substr(0, dir_sep);
    rel_done = join_path(rel_done, rel.substr(0, rel_sep));
    dirs.erase(0, dir_sep + 1);
    rel.erase(0, rel_sep + 1);
    make_directory(context, component);
    if (context.noexec && !is_directory(component)) return kNotThereYet;
    if (::chdir(component.c_str()) != 0) {
      report_problem(0, errno, "cannot chdir to %s", component.c_str());
      return 1;
    }
    if (!is_working_directory(".") && !settings.exporting) {
      std::optional<std::string> none;
      make_admin_directory(context, "", join_path(prefix, rel_done),
                           whole_module ? none : settings.update.tag,
                           whole_module ? none : settings.update.date)
          .or_exit();
      create_static_marker(context);
    }
  }
  make_directory(context, dirs);
  if (context.noexec && !is_directory(dirs)) return kNotThereYet;
  if (::chdir(dirs.c_str()) != 0) {
    report_problem(0, errno, "cannot chdir to %s", dirs.c_str());
    return 1;
  }
  return 0;
}

UpdateSettings update_settings(const CheckoutSettings& settings, bool local, int selection) {
  UpdateSettings update = settings.update;
  update.local = local;
  update.selection = selection;
  return update;
}

// Where a module goes: its repository directory and the place it is checked
// out into, below the current directory.
struct ModuleWhere {
  std::string repository;
  std::string target;
};

// Resolves where the module goes from the expansion's `target` (-d),
// `module_dir` (its name or definition's -d) and `file_part` ("module/rest");
// a file part that names a file replaces the module's files in `args`. None,
// after a warning, for a place outside the current directory.
std::optional<ModuleWhere> module_where(const RunContext& context, std::vector<std::string>& args,
                                        std::optional<std::string> target,
                                        std::optional<std::string> module_dir,
                                        std::optional<std::string> file_part, bool shorten,
                                        const std::string& module_name) {
  std::string repository = join_path(context.root, args[0]);
  if (module_dir) {
    module_dir = module_place_below(module_name, *module_dir);
    if (!module_dir) return std::nullopt;
  }

  if (file_part) {
    auto sep = last_separator(*file_part);
    if (sep != std::string::npos) {
      std::string before = file_part->substr(0, sep);
      repository = join_path(repository, before);
      if (!shorten)
        target = join_path(target ? *target : module_dir.value_or(""), before);
      else
        module_dir = base_name(before);
      file_part = file_part->substr(sep + 1);
    }
    std::string inside = join_path(repository, *file_part);
    if (is_directory(inside)) {
      repository = inside;
      if (!shorten)
        target = join_path(target ? *target : module_dir.value_or(""), *file_part);
      else if (!target)
        target = *file_part;
    } else {
      args.resize(1);
      args.push_back(*file_part);
      if (!target) target = module_dir;
    }
  }
  if (shorten && !target && last_separator(args[0]) != std::string::npos)
    target = base_name(args[0]);
  if (!target && !module_dir) {
    // Named after the repository directory: "/x" (from the root) too must
    // land below here.
    target = module_place_below(module_name, args[0]);
    if (!target) return std::nullopt;
  }
  if (!target) target = *module_dir;
  return ModuleWhere{repository, *target};
}

// Makes the module's directories and enters the last, which becomes (or must
// already be) a working directory of the module's repository directory:
// 0, kNotThereYet under -n for a place not made, or 1 after a warning.
int make_module_place(const RunContext& context, const CheckoutSettings& settings,
                      const ModuleWhere& where, const std::vector<std::string>& args) {
  const std::string& repository = where.repository;
  const std::string& target = where.target;
  // The target's levels pair with the last levels of the repository directory.
  size_t levels = 1 + std::count(target.begin(), target.end(), '/');
  size_t cut = repository.size();
  for (size_t i = 0; i < levels && cut != std::string::npos && cut > 0; ++i)
    cut = repository.rfind('/', cut - 1);
  std::string prefix = cut == std::string::npos ? "" : repository.substr(0, cut);
  std::string relative = cut == std::string::npos ? repository : repository.substr(cut + 1);
  int built = build_module_directories(context, settings, target, prefix, relative, args.size() <= 1);
  if (built != 0) return built;
  if (settings.exporting && is_working_directory(".")) {
    // Export removes HOB from every directory it writes: here it would
    // strip somebody's working directory of what ties it to the repository.
    report_export_into_working_directory(settings.update.preset_update_dir);
    return 1;
  }
  if (!is_working_directory(".")) {
    if (args.size() > 1 && !context.noexec) {
      make_admin_directory(context, "", repository, std::nullopt, std::nullopt).or_exit();
      create_static_marker(context);
    } else {
      make_admin_directory(context, "", repository, settings.update.tag, settings.update.date)
          .or_exit();
    }
    return 0;
  }
  std::string recorded =
      repository_of_directory(context, "", settings.update.preset_update_dir).or_exit();
  std::string expected = repository;
  normalize_path(expected);
  if (recorded != expected) {
    report_problem(0, 0, "existing repository %s does not match %s", recorded.c_str(),
                   expected.c_str());
    return 1;
  }
  return 0;
}

// Hands the module's files to the update walk, from the module's working
// directory, or (-p, or a dry run into a new place) from its repository
// directory: every file it would write shows as "U" and nothing is made.
int update_module(const RunContext& context, const CheckoutSettings& settings, const ModuleWhere& where,
                  const std::vector<std::string>& args, bool local, bool new_place) {
  int selection = SELECT_WORKDIR | SELECT_REPOSITORY;
  if (settings.update.pipe_out || new_place) {
    if (::chdir(where.repository.c_str()) != 0) {
      report_problem(0, errno, "cannot chdir to %s", where.repository.c_str());
      return 1;
    }
    selection = SELECT_REPOSITORY;
  }
  if (settings.update.tag || settings.update.date) selection |= SELECT_ATTIC;

  auto record_checkout = [&] {
    if (!settings.exporting && !settings.update.pipe_out)
      history_append(context, 'O', settings.update.preset_update_dir,
                     settings.update.tag ? *settings.update.tag
                                         : settings.update.date.value_or(""),
                     where.target, where.repository);
  };

  if (!local && args.size() == 1) {
    record_checkout();
    return update_tree(context, update_settings(settings, false, selection), {});
  }

  std::vector<std::string> files(args.begin() + 1, args.end());
  UpdateSettings update = update_settings(settings, local, selection);
  // Under -n nothing is entered: the walk reads the Entries as they are.
  if (!settings.update.pipe_out && !new_place && !context.noexec) update.initial_entries = files;
  record_checkout();
  return update_tree(context, update, files);
}

int checkout_module_in_place(const RunContext& context, CheckoutSettings& settings, std::vector<std::string>& args,
                             const std::optional<std::string>& target,
                             const std::optional<std::string>& module_dir,
                             const std::optional<std::string>& file_part, bool shorten,
                             bool local, const std::string& module_name) {
  std::optional<ModuleWhere> where =
      module_where(context, args, target, module_dir, file_part, shorten, module_name);
  if (!where) {
    report_problem(0, 0, "ignoring module %s", module_name.c_str());
    return 1;
  }

  // Before anything of the module is made.
  std::vector<std::string> module_files(args.begin() + 1, args.end());
  if (auto nowhere = request_named_nowhere_in(context, update_settings(settings, local, 0),
                                               where->repository, module_files)) {
    report_problem(0, 0, "%s", nowhere->c_str());
    report_problem(0, 0, "ignoring module %s", module_name.c_str());
    return 1;
  }

  settings.update.preset_update_dir = join_path(settings.update.preset_update_dir, where->target);

  bool new_place = settings.dry_run_new_place;
  if (!settings.update.pipe_out && !new_place) {
    int made = make_module_place(context, settings, *where, args);
    if (made == kNotThereYet) {
      new_place = true;
    } else if (made != 0) {
      report_problem(0, 0, "ignoring module %s", module_name.c_str());
      return 1;
    }
  }
  return update_module(context, settings, *where, args, local, new_place);
}

int checkout_module(const RunContext& context, CheckoutSettings& settings, std::vector<std::string>& args,
                    const std::optional<std::string>& target,
                    const std::optional<std::string>& module_dir,
                    const std::optional<std::string>& file_part, bool shorten, bool local,
                    const std::string& module_name) {
  std::string saved_update_dir = settings.update.preset_update_dir;
  int errors = checkout_module_in_place(context, settings, args, target, module_dir, file_part, shorten,
                                        local, module_name);
  settings.update.preset_update_dir = saved_update_dir;
  return errors;
}

// What checkout's or export's command line asks for.
struct CheckoutRequest {
  RunContext context;  // the command's own copy of the run: -Q, -q and -p change it
  CheckoutSettings settings;
  std::optional<std::string> target;  // -d
  int shorten = -1;  // 0 with -N; -d without -N shortens module paths
  bool local = false;
  bool run_programs = true;  // off with -n and -p
  bool list = false;         // -c
  bool list_status = false;  // -s
};

// The options checkout and export share set the same things.
void set_target(CheckoutRequest& request, const char* directory) {
  request.target = directory;
  if (request.shorten == -1) request.shorten = 1;
}

void set_tag(CheckoutRequest& request, const char* tag) {
  request.settings.update.tag = tag;
  request.settings.update.prune = true;
}

void set_date(CheckoutRequest& request, const char* date) {
  request.settings.update.date = option_date_to_rcs(date).or_exit();
  request.settings.update.prune = true;
}

void keep_module_paths(CheckoutRequest& request) { request.shorten = 0; }
void prune(CheckoutRequest& request) { request.settings.update.prune = true; }
void any_revision(CheckoutRequest& request) { request.settings.update.tag_must_match = false; }
void no_programs(CheckoutRequest& request) { request.run_programs = false; }

const OptionTable<CheckoutRequest>& checkout_table() {
  using S = CheckoutRequest;
  static const OptionTable<S> table = {
      "Usage:\n  %s %s [-ANPQcflnpqs] [-r rev | -D date] [-d dir] [-k kopt] modules...\n",
      {'A', "\t-A\tReset any sticky tags/date/kopts.\n",
       [](S& request) { request.settings.update.reset_sticky = true; }},
      {'N', "\t-N\tDon't shorten module paths if -d specified.\n", keep_module_paths},
      {'P', "\t-P\tPrune empty directories.\n", prune},
      really_quiet_option<S>(),
      {'c', "\t-c\t\"cat\" the module database.\n", &S::list},
      {'f', "\t-f\tForce a head revision match if tag/date not found.\n", any_revision},
      {'l', "\t-l\tLocal directory only, not recursive\n", &S::local},
      {'n', "\t-n\tDo not run module program (if any).\n", no_programs},
      {'p', "\t-p\tCheck out files to standard output.\n",
       [](S& request) {
         request.settings.update.pipe_out = true;
         request.run_programs = false;
         request.context.noexec = true;  // nothing in the working tree may change
       }},
      somewhat_quiet_option<S>(),
      {'s', "\t-s\tLike -c, but include module status.\n", &S::list_status},
      {'r', "\t-r rev\tCheck out revision or tag. (implies -P)\n", set_tag},
      {'D', "\t-D date\tCheck out revisions as of date. (implies -P)\n", set_date},
      {'d', "\t-d dir\tCheck out into dir instead of module name.\n", set_target},
      {'k', "\t-k kopt\tUse RCS kopt -k option on checkout.\n",
       [](S& request, const char* kopt) {
         request.settings.update.keyword_option = check_keyword_option(kopt).or_exit();
       }},
      {'j', "\t-j rev\tMerge in changes made between current revision and rev.\n",
       [](S& request, const char* join) {
         add_join_argument(request.settings.update.join1, request.settings.update.join2, join);
       }},
      {'R', "\t-R\tProcess directories recursively (the default).\n", {&S::local, false}},
  };
  return table;
}

const OptionTable<CheckoutRequest>& export_table() {
  using S = CheckoutRequest;
  static const OptionTable<S> table = {
      "Usage: %s %s [-NPQflnq] [-r rev | -D date] [-d dir] module...\n",
      {'N', "\t-N\tDon't shorten module paths if -d specified.\n", keep_module_paths},
      really_quiet_option<S>(),
      {'f', "\t-f\tForce a head revision match if tag/date not found.\n", any_revision},
      {'l', "\t-l\tLocal directory only, not recursive\n", &S::local},
      {'n', "\t-n\tDo not run module program (if any).\n", no_programs},
      somewhat_quiet_option<S>(),
      {'r', "\t-r rev\tCheck out revision or tag. (implies -P)\n", set_tag},
      {'D', "\t-D date\tCheck out revisions as of date. (implies -P)\n", set_date},
      {'d', "\t-d dir\tCheck out into dir instead of module name.\n", set_target},
      {'P', "\t-P\tPrune empty directories (-r and -D imply it).\n", prune},
      {'R', "\t-R\tProcess directories recursively (the default).\n", {&S::local, false}},
  };
  return table;
}

// Refuses what can't be asked together, and what export can't be asked.
void check_request(CheckoutRequest& request, const std::vector<std::string>& modules,
                   const OptionTable<CheckoutRequest>& table) {
  CheckoutSettings& settings = request.settings;
  UpdateSettings& update = settings.update;
  bool listing = request.list || request.list_status;
  if ((!listing && modules.empty()) || (listing && !modules.empty()) ||
      (update.tag && update.date))
    table.usage();
  if (request.target && update.pipe_out) report_problem(1, 0, "-d and -p are mutually exclusive");
  if (request.target) check_target_directory(*request.target);
  if (settings.exporting) {
    if (!update.tag && !update.date) {
      report_problem(0, 0, "must specify a tag or date");
      table.usage();
    }
    if (update.tag && std::isdigit(static_cast<unsigned char>((*update.tag)[0])))
      report_problem(1, 0, "tag `%s' must be a symbolic tag", update.tag->c_str());
    update.keyword_option = check_keyword_option("v").or_exit();
  }
}

// Goes to where the modules are made: with several modules, into -d's
// directory, made a container for them; with one, into the directory above
// -d's last level, which is left in `target`. 1 when export would go into a
// working directory.
int enter_target_place(const RunContext& context, CheckoutSettings& settings, std::optional<std::string>& target,
                       size_t modules) {
  if (modules > 1 && target) {
    make_directory(context, *target);
    settings.update.preset_update_dir = *target;
    if (context.noexec && !is_directory(*target)) {
      settings.dry_run_new_place = true;
    } else if (::chdir(target->c_str()) != 0) {
      report_problem(1, errno, "cannot chdir to %s", target->c_str());
    }
    if (settings.exporting && !settings.dry_run_new_place && is_real_working_directory(context)) {
      report_export_into_working_directory(*target);
      return 1;
    }
    target.reset();
    if (!settings.dry_run_new_place) make_container_directory(context);
  }
  if (target) {
    auto sep = last_separator(*target);
    if (sep != std::string::npos) {
      std::string before = sep == 0 ? "/" : target->substr(0, sep);
      if (::chdir(before.c_str()) != 0)
        report_problem(1, errno, "cannot chdir to %s", before.c_str());
      settings.update.preset_update_dir = before;
      std::string after = target->substr(sep + 1);
      target = after.empty() ? std::nullopt : std::optional<std::string>(after);
    }
  }
  return 0;
}

// What the expansion calls for each module: a working directory for a
// references-only definition, the module's checkout (and its recorded
// programs) for the others.
ModuleOperation checkout_operation(const RunContext& context, CheckoutSettings& settings,
                                   bool run_programs) {
  return [&context, &settings, run_programs](ModuleCall& call) {
    if (call.references_only) {
      if (!run_programs) return 0;
      if (call.target_directory) return enter_references_directory(context, *call.target_directory);
      std::optional<std::string> place = module_place_below(call.name, call.name);
      if (!place) {
        report_problem(0, 0, "ignoring module %s", call.name.c_str());
        return 1;
      }
      return enter_references_directory(context, *place);
    }
    int errors = checkout_module(context, settings, call.arguments, call.target_directory,
                                 call.module_directory, call.file_part, call.shorten, call.local,
                                 call.name);
    // The module's working directory is the current one now.
    if (errors == 0 && run_programs && !context.noexec) {
      if (call.checkin_program) write_program_file(ADM_CHECKIN_PROG, *call.checkin_program);
      if (call.update_program) write_program_file(ADM_UPDATE_PROG, *call.update_program);
    }
    return errors;
  };
}

int checkout_or_export(const RunContext& run_context, int argc, char** argv, bool exporting) {
  CheckoutRequest request;
  request.context = run_context;
  CheckoutSettings& settings = request.settings;
  settings.exporting = exporting;
  settings.update.binary_keeps_mode = exporting;
  settings.update.leave_no_admin = exporting;
  settings.update.build_directories = true;
  settings.update.read_archives_whole = true;
  settings.update.ignore = run_ignore_list(run_context);

  const OptionTable<CheckoutRequest>& table = exporting ? export_table() : checkout_table();
  int first_module = table.parse(argc, argv, request);
  const RunContext& context = request.context;
  if (request.shorten == -1) request.shorten = 0;
  std::vector<std::string> modules(argv + first_module, argv + argc);
  check_request(request, modules, table);
  check_request_names(update_settings(settings, request.local, 0));
  if (request.list || request.list_status) {
    list_modules(context, request.list_status).or_exit();
    return 0;
  }

  auto database = open_modules(context).or_exit();
  std::optional<std::string> target = request.target;
  if (enter_target_place(context, settings, target, modules.size()) != 0) return 1;

  ModuleOperation operation = checkout_operation(context, settings, request.run_programs);
  ModuleRequest expansion{.kind = EXPAND_CHECKOUT,
                          .message = "Updating",
                          .target_directory = target,
                          .shorten = request.shorten == 1,
                          .local = request.local,
                          .run_programs = request.run_programs};
  int errors = 0;
  for (const std::string& module : modules)
    errors += expand_module(context, database.get(), module, expansion, operation).or_exit();
  close_modules(database);
  return errors;
}

}  // namespace

const OptionList& checkout_options() { return checkout_table(); }

const OptionList& export_options() { return export_table(); }

int checkout_command(const RunContext& context, int argc, char** argv) {
  return checkout_or_export(context, argc, argv, false);
}

int export_command(const RunContext& context, int argc, char** argv) {
  return checkout_or_export(context, argc, argv, true);
}
