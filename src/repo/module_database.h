// The modules database: the repository's HOBROOT/modules file, which gives
// names to directories, file lists and groups of the repository, and the
// expansion of a module name into the repository directory and files that
// checkout, export, rtag and rdiff work on. Also the -c/-s listing of the file.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "base/keyed_list.h"

class RunContext;

// The modules file, relative to the root.
inline constexpr const char* kModulesFile = "HOBROOT/modules";
// The repository directory that containers of several modules (a
// references-only module, checkout -d with several names) are bound to: it
// holds no files, so such a container never gets files of its own.
inline constexpr const char* kEmptyDirectory = "HOBROOT/Emptydir";

// The module definitions in file order: key = module name, data = definition
// text (everything after the white space that follows the name).
struct ModuleDatabase {
  KeyedList<std::string> definitions;
  // Where module_first/module_next stand; none before module_first.
  std::optional<KeyedList<std::string>::const_iterator> cursor;
};

// Opens and loads ROOT/HOBROOT/modules (the run's root). Null when there is no
// such file: callers then take every module name as a path in the
// repository. A problem when the run has no root or the file is there
// but can't be read.
Expected<std::unique_ptr<ModuleDatabase>> open_modules(const RunContext& run);
// Forgets the database (null: nothing).
void close_modules(std::unique_ptr<ModuleDatabase>& database);

// Adds the definitions read from `stream`: lines ending in a backslash go on
// with the next line, "#" lines and blank lines are skipped, a name without a
// definition, a line without a name and a name already defined are warned
// about and ignored (the first definition stays). Lines may be of any length.
void load_module_lines(FILE* stream, ModuleDatabase& database);

// The definition of `name` (exact, case-sensitive); none for a null database.
std::optional<std::string> module_lookup(const ModuleDatabase* database, const std::string& name);
// The module names in file order; none at the end (and for a null database).
std::optional<std::string> module_first(ModuleDatabase* database);
std::optional<std::string> module_next(ModuleDatabase* database);

// What the expansion is for: only checkout writes the check-in and update
// program files and runs -o programs; only rtag runs -t programs.
enum ExpandKind {
  EXPAND_CHECKOUT = 0,  // checkout and export
  EXPAND_TAG = 1,       // rtag
  EXPAND_PATCH = 2,     // rdiff
};

// What an expansion asks of the command for one module.
struct ModuleCall {
  // [0] the module's directory relative to the root ("." for files at
  // the top), then the module's file names; a whole directory has size 1.
  // The operation may change elements 1 and later and the size (checkout
  // puts the one file of a module/file name there).
  std::vector<std::string> arguments{};
  // Where to put the module: the command's -d, passed down unchanged through
  // aliases; none for "&" references.
  std::optional<std::string> target_directory{};
  // The name the module is checked out under: the module name, or the
  // definition's -d value; none when the name is not in the database (a
  // plain repository path).
  std::optional<std::string> module_directory{};
  // For a name "module/rest" whose first component is a module of the
  // database: "rest" (a file or subdirectory of the module's directory).
  std::optional<std::string> file_part{};
  bool shorten = false;  // the command's shorten setting (off for "&" references)
  bool local = false;    // the command's -l, or on when the definition has -l
  std::string name{};    // the name as expanded (normalised)
  // The word the command passed ("Updating", "Tagging", "Untagging", "Patching").
  std::string message{};
  // The definition's -i and -u programs: a checkout records them in the
  // working directory it makes for the module.
  std::optional<std::string> checkin_program{};
  std::optional<std::string> update_program{};
  // A definition of references only ("&a &b"): `arguments` is empty, and the
  // references are expanded after the call, in the directory it leaves
  // current (a checkout gives them a working directory of their own there);
  // a nonzero result drops them.
  bool references_only = false;
};

// The command's per-module operation, called once for every module that an
// expansion reaches (once per member of an alias, once per "&" reference).
// Returns the command's error count for that module.
using ModuleOperation = std::function<int(ModuleCall& call)>;

// What a command asks of the expansion of one module name.
struct ModuleRequest {
  ExpandKind kind = EXPAND_CHECKOUT;
  // The word passed on in ModuleCall::message ("Updating", "Tagging" ...).
  std::string message{};
  // The command's -d: where to put the module, passed down through aliases.
  std::optional<std::string> target_directory{};
  bool shorten = false;       // the command's shorten setting
  bool local = false;         // the command's -l
  bool run_programs = false;  // run the definition's -o (rtag: -t) program
  // Given to that program after the module's place (rtag's tag name).
  std::optional<std::string> extra_argument{};
};

// Expands one module name and calls `operation` for it (or, for an alias, for
// each member in turn; then for each "&" reference). A name that is not in
// the database (or a null database) is taken as a repository directory or a
// repository file ("dir/file"). With `request.run_programs` on, a checkout
// runs the definition's -o program (rtag: its -t program) in the module's
// place with `request.extra_argument` after the place; the expansion itself
// writes nothing into working directories. The current directory is the
// same on return as on entry.
//
// Returns the sum of the operations' results plus 1 for each module that is
// unknown, defined wrongly or part of a cycle of aliases and references (each
// warned about), plus the results of the module programs. A problem, with
// the expansion given up, when the current directory can't be kept.
Expected<int> expand_module(const RunContext& run, ModuleDatabase* database,
                            const std::string& name, const ModuleRequest& request,
                            const ModuleOperation& operation);

// Where a module that a command works on directly in the repository (rtag,
// rdiff) lies: its repository directory, and the path its files are named by
// in messages and output (normalised; "." for the top). A "module/rest"
// name's rest narrows it to a subdirectory, or to one file, which then
// replaces the module's file list in `module_arguments`.
struct ModulePlace {
  std::string repository;
  std::string shown;
};
ModulePlace locate_module_place(const RunContext& run, std::vector<std::string>& module_arguments,
                                const std::optional<std::string>& module_file_part);

// Whether `program`, read from a working directory's HOB/Update.prg
// (`option` 'u') or HOB/Checkin.prg ('i'), is exactly the -u or -i program
// of some definition of the modules file whose directory is
// `repository_relative` (the working directory's repository directory,
// relative to the root) or a directory above it. A working directory may
// come from someone else: what its HOB names runs only when the repository's
// own modules file asks for it. False when there is no modules file; a
// problem when it can't be read.
Expected<bool> modules_define_program(const RunContext& run, char option, const std::string& program,
                                      const std::string& repository_relative);

// Writes the listing of the modules file on standard output, sorted by name
// (checkout -c), or, with `status` on, the non-alias modules sorted by their
// -s status word and name, without their options (checkout -s). A problem
// when the file cannot be opened.
Status list_modules(const RunContext& run, bool status);
