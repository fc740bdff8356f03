// The commands hob knows: full name, two nicknames, entry function.
#pragma once

#include <span>

using CommandFunction = int (*)(int argc, char** argv);

struct CommandEntry {
  const char* name;
  const char* nickname1;
  const char* nickname2;
  CommandFunction run;
};

std::span<const CommandEntry> command_table();
// Row by row: first nickname, second nickname, full name; exact match.
const CommandEntry* find_command(const char* word);
