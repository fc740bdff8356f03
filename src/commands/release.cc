#include "commands/release.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/identity.h"
#include "base/option_parser.h"
#include "base/option_table.h"
#include "base/prompt.h"
#include "base/remove_tree.h"
#include "base/report.h"
#include "base/run_command.h"
#include "commands/quiet_options.h"
#include "repo/history_log.h"
#include "repo/module_database.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/entries_file.h"
#include "workdir/tree_walk.h"

namespace {

// What the check of a working directory found: the lines to show and how
// many of them report unseen work.
struct AlteredCheck {
  std::vector<std::string> lines;
  int count = 0;
};

// Adds "? PATH" for everything below the current directory (shown under
// `prefix`) that no Entries line names and update has not listed
// (`listed`): files its ignore files hide, and directories that are no
// working directories, which update never looks into. Working directories
// below are looked through in turn. False after a message when a
// directory cannot be read: then nothing can be said about unseen work.
bool find_unseen_work(const RunContext& context, const std::string& prefix, const std::set<std::string>& listed,
                      AlteredCheck& check) {
  std::optional<std::vector<std::string>> names = sorted_directory_names(".");
  if (!names) {
    report_problem(0, errno, "cannot read directory %s", prefix.empty() ? "." : prefix.c_str());
    return false;
  }
  EntriesList entries = read_entries(context, false).or_exit();
  for (const std::string& name : *names) {
    if (name == ADM_DIR || name == ADM_OLD_DIR || name == ADM_DIR_STAGE) continue;
    std::string path = prefix.empty() ? name : prefix + "/" + name;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) continue;  // gone meanwhile
    if (S_ISDIR(st.st_mode)) {
      if (!is_working_directory(name)) {
        check.lines.push_back("? " + path + "/");
        ++check.count;
        continue;
      }
      std::optional<std::string> here = current_dir();
      if (!here || ::chdir(name.c_str()) != 0) {
        report_problem(0, errno, "cannot read directory %s", path.c_str());
        return false;
      }
      bool read = find_unseen_work(context, path, listed, check);
      if (::chdir(here->c_str()) != 0)
        report_problem(1, errno, "cannot chdir to %s", here->c_str());
      if (!read) return false;
      continue;
    }
    if (entries.lookup(name) || listed.count(path)) continue;
    check.lines.push_back("? " + path);
    ++check.count;
  }
  return true;
}

// Runs "hob -n -q update -I !" in the current directory, a working
// directory, and looks for what update does not show; returns the lines and
// how many report altered or unseen work. None (after a warning) when the
// check could not run to its end: the count would then say nothing.
std::optional<AlteredCheck> check_altered_files(const RunContext& context, const std::string& name) {
  std::vector<std::string> words = {context.executable, "-n", "-q", "update", "-I", "!"};
  if (context.trace) std::fprintf(stderr, "-> Popen(%s -n -q update -I !,r)\n", context.executable.c_str());
  FILE* pipe = pipe_open_vector(words, "r");
  if (!pipe) {
    report_problem(0, errno, "cannot run %s to check %s", context.executable.c_str(), name.c_str());
    return std::nullopt;
  }
  AlteredCheck check;
  std::set<std::string> listed;
  std::string line;
  while (read_line(pipe, line)) {
    if (is_altered_file_line(line)) ++check.count;
    if (line.starts_with("? ")) listed.insert(line.substr(2));
    check.lines.push_back(line);
  }
  int status = pipe_close(pipe);
  // Above 128 the check was killed by a signal (or is past counting errors).
  if (status > 128) {
    report_problem(0, 0, "the check of %s for altered files failed (status %d)", name.c_str(),
                   status);
    return std::nullopt;
  }
  if (!find_unseen_work(context, "", listed, check)) return std::nullopt;
  return check;
}

// Deletes `name`, taken relative to the current directory, unless it is the
// root of another file system (then its parent lies on a different one).
int delete_released_directory(const RunContext& context, const std::string& name) {
  struct stat directory {}, parent {};
  if (::stat(name.c_str(), &directory) != 0 || ::stat((name + "/..").c_str(), &parent) != 0) {
    report_problem(0, errno, "deletion of module %s failed.", name.c_str());
    return 1;
  }
  if (directory.st_dev != parent.st_dev) {
    report_problem(0, 0, "Parent dir on a different disk, delete of %s aborted", name.c_str());
    return 1;
  }
  if (remove_tree(context, name, false) != 0) {
    report_problem(0, errno, "deletion of module %s failed.", name.c_str());
    return 1;
  }
  return 0;
}

