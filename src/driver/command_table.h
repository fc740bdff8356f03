// The commands hob knows: full name, two nicknames, entry function, its
// options, and how its standard output is written.
#pragma once

#include <span>
#include <string_view>

class OptionList;
class RunContext;

// The command's entry: the run's context, then the command word and its
// arguments.
using CommandFunction = int (*)(const RunContext& context, int argc, char** argv);
// The table of a command's options: -H shows its usage text without running
// the command, and the completion asks for its letters.
using CommandOptions = const OptionList& (*)();

enum class CommandOutput {
  kLines,   // line by line: what was done shows as it is done
  kReport,  // a report of what is there, changing nothing: written in blocks
            // when it goes to a file or a pipe
};

// Which repository a command uses. One root serves every part of a run:
// archives, locks, history and the info files.
enum class CommandRoot {
  kWorkingDirectory,  // the root the working directory records (HOB/Root);
                      // -d or HOBROOT only where it records none
  kNamed,             // -d or HOBROOT: the command takes module names
};

struct CommandEntry {
  const char* name;
  const char* nickname1;
  const char* nickname2;
  CommandFunction run;
  CommandOptions options;
  CommandOutput output;
  CommandRoot root = CommandRoot::kWorkingDirectory;
};

std::span<const CommandEntry> command_table();
// Row by row: first nickname, second nickname, full name; exact match.
const CommandEntry* find_command(const char* word);

// For a word that is no command: the full name or nickname it most likely
// misspells (one or two letters wrong, missing, extra or swapped, or a
// different case), or null when none is that close. Full names win ties.
const char* nearest_command_word(std::string_view word);
