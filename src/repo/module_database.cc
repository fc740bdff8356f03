#include "repo/module_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/option_parser.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/run_context.h"
#include "repo/rcs_archive.h"
#include "workdir/admin_names.h"

namespace {

// Options of a definition, for expansion and listing alike.
constexpr const char* kModuleOptions = "ad:i:lo:s:t:u:";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool ends_with_backslash(const std::string& line) {
  return !line.empty() && line.back() == '\\';
}

void trim_trailing_blanks(std::string& text) {
  while (!text.empty() && is_blank(text.back())) text.pop_back();
}

std::string trim_blanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// A definition without its "#" comment and the white space before it.
std::string strip_comment(const std::string& definition) {
  std::string text = definition.substr(0, definition.find('#'));
  trim_trailing_blanks(text);
  return text;
}

// An argument vector over `words` for the option parser, which wants char**.
std::vector<char*> argument_vector(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// A definition's main part ("[options] dir files...") taken apart.
struct Definition {
  std::vector<std::string> words;
  bool alias = false;  // -a: the words are module names
  bool local = false;  // -l, or the command's -l
  std::optional<std::string> module_directory;
  std::optional<std::string> checkin_program, update_program, checkout_program, tag_program;
};

// One call of expand_module with the settings that stay the same through all
// its aliases and references.
class Expansion {
 public:
  Expansion(const RunContext& run, ModuleDatabase* database, const ModuleRequest& request,
            const ModuleOperation& operation)
      : run_(run), database_(database), request_(request), operation_(operation) {}

  Expected<int> expand(std::string name, const std::optional<std::string>& target,
                       bool shorten, bool local);

 private:
  // What a module name stands for.
  struct Found {
    std::string definition;
    // For a name that is not in the database: the directory and file words,
    // taken as they are (a repository path is never parsed as a definition,
    // so blanks, "#", "&" or a leading "-" in it mean nothing special).
    std::optional<std::vector<std::string>> path_words;
    std::optional<std::string> module_directory;
    std::optional<std::string> file_part;
    // The database entry whose definition is used; empty for plain paths.
    std::string key;
  };
  std::optional<Found> find(const std::string& name) const;
  Expected<int> expand_found(const std::string& name, Found& found,
                             const std::optional<std::string>& target, bool shorten, bool local);
  int expand_main_part(const std::string& name, const Found& found, Definition& parsed,
                       const std::optional<std::string>& target, bool shorten);
  // The "&" references of a definition ("a &b"), one by one.
  Expected<int> expand_references(const std::string& name, std::string_view list, bool local);
  int run_module_program(const Definition& parsed, const std::string& name,
                         const std::optional<std::string>& target);
  int run_module_program(const std::string& program, const std::string& place);

  const RunContext& run_;
  ModuleDatabase* database_;
  const ModuleRequest& request_;
  const ModuleOperation& operation_;
  // Definitions being expanded, outermost first: meeting one of them again
  // through an alias or a reference would recurse forever.
  std::vector<std::string> active_;
};

std::optional<Expansion::Found> Expansion::find(const std::string& name) const {
  Found found;
  if (auto value = module_lookup(database_, name)) {
    found.definition = strip_comment(*value);
    found.module_directory = name;
    found.key = name;
    return found;
  }
  if (is_directory(join_path(run_.root, name))) {
    found.path_words = std::vector<std::string>{name};
    return found;
  }
  auto sep = last_separator(name);
  bool has_directory = sep != std::string::npos && sep != 0;
  std::string directory = has_directory ? join_path(run_.root, name.substr(0, sep)) : run_.root;
  std::string file = sep == std::string::npos ? name : name.substr(sep + 1);
  if (path_exists(archive_main_path(directory, file)) ||
      path_exists(archive_attic_path(directory, file))) {
    found.path_words = std::vector<std::string>{has_directory ? name.substr(0, sep) : ".", file};
    return found;
  }
  // "module/rest": a file or subdirectory inside a module's directory.
  auto first = first_separator(name);
  if (first != std::string::npos && first != 0) {
    std::string head = name.substr(0, first);
    if (auto value = module_lookup(database_, head)) {
      found.definition = strip_comment(*value);
      found.module_directory = head;
      found.file_part = name.substr(first + 1);
      found.key = head;
      return found;
    }
  }
  return std::nullopt;
}

// A module's directory (word 0, relative to the root) and files (below it)
// as resolved repository paths. False, after a warning, when one leaves its
// place or names something hob keeps for itself: a module may come from a
// modules file anyone could write, and a checkout makes its paths into
// working directories.
bool resolve_module_words(const std::string& root, const std::string& name,
                          std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    std::optional<std::string> inside;
    // A directory is named from the root, even with a leading '/' (which is
    // kept: such a name is never "module/rest"), unless it is an absolute
    // path inside the root.
    bool from_root = false;
    if (i > 0) {
      inside = path_inside("", words[i]);
    } else {
      inside = path_inside(root, words[0]);
      from_root = !inside && is_absolute_path(words[0]);
      if (from_root) inside = path_inside(root, "." + words[0]);
    }
    if (!inside || (i > 0 && inside->empty())) {
      if (words[i] == name)
        report_problem(0, 0, "module %s lies outside the repository - ignored", name.c_str());
      else
        report_problem(0, 0, "module %s: %s lies outside %s - ignored", name.c_str(),
                       words[i].c_str(), i == 0 ? "the repository" : "the module's directory");
      return false;
    }
    if (auto reserved = reserved_component(*inside)) {
      report_problem(0, 0, "module %s: `%s': %s - ignored", name.c_str(), reserved->c_str(),
                     kReservedNameReason);
      return false;
    }
    words[i] = inside->empty() ? "." : from_root ? "/" + *inside : *inside;
  }
  return true;
}

Expected<int> Expansion::expand(std::string name, const std::optional<std::string>& target,
                                bool shorten, bool local) {
  // "./" means the top of the repository, as "." does; an empty name means nothing.
  bool given = !name.empty();
  normalize_path(name);
  if (name.empty() && given) name = ".";
  std::string path = name;
  if (given && !module_lookup(database_, name)) {
    // A repository path: resolved, and only ever inside the root.
    std::vector<std::string> words{name};
    if (!resolve_module_words(run_.root, name, words)) return 1;
    path = words[0];
  }
  auto found = given ? find(path) : std::nullopt;
  if (!found) {
    report_problem(0, 0, "cannot find module `%s' - ignored", name.c_str());
    return 1;
  }
  if (!found->key.empty()) {
    if (std::find(active_.begin(), active_.end(), found->key) != active_.end()) {
      report_problem(0, 0, "module `%s' is part of a cycle in the modules file - ignored",
                     name.c_str());
      return 1;
    }
    active_.push_back(found->key);
  }
  Expected<int> err = expand_found(name, *found, target, shorten, local);
  if (!found->key.empty()) active_.pop_back();
  return err;
}

// Takes the options and words of `main_part`, the definition of `name`
// before any "&" (`definition` is all of it, for the message), into `parsed`.
// False, after a warning, for an option no definition may have.
bool parse_definition(const std::string& name, const std::string& definition,
                      const std::string& main_part, Definition& parsed) {
  std::vector<std::string> argv_words = split_words("XXX " + main_part);
  std::vector<char*> argv = argument_vector(argv_words);
  OptionParser parser(static_cast<int>(argv_words.size()), argv.data(), kModuleOptions);
  for (int c; (c = parser.next()) != -1;) {
    switch (c) {
      case 'a': parsed.alias = true; break;
      case 'd': parsed.module_directory = parser.argument(); break;
      case 'i': parsed.checkin_program = parser.argument(); break;
      case 'l': parsed.local = true; break;
      case 'o': parsed.checkout_program = parser.argument(); break;
      case 's': break;  // only the -s listing shows the status
      case 't': parsed.tag_program = parser.argument(); break;
      case 'u': parsed.update_program = parser.argument(); break;
      default:
        report_problem(0, 0, "modules file has invalid option for key %s value %s",
                       name.c_str(), definition.c_str());
        return false;
    }
  }
  parsed.words.assign(argv_words.begin() + parser.index(), argv_words.end());
  return true;
}

Expected<int> Expansion::expand_references(const std::string& name, std::string_view list,
                                           bool local) {
  int err = 0;
  for (size_t begin = 0;;) {
    size_t end = list.find('&', begin);
    std::string reference =
        trim_blanks(list.substr(begin, end == std::string::npos ? end : end - begin));
    if (reference.empty()) {
      report_problem(0, 0, "Mal-formed %c option for module %s - ignored", '&', name.c_str());
    } else {
      Expected<int> expanded = expand(reference, std::nullopt, false, local);
      if (!expanded) return expanded;
      err += *expanded;
    }
    if (end == std::string::npos) return err;
    begin = end + 1;
  }
}

Expected<int> Expansion::expand_found(const std::string& name, Found& found,
                                      const std::optional<std::string>& target, bool shorten,
                                      bool local) {
  auto start = current_dir();
  if (!start) return unexpected(make_problem(errno, "cannot get current working directory"));

  // "dir files &ref1 &ref2", or "&ref1 &ref2" alone.
  const std::string& definition = found.definition;
  std::string main_part = definition;
  std::optional<std::string> references;
  auto ampersand = definition.find('&');
  bool references_only = !found.path_words && ampersand == 0;
  if (!found.path_words && ampersand != std::string::npos) {
    references = definition.substr(ampersand + 1);
    main_part.erase(ampersand);
    trim_trailing_blanks(main_part);
  }
  // A part of a module is wanted, not the modules it brings along.
  if (found.file_part) references.reset();

  int err = 0;
  Definition parsed{.local = local, .module_directory = found.module_directory};
  if (!references_only) {
    if (found.path_words)
      parsed.words = *found.path_words;
    else if (!parse_definition(name, definition, main_part, parsed))
      return 1;
    if (parsed.words.empty()) {
      report_problem(0, 0, "modules file missing directory for module %s", name.c_str());
      return 1;
    }
    if (parsed.alias) {
      for (const std::string& member : parsed.words) {
        Expected<int> expanded = expand(member, target, shorten, local);
        if (!expanded) return expanded;
        err += *expanded;
      }
      return err;
    }
    if (!resolve_module_words(run_.root, name, parsed.words)) return 1;
    err += expand_main_part(name, found, parsed, target, shorten);
  } else {
    ModuleCall call{.target_directory = target,
                    .module_directory = parsed.module_directory,
                    .name = name,
                    .message = request_.message,
                    .references_only = true};
    if (int failed = operation_(call)) {
      references.reset();
      err += failed;
    }
  }

  if (references && !parsed.local) {
    Expected<int> expanded = expand_references(name, *references, local);
    if (!expanded) return expanded;
    err += *expanded;
  }

  if (::chdir(start->c_str()) != 0)
    return unexpected(make_problem(0, "failed chdir to %s!", start->c_str()));

  if (err == 0 && request_.run_programs) err += run_module_program(parsed, name, target);
  return err;
}

// The operation for the module's directory and files (resolved in `parsed`).
int Expansion::expand_main_part(const std::string& name, const Found& found, Definition& parsed,
                                const std::optional<std::string>& target, bool shorten) {
  ModuleCall call{.arguments = std::move(parsed.words),
                  .target_directory = target,
                  .module_directory = parsed.module_directory,
                  .file_part = found.file_part,
                  .shorten = shorten,
                  .local = parsed.local,
                  .name = name,
                  .message = request_.message,
                  .checkin_program = parsed.checkin_program,
                  .update_program = parsed.update_program};
  return operation_(call);
}

// The definition's -o program for a checkout, its -t program for rtag, run
// in the module's place.
int Expansion::run_module_program(const Definition& parsed, const std::string& name,
                                  const std::optional<std::string>& target) {
  std::optional<std::string> program;
  if (request_.kind == EXPAND_TAG) program = parsed.tag_program;
  if (request_.kind == EXPAND_CHECKOUT) program = parsed.checkout_program;
  if (!program) return 0;
  std::string place = target ? *target : parsed.module_directory ? *parsed.module_directory : name;
  return run_module_program(*program, place);
}

int Expansion::run_module_program(const std::string& program, const std::string& place) {
  // A program that the module itself provides is found in the module's place.
  std::string in_place = join_path(place, program);
  bool from_place = !program.empty() && program[0] != '/' && program[0] != '.' &&
                    path_exists(in_place);
  Command command;
  if (from_place)
    command.arg(in_place);
  else
    command.words_from(program);
  command.arg(place);
  if (request_.extra_argument) command.arg(*request_.extra_argument);
  if (!run_.quiet) announce_execution(run_, command);
  std::fflush(stdout);
  int status = command.run(run_);
  if (status < 0) {
    // Never let a program that did not start lower the error count.
    report_problem(0, errno, "cannot exec %s", from_place ? in_place.c_str() : program.c_str());
    return 1;
  }
  return status;
}

// One line of the listing.
struct ListedModule {
  std::string name;
  std::string definition;
  std::string status;
  std::string comment;
};

// Leading white space dropped, every run of it turned into one blank.
std::string squeeze_blanks(const std::string& text) {
  std::string squeezed;
  bool pending = false;
  for (char c : text) {
    if (is_blank(c)) {
      pending = true;
      continue;
    }
    if (pending && !squeezed.empty()) squeezed += ' ';
    pending = false;
    squeezed += c;
  }
  if (pending && !squeezed.empty()) squeezed += ' ';
  return squeezed;
}

ListedModule listed_module(const std::string& name, const std::string& value) {
  ListedModule record{name, squeeze_blanks(value), "NONE", ""};
  auto hash = record.definition.find('#');
  if (hash != std::string::npos) {
    record.comment = record.definition.substr(hash + 1);
    if (!record.comment.empty() && record.comment[0] == ' ') record.comment.erase(0, 1);
    if (hash > 0 && record.definition[hash - 1] == ' ') record.definition.erase(hash - 1);
  }
  auto flag = record.definition.find("-s ");
  if (flag != std::string::npos) {
    size_t begin = flag + 3;
    size_t end = record.definition.find(' ', begin);
    record.status = record.definition.substr(begin, end == std::string::npos ? end : end - begin);
  }
  return record;
}

void print_listed_module(const ListedModule& record, bool status) {
  const int indent = status ? 24 : 12;
  const int room = 80 - indent - 2;
  int column = 0;
  auto new_line = [&] {
    std::printf("\n%*s", indent, "");
    column = 0;
  };

  std::printf("%-12s", record.name.c_str());
  if (status) std::printf(" %-11s", record.status.c_str());

  std::vector<std::string> words = split_words(record.name + " " + record.definition);
  std::vector<char*> argv = argument_vector(words);
  OptionParser parser(static_cast<int>(words.size()), argv.data(), kModuleOptions);
  for (int c; (c = parser.next()) != -1;) {
    if (status || c == '?') continue;  // the parser has named a bad option
    if (!parser.argument()) {
      std::printf(" -%c", c);
      column += 3;
      continue;
    }
    int width = static_cast<int>(std::strlen(parser.argument())) + 4;
    if (column + width > room) new_line();
    std::printf(" -%c %s", c, parser.argument());
    column += width;
  }
  for (size_t i = static_cast<size_t>(parser.index()); i < words.size(); ++i) {
    int length = static_cast<int>(words[i].size());
    if (column + length > room) new_line();
    std::printf(" %s", words[i].c_str());
    column += length + 1;
  }
  std::printf("\n");

  std::string comment = record.comment;
  while (!comment.empty()) {
    std::printf("%*s # ", indent, "");
    if (static_cast<int>(comment.size()) >= room - 2) {
      auto blank = comment.rfind(' ', static_cast<size_t>(room - 2));
      if (blank != std::string::npos) {
        std::printf("%s\n", comment.substr(0, blank).c_str());
        comment.erase(0, blank + 1);
        continue;
      }
    }
    std::printf("%s\n", comment.c_str());
    break;
  }
}

}  // namespace

