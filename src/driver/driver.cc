#include "driver/driver.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/option_parser.h"
#include "base/option_table.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "base/signals.h"
#include "base/usage.h"
#include "commands/quiet_options.h"
#include "driver/command_table.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"

namespace {

// What hob's own options ask for, besides the settings they make at once.
struct DriverSettings {
  RunContext context;  // the run's, filled here and by the options below
  bool help = false;
  bool version = false;
  bool root_given = false;
  bool bin_given = false;
};

const OptionTable<DriverSettings>& driver_options() {
  using S = DriverSettings;
  static const OptionTable<S> table = {
      "Usage: %s [hob-options] command [command-options] [files...]\n",
      "    Where 'hob-options' are:\n",
      {'H', "        -H           Displays Usage information for command\n", &S::help},
      {'Q', "        -Q           Cause HOB to be really quiet.\n",
       [](S& settings) { set_really_quiet(settings.context); }},
      {'q', "        -q           Cause HOB to be somewhat quiet.\n",
       [](S& settings) { set_somewhat_quiet(settings.context); }},
      {'r', "        -r           Make checked-out files read-only\n",
       [](S& settings) { settings.context.writable = false; }},
      {'w', "        -w           Make checked-out files read-write (default)\n",
       [](S& settings) { settings.context.writable = true; }},
      {'l', "        -l           Turn History logging off\n", [](S& settings) { settings.context.no_history = true; }},
      {'n', "        -n           Do not execute anything that will change the disk\n",
       [](S& settings) { settings.context.noexec = settings.context.no_history = true; }},
      {'t', "        -t           Show trace of program execution -- Try with -n\n",
       [](S& settings) { settings.context.trace = true; }},
      {'v', "        -v           HOB version and copyright\n", &S::version},
      {'b', "        -b bindir    Find RCS programs in 'bindir'\n",
       [](S& settings, const char* directory) {
         settings.context.rcs_directory = directory;
         settings.bin_given = true;
       }},
      {'e', "        -e editor    Use 'editor' for editing log information\n",
       [](S& settings, const char* editor) { settings.context.editor = editor; }},
      {'d', "        -d HOB_root  Overrides $HOBROOT as the root of the HOB tree\n",
       [](S& settings, const char* root) {
         settings.context.root = root;
         settings.root_given = true;
       }},
      "\n",
      "    and where 'command' is:\n",
      "        add          Adds a new file/directory to the repository\n",
      "        admin        Administration front end for rcs\n",
      "        annotate     Shows who last changed each line of files\n",
      "        changes      Shows the commits of a tree across files\n",
      "        checkout     Checkout sources for editing\n",
      "        commit       Checks files into the repository\n",
      "        diff         Runs diffs between revisions\n",
      "        history      Shows status of files and users\n",
      "        import       Import sources into HOB, using vendor branches\n",
      "        export       Export sources from HOB, similar to checkout\n",
      "        log          Prints out 'rlog' information for files\n",
      "        rdiff        'patch' format diffs between releases\n",
      "        release      Indicate that a Module is no longer in use\n",
      "        remove       Removes an entry from the repository\n",
      "        status       Status info on the revisions\n",
      "        tag          Add a symbolic tag to checked out version of RCS file\n",
      "        rtag         Add a symbolic tag to the RCS file\n",
      "        update       Brings work tree in sync with repository\n",
  };
  return table;
}

[[noreturn]] void show_driver_usage() { driver_options().usage(); }

// hob --completion-options [COMMAND]: the options the shell completion
// offers, hob's own or a command's, so that its lists are the program's.
// Answered before anything else is looked at: no repository, no working
// directory, nothing written.
int print_completion_options(int argc, char** argv) {
  const OptionList* options = &driver_options();
  if (argc > 2) {
    const CommandEntry* command = find_command(argv[2]);
    if (!command) return 1;
    options = &command->options();
  }
  std::printf("%s\n", options->offered_words().c_str());
  return 0;
}

void print_version() {
  std::fputs("@(#)main 1.64 92/03/31\n", stdout);
  std::printf("\nHOB 1.3 for %s\n", platform_name().c_str());
  std::printf("Patch Level: %d\n", 4);
  std::fputs("\nThis build runs on POSIX systems and keeps every revision in RCS\n"
             "archives, which it handles through the RCS programs.\n",
             stdout);
  std::fflush(stdout);
}

// An option error or an unknown command word: the usage is a complaint, even
// after --help.
[[noreturn]] void usage_error() {
  set_usage_as_help(false);
  show_driver_usage();
}

[[noreturn]] void unknown_command(RunContext& run, const char* word) {
  run.set_command_name("");  // no command is running: the message is the program's
  if (const char* near = nearest_command_word(word))
    report_problem(0, 0, "unknown command '%s'; did you mean '%s'?", word, near);
  else
    report_problem(0, 0, "unknown command '%s'", word);
  usage_error();
}

void exit_on_signal(int) { _exit(1); }

void out_of_memory() { report_problem(1, 0, "malloc failed"); }

std::string find_program_path(const std::string& start_directory, const char* argv0) {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n > 0 && size_t(n) < path.size()) {
    path.resize(n);
    return path;
  }
  std::string given = argv0;
  if (given.find('/') != std::string::npos && !is_absolute_path(given) && !start_directory.empty())
    return join_path(start_directory, given);
  return given;
}