// The working directory `name`, the current directory, released once its
// altered files are shown and the user agrees.
int release_checked(const RunContext& context, const std::string& name, bool delete_it) {
  // Without -d nothing is lost, and -Q asks nothing.
  if (!context.really_quiet() || delete_it) {
    std::optional<AlteredCheck> check = check_altered_files(context, name);
    if (!check) return 1;
    if (context.really_quiet()) {
      // Nobody is asked under -Q, so unseen work is never deleted: with
      // anything altered the directory stays, and the user is told why.
      if (check->count > 0) {
        for (const std::string& line : check->lines) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        report_problem(0, 0, "not deleting %s: %d altered files (release it without -Q to confirm)",
                       name.c_str(), check->count);
        return 1;
      }
    } else {
      for (const std::string& line : check->lines) std::printf("%s\n", line.c_str());
      std::printf("You have [%d] altered files in this repository.\n", check->count);
      std::printf("Are you sure you want to release %smodule `%s': ",
                  delete_it ? "(and delete) " : "", name.c_str());
      std::fflush(stdout);
      if (!ask_yes_no()) {
        std::fprintf(stderr, "** `%s' aborted by user choice.\n", context.command_name().c_str());
        return 0;
      }
    }
  }

  history_append(context, 'F', name, "", name, "");
  if (!delete_it) return 0;
  if (::chdir(context.start_directory.c_str()) != 0)
    report_problem(1, errno, "cannot chdir to %s", context.start_directory.c_str());
  return delete_released_directory(context, name);
}

// One argument; returns its error count. The current directory may be left
// anywhere. The directory is judged by its own administrative files alone:
// what the modules file says (or whether there is one) does not matter, so
// a checkout made under any name, or with -d, can be released.
int release_one(const RunContext& context, const std::string& name, bool delete_it) {
  if (!is_directory(name)) {
    if (!context.really_quiet()) report_problem(0, 0, "no such directory/module: %s", name.c_str());
    return 1;
  }
  if (::chdir(name.c_str()) != 0) {
    if (!context.really_quiet()) report_problem(0, 0, "can't chdir to: %s", name.c_str());
    return 1;
  }
  if (!is_working_directory(".")) {
    if (!context.really_quiet()) report_problem(0, 0, "no repository module: %s", name.c_str());
    return 1;
  }
  // The release is recorded in the history of the directory's own repository.
  RunContext own_context = context;
  if (std::optional<std::string> own = recorded_root("").or_exit(); own && !own->empty())
    own_context.root = *own;
  return release_checked(own_context, name, delete_it);
}

struct ReleaseSettings {
  RunContext context;  // the command's own copy of the run: -Q and -q change it
  bool delete_it = false;  // -d
};

const OptionTable<ReleaseSettings>& option_table() {
  using S = ReleaseSettings;
  static const OptionTable<S> table = {
      "Usage: %s %s [-d] modules...\n",
      really_quiet_option<S>(),
      {'d', "\t-d\tDelete the given directory.\n", &S::delete_it},
      somewhat_quiet_option<S>(),
  };
  return table;
}

}  // namespace

const OptionList& release_options() { return option_table(); }

std::optional<std::string> module_definition_directory(const std::string& name,
                                                       const std::string& definition) {
  std::string text = definition;
  if (auto hash = text.find('#'); hash != std::string::npos) {
    text.erase(hash);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  }
  std::vector<std::string> words = split_words(name + " " + text);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  OptionParser options(static_cast<int>(words.size()), argv.data(), "ad:i:lo:s:t:u:");
  while (options.next() != -1) {
  }
  if (options.index() >= static_cast<int>(words.size())) return std::nullopt;
  return words[static_cast<size_t>(options.index())];
}

bool is_altered_file_line(const std::string& line) {
  return !line.empty() && std::string_view("MARCZ?").find(line[0]) != std::string_view::npos;
}

int release_command(const RunContext& run_context, int argc, char** argv) {
  ReleaseSettings settings;
  settings.context = run_context;
  int first_name = option_table().parse(argc, argv, settings);
  const RunContext& context = settings.context;
  std::vector<std::string> names(argv + first_name, argv + argc);
  if (names.empty()) option_table().usage();

  int errors = 0;
  for (const std::string& name : names) {
    // Every argument is taken relative to where the command started.
    if (::chdir(context.start_directory.c_str()) != 0)
      report_problem(1, errno, "cannot chdir to %s", context.start_directory.c_str());
    errors += release_one(context, name, settings.delete_it);
  }
  if (::chdir(context.start_directory.c_str()) != 0)
    report_problem(1, errno, "cannot chdir to %s", context.start_directory.c_str());
  return errors;
}