Expected<std::unique_ptr<ModuleDatabase>> open_modules(const RunContext& run) {
  if (run.root.empty()) {
    Problem problem = make_problem(0, "or specify the '-d' option to %s", run.program_name().c_str());
    problem.listing =
        format_text("%s: must set the HOBROOT environment variable\n", run.program_name().c_str());
    return unexpected(std::move(problem));
  }
  std::string path = join_path(run.root, kModulesFile);
  FILE* stream = fopen_regular(path, "r", Links::kFollow);
  if (!stream) {
    if (errno != ENOENT) return unexpected(make_problem(errno, "cannot read %s", path.c_str()));
    return std::unique_ptr<ModuleDatabase>();
  }
  auto database = std::make_unique<ModuleDatabase>();
  load_module_lines(stream, *database);
  std::fclose(stream);
  return database;
}

void close_modules(std::unique_ptr<ModuleDatabase>& database) { database.reset(); }

void load_module_lines(FILE* stream, ModuleDatabase& database) {
  std::string physical;
  while (read_line(stream, physical)) {
    std::string line;
    bool continued = ends_with_backslash(physical);
    if (continued) physical.pop_back();
    line = physical;
    while (continued && read_line(stream, physical)) {
      continued = ends_with_backslash(physical);
      if (continued) physical.pop_back();
      line += physical;
    }

    size_t begin = 0;
    while (begin < line.size() && is_blank(line[begin])) ++begin;
    if (begin == line.size() || line[begin] == '#') continue;
    if (begin > 0) {
      // An indented line has no module name: nobody could ever ask for it.
      report_problem(0, 0, "warning: NULL key for value `%s'", line.c_str() + begin);
      continue;
    }
    size_t key_end = 0;
    while (key_end < line.size() && !is_blank(line[key_end])) ++key_end;
    std::string key = line.substr(0, key_end);
    size_t value_begin = key_end;
    while (value_begin < line.size() && is_blank(line[value_begin])) ++value_begin;
    if (value_begin == line.size()) {
      report_problem(0, 0, "warning: NULL value for key `%s'", key.c_str());
      continue;
    }
    if (database.definitions.insert(key, line.substr(value_begin)) != 0)
      report_problem(0, 0, "duplicate key found for `%s'", key.c_str());
  }
}