// The root as this run uses it, normalised. A relative root is read against
// the starting directory, once: checkout and the tree walk change directory,
// and the repository and its history file must still be found after that.
std::string usable_root(const std::string& start_directory, std::string root) {
  if (!root.empty() && !is_absolute_path(root))
    root = std::filesystem::path(join_path(start_directory, root)).lexically_normal().string();
  normalize_path(root);
  return root;
}

// The root of this run. A command working on a working directory uses the
// root it was checked out from (HOB/Root), so that archives, locks, history
// and info files all come from one repository; a -d or HOBROOT naming
// another one is warned about and left alone. A command taking module names
// uses -d or HOBROOT, and the recorded root only when neither is given.
void choose_root(RunContext& run, CommandRoot rule, bool root_given) {
  std::optional<std::string> recorded = recorded_root("").or_exit();
  if (!recorded) return;
  if (run.root.empty()) {
    run.root = *recorded;
    return;
  }
  if (rule == CommandRoot::kNamed) return;
  std::string named = usable_root(run.start_directory, run.root);
  std::string own = usable_root(run.start_directory, *recorded);
  if (named != own)
    report_problem(0, 0, "%s %s differs from this working directory's root %s (%s); using %s",
                   root_given ? "-d" : "HOBROOT", named.c_str(), own.c_str(), ADM_ROOT,
                   own.c_str());
  run.root = own;
}

void check_repository(const std::string& root) {
  if (root.empty())
    report_problem(1, 0, "You don't have a %s environment variable", "HOBROOT");
  std::string admin = join_path(root, "HOBROOT");
  if (::access(admin.c_str(), R_OK | X_OK) != 0) {
    int error = errno;
    report_problem(0, 0, "Sorry, you don't have sufficient access to %s",
                   root.c_str());
    report_problem(1, error, "%s", admin.c_str());
  }
  std::string history = join_path(admin, "history");
  FileKind history_kind = file_kind(history);
  if (history_kind != FileKind::kMissing && history_kind != FileKind::kRegular &&
      history_kind != FileKind::kUnknown) {
    // Every command appends to it: a FIFO would hold each one up for ever,
    // a link would have them write wherever it points.
    report_problem(0, 0, "Sorry, the history file is not a regular file");
    report_problem(1, not_regular_error(history_kind), "%s", history.c_str());
  }
  if (path_exists(history) && ::access(history.c_str(), R_OK | W_OK) != 0) {
    int error = errno;
    report_problem(0, 0, "Sorry, you don't have read/write access to the history file");
    report_problem(1, error, "%s", history.c_str());
  }
}

}  // namespace

const OptionList& global_options() { return driver_options(); }

