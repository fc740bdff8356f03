#include "steps/recorded_programs.h"

#include <cstdio>
#include <string>

#include "base/file_util.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/run_context.h"
#include "repo/module_database.h"
#include "repo/rcs_archive.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"

bool recorded_program_may_run(const RunContext& context, const char* path, char option,
                              const std::string& program, const std::string& repository) {
  std::string relative = repository_relative_name(context, repository);
  if (modules_define_program(context, option, program, relative).or_exit()) return true;
  report_problem(0, 0, "%s: `%s' is not the -%c program of a module of %s; not run", path,
                 program.c_str(), option, relative.c_str());
  return false;
}

// The first line of HOB/Update.prg is a command line; it gets the repository
// directory as one more word. It runs only when the modules file defines it
// for this directory (see recorded_program_may_run).
void run_update_program(const RunContext& context, const std::string& update_dir) {
  FILE* stream = fopen_regular(ADM_UPDATE_PROG, "r");
  if (!stream) return;
  std::string repository = repository_of_directory(context, "", update_dir).or_exit();
  std::string line;
  if (read_line(stream, line) && !split_words(line).empty()) {
    if (!recorded_program_may_run(context, ADM_UPDATE_PROG, 'u', line, repository)) {
      std::fclose(stream);
      return;
    }
    Command program;
    program.words_from(line).arg(repository);
    announce_execution(context, program);
    program.run(context);
  }
  std::fclose(stream);
}

// The directory's check-in program (the first line of HOB/Checkin.prg),
// given the repository directory.
void run_checkin_program(const RunContext& context, const std::string& directory) {
  auto lines = read_lines(ADM_CHECKIN_PROG);
  if (!lines || lines->empty() || split_words((*lines)[0].text).empty()) return;
  std::string repository = repository_of_directory(context, "", directory).or_exit();
  if (!recorded_program_may_run(context, ADM_CHECKIN_PROG, 'i', (*lines)[0].text, repository)) return;
  Command command;
  command.words_from((*lines)[0].text).arg(repository);
  std::printf("%s %s: Executing '", context.program_name().c_str(),
              context.command_name().c_str());
  command.print(stdout);
  std::printf("'\n");
  std::fflush(stdout);
  command.run(context);
}
