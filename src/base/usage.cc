/*
 * Prints a usage text and ends the program; the help flag kept in the current output picks both
 * the stream and the exit status, 0 on standard output for help, 1 on standard error otherwise.
 */
#include "base/usage.h"

#include <cstdio>

#include "base/report.h"

void set_usage_as_help(bool on) { current_output().usage_as_help = on; }

void show_usage(std::span<const char* const> lines) {
  const Output& output = current_output();
  FILE* stream = output.usage_as_help ? stdout : stderr;
  bool first = true;
  for (const char* line : lines) {
    if (first) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
      // Only the first line is a format, given the program and command names in that order; later
      // lines are printed as they stand, so a '%' in them needs no escaping.
      std::fprintf(stream, line, output.program_name.c_str(), output.command_name.c_str());
#pragma GCC diagnostic pop
      first = false;
    } else {
      std::fputs(line, stream);
    }
  }
  std::fflush(stream);
  exit_program(output.usage_as_help ? 0 : 1);
}