std::optional<std::string> module_lookup(const ModuleDatabase* database,
                                         const std::string& name) {
  if (!database) return std::nullopt;
  const auto* node = database->definitions.lookup(name);
  if (!node) return std::nullopt;
  return node->data;
}

std::optional<std::string> module_first(ModuleDatabase* database) {
  if (!database) return std::nullopt;
  database->cursor = database->definitions.begin();
  if (*database->cursor == database->definitions.end()) return std::nullopt;
  return *(*database->cursor)->key;
}

std::optional<std::string> module_next(ModuleDatabase* database) {
  if (!database || !database->cursor) return std::nullopt;
  auto& cursor = *database->cursor;
  if (cursor == database->definitions.end() || ++cursor == database->definitions.end())
    return std::nullopt;
  return *cursor->key;
}

Expected<int> expand_module(const RunContext& run, ModuleDatabase* database,
                            const std::string& name, const ModuleRequest& request,
                            const ModuleOperation& operation) {
  Expansion expansion(run, database, request, operation);
  return expansion.expand(name, request.target_directory, request.shorten, request.local);
}

Status list_modules(const RunContext& run, bool status) {
  Expected<std::unique_ptr<ModuleDatabase>> opened = open_modules(run);
  if (!opened) return unexpected(std::move(opened.error()));
  std::unique_ptr<ModuleDatabase>& database = *opened;
  if (!database) {
    // A repository without a modules file has no modules to list.
    struct stat st {};
    if (::lstat(join_path(run.root, kModulesFile).c_str(), &st) != 0 && errno == ENOENT)
      return {};
    return unexpected(Problem{"failed to open the modules file"});
  }

  std::vector<ListedModule> records;
  for (const auto& node : database->definitions) {
    ListedModule record = listed_module(*node.key, node.data);
    if (status && record.definition.starts_with("-a")) continue;
    records.push_back(std::move(record));
  }
  std::stable_sort(records.begin(), records.end(),
                   [status](const ListedModule& a, const ListedModule& b) {
                     if (status && a.status != b.status) return a.status < b.status;
                     return a.name < b.name;
                   });
  for (const ListedModule& record : records) print_listed_module(record, status);
  std::fflush(stdout);
  return {};
}

