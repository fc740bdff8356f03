#include "base/usage.h"

#include <cstdio>

#include "base/globals.h"
#include "base/report.h"

void show_usage(std::initializer_list<const char*> lines) {
  bool first = true;
  for (const char* line : lines) {
    if (first) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
      std::fprintf(stderr, line, prog_name.c_str(), cmd_name.c_str());
#pragma GCC diagnostic pop
      first = false;
    } else {
      std::fputs(line, stderr);
    }
  }
  std::fflush(stderr);
  exit_program(1);
}
