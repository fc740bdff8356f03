#include "base/report.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "base/globals.h"

namespace {

std::vector<void (*)()>& cleanups() {
  static std::vector<void (*)()> list;
  return list;
}

void write_report(FILE* stream, bool program_prefix_only, int status,
                  int error_number, const char* format, va_list args) {
  if (program_prefix_only || cmd_name.empty())
    std::fprintf(stream, "%s: ", prog_name.c_str());
  else if (status != 0)
    std::fprintf(stream, "%s [%s aborted]: ", prog_name.c_str(), cmd_name.c_str());
  else
    std::fprintf(stream, "%s %s: ", prog_name.c_str(), cmd_name.c_str());
  std::vfprintf(stream, format, args);
  if (error_number != 0) std::fprintf(stream, ": %s", std::strerror(error_number));
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

void add_exit_cleanup(void (*cleanup)()) {
  auto& list = cleanups();
  if (std::find(list.begin(), list.end(), cleanup) == list.end()) list.push_back(cleanup);
}

void run_exit_cleanups() {
  auto& list = cleanups();
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
}

void exit_program(int status) {
  run_exit_cleanups();
  std::fflush(stdout);
  std::exit(status);
}

void report_problem(int status, int error_number, const char* format, ...) {
  std::fflush(stdout);
  va_list args;
  va_start(args, format);
  write_report(stderr, false, status, error_number, format, args);
  va_end(args);
  if (status != 0) exit_program(status);
}

void report_problem_to(FILE* stream, int status, int error_number,
                       const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_report(stream, true, status, error_number, format, args);
  va_end(args);
  if (status != 0) exit_program(status);
}
