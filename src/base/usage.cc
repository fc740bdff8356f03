#include "base/usage.h"

#include <cstdio>

#include "base/globals.h"
#include "base/report.h"

namespace {

bool usage_as_help = false;

}  // namespace

void set_usage_as_help(bool on) { usage_as_help = on; }

void show_usage(std::span<const char* const> lines) {
  FILE* stream = usage_as_help ? stdout : stderr;
  bool first = true;
  for (const char* line : lines) {
    if (first) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
      std::fprintf(stream, line, prog_name.c_str(), cmd_name.c_str());
#pragma GCC diagnostic pop
      first = false;
    } else {
      std::fputs(line, stream);
    }
  }
  std::fflush(stream);
  exit_program(usage_as_help ? 0 : 1);
}