namespace {

// The -i or -u program (`option`) of a definition and the directory it
// names, read the way the expansion reads them (aliases and references name
// no directory of their own, so they have none). Options are taken apart
// here rather than by the option parser, which would complain on standard
// error about every definition it does not like.
struct DefinedProgram {
  std::optional<std::string> program;
  std::optional<std::string> directory;
};

DefinedProgram defined_program(const std::string& value, char option) {
  DefinedProgram found;
  std::string main_part = strip_comment(value);
  auto ampersand = main_part.find('&');
  if (ampersand != std::string::npos) main_part.erase(ampersand);
  std::vector<std::string> words = split_words(main_part);
  size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 2 || word[0] != '-') break;
    if (word == "--") {
      ++i;
      break;
    }
    for (size_t at = 1; at < word.size(); ++at) {
      char letter = word[at];
      if (letter == 'a') return {};  // an alias
      if (letter == 'l') continue;
      if (std::strchr("dioust", letter) == nullptr) return {};  // not a definition that expands
      std::string argument;
      if (at + 1 < word.size()) {
        argument = word.substr(at + 1);
      } else if (i + 1 < words.size()) {
        argument = words[++i];
      } else {
        return {};
      }
      if (letter == option) found.program = argument;
      break;
    }
  }
  if (i < words.size()) {
    found.directory = words[i];
    normalize_path(*found.directory);
    if (found.directory->empty()) found.directory = ".";
  }
  return found;
}

}  // namespace