int command_exit_status(int errors) {
  return errors != 0 && errors % 256 == 0 ? 1 : errors;
}

int hob_main(int argc, char** argv) {
  std::set_new_handler(out_of_memory);
  if (argc > 1 && std::strcmp(argv[1], "--completion-options") == 0)
    return print_completion_options(argc, argv);

  // The one context of the run: filled here and by the global options, read
  // everywhere below.
  DriverSettings settings;
  RunContext& run = settings.context;
  run.set_program_name(base_name(argc > 0 ? argv[0] : "hob"));

  // Without TZ the C library takes the system's local zone, as for every
  // other program; dates are shown and read in it.

  std::optional<std::string> cwd = current_dir();
  if (!cwd) report_problem(1, errno, "cannot get working directory: %s", "");
  run.start_directory = *cwd;
  strip_trailing_separators(run.start_directory);
  run.executable = find_program_path(run.start_directory, argc > 0 ? argv[0] : "hob");

  if (const char* value = std::getenv("RCSBIN")) run.rcs_directory = value;
  for (const char* name : {"HOBEDITOR", "VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      run.editor = value;
      break;
    }
  }
  if (const char* value = std::getenv("HOBROOT")) run.root = value;
  if (std::getenv("HOBREAD")) run.writable = false;

  OptionParser options(argc, argv, driver_options().parser_letters());
  for (;;) {
    // --help and --version answer on standard output with status 0; -H and
    // -v keep their own ways.
    if (options.take_word("--help")) {
      settings.help = true;
      set_usage_as_help(true);
      continue;
    }
    if (options.take_word("--version")) {
      print_version();
      return 0;
    }
    int c = options.next();
    if (c == -1) break;
    if (c == '?') usage_error();
    driver_options().apply(static_cast<char>(c), options.argument(), settings);
    if (settings.version) {
      print_version();
      return 0;
    }
  }
  argc -= options.index();
  argv += options.index();
  if (argc < 1) show_driver_usage();

  run.set_command_name(argv[0]);
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    settings.help = true;
    set_usage_as_help(true);
  }
  if (argc > 1 && std::strcmp(argv[1], "-H") == 0) settings.help = true;

  const CommandEntry* command = find_command(argv[0]);
  if (!settings.help)
    choose_root(run, command ? command->root : CommandRoot::kWorkingDirectory, settings.root_given);
  if (!run.root.empty()) {
    run.root = usable_root(run.start_directory, run.root);
    std::string admin = join_path(run.root, "HOBROOT");
    std::string old_admin = join_path(run.root, "HOBROOT.adm");
    if (!is_directory(admin) && is_directory(old_admin)) ::rename(old_admin.c_str(), admin.c_str());
  }

  if (!settings.help) {
    check_repository(run.root);
    // Children see the root this run uses: from -d, from HOB/Root, or made
    // absolute (release runs hob again in other directories).
    ::setenv("HOBROOT", run.root.c_str(), 1);
    if (settings.bin_given) ::setenv("RCSBIN", run.rcs_directory.c_str(), 1);
  }
  if (!run.rcs_directory.empty() && run.rcs_directory.back() != '/') run.rcs_directory += '/';

  if (!command) unknown_command(run, argv[0]);
  run.set_command_name(command->name);
  // -H or --help: the command's usage text, and the command does not run.
  if (settings.help) command->options().usage();
  register_for_termination(exit_on_signal);
  ::signal(SIGPIPE, SIG_IGN);
  // A report going to a file or a pipe is written in blocks (a status of
  // thousands of files would otherwise cost a system call per file); every
  // message to standard error writes out what is pending first, and so does
  // every child program's start. Trace lines go straight to standard error,
  // so a traced run stays line by line.
  if (command->output == CommandOutput::kReport && !run.trace && !::isatty(STDOUT_FILENO))
    std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
  else
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

  int status = command_exit_status(command->run(run, argc, argv));
  if (status == 0 && reported_error_noted()) status = 1;
  std::fflush(stdout);
  run_exit_cleanups();
  return status;
}