Expected<bool> modules_define_program(const RunContext& run, char option, const std::string& program,
                                      const std::string& repository_relative) {
  Expected<std::unique_ptr<ModuleDatabase>> opened = open_modules(run);
  if (!opened) return unexpected(std::move(opened.error()));
  const std::unique_ptr<ModuleDatabase>& database = *opened;
  if (!database) return false;
  std::string place = repository_relative;
  normalize_path(place);
  if (place.empty()) place = ".";
  for (const auto& node : database->definitions) {
    DefinedProgram found = defined_program(node.data, option);
    if (!found.program || *found.program != program || !found.directory) continue;
    const std::string& directory = *found.directory;
    if (directory == "." || directory == place || place.starts_with(directory + "/")) return true;
  }
  return false;
}

ModulePlace locate_module_place(const RunContext& run, std::vector<std::string>& module_arguments,
                                const std::optional<std::string>& module_file_part) {
  ModulePlace place{join_path(run.root, module_arguments[0]), module_arguments[0]};
  if (module_file_part) {
    std::string file = *module_file_part;
    auto sep = last_separator(file);
    if (sep != std::string::npos) {
      place.repository = join_path(place.repository, file.substr(0, sep));
      place.shown = join_path(place.shown, file.substr(0, sep));
      file.erase(0, sep + 1);
    }
    std::string inside = join_path(place.repository, file);
    if (is_directory(inside)) {
      place.repository = inside;
      place.shown = join_path(place.shown, file);
    } else {
      module_arguments.resize(1);
      module_arguments.push_back(file);
    }
  }
  normalize_path(place.shown);
  return place;
}
