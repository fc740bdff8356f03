#include "steps/log_message.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/run_context.h"
#include "base/temp_files.h"
#include "repo/info_files.h"
#include "repo/rcs_archive.h"
#include "workdir/admin_dir.h"

namespace {

const std::string kDashes(70, '-');

// Appends the template file `name` to `text` unless it was the last one
// inserted (`last_template`, which it becomes). Lines keep their text; each
// ends with a newline, so that our own lines after the template start a line
// of their own.
int insert_template(std::string& text, const std::string& name, std::string& last_template) {
  if (name == last_template) return 0;
  last_template = name;
  FILE* stream = fopen_regular(name, "r", Links::kFollow);
  if (!stream) {
    report_problem(0, 0, "Couldn't open rcsinfo template file %s", name.c_str());
    return 0;
  }
  std::string line;
  while (read_line(stream, line)) text += line + "\n";
  std::fclose(stream);
  return 0;
}

std::string message_file_text(const RunContext& context,
                              const std::optional<std::string>& directory,
                              const std::string& starting_text, const std::string& repository,
                              const ChangeList& changes, std::string& last_template) {
  std::string text = starting_text;
  if (text.empty() || text.back() != '\n') text += '\n';
  scan_info_file(
      context, kRcsInfoFile, repository,
      [&](const std::string&, const std::string& name) {
        return insert_template(text, name, last_template);
      },
      true);

  const std::string prefix(kLogPrefix);
  text += prefix + kDashes + "\n";
  text += prefix + "Enter Log.  Lines beginning with `" + prefix +
          "' are removed automatically\n" + prefix + "\n";
  if (directory) text += prefix + "Committing in " + *directory + "\n" + prefix + "\n";

  char* buffer = nullptr;
  size_t size = 0;
  FILE* summary = ::open_memstream(&buffer, &size);
  if (!summary) report_problem(1, errno, "malloc failed");
  write_change_summary(summary, prefix, changes);
  std::fclose(summary);
  text.append(buffer, size);
  std::free(buffer);

  text += prefix + kDashes + "\n";
  return text;
}

std::optional<timespec> modification_time(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status.st_mtim;
}

bool same_time(const std::optional<timespec>& a, const std::optional<timespec>& b) {
  return a && b && a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

// The message file without our "HOB: " lines, kept below kMaxLogMessage.
std::string read_message_file(const std::string& path) {
  FILE* stream = open_or_die(path, "r");
  std::string message;
  std::string line;
  bool complete = true;
  while (read_line(stream, line, &complete)) {
    if (std::string_view(line).starts_with(kLogPrefix)) continue;
    // ci takes the message as a C string: the rest would be lost silently.
    if (line.find('\0') != std::string::npos) {
      std::fclose(stream);
      report_problem(1, 0, "the log message holds a NUL byte");
    }
    if (complete) line += '\n';
    if (message.size() + line.size() >= kMaxLogMessage) {
      report_problem(0, 0, "warning: log message truncated!");
      break;
    }
    message += line;
  }
  std::fclose(stream);
  return message;
}

enum class Answer { KEEP, EDIT, KEEP_FOR_THE_REST };

// Asks what to do with an empty or unchanged message; ends the program on
// "a", and on end of input too: nobody is there to agree to an empty message
// (a script, a closed standard input).
Answer ask_about_message() {
  for (;;) {
    std::fputs("\nLog message unchanged or not specified\n", stdout);
    std::fputs("a)bort, c)continue, e)dit, !)reuse this message unchanged for remaining dirs\n",
               stdout);
    std::fputs("Action: (continue) ", stdout);
    std::fflush(stdout);
    std::string line;
    if (!read_line(stdin, line)) {
      std::fputs("\n", stdout);
      report_problem(1, 0, "aborted by user");
    }
    if (line.empty()) return Answer::KEEP;
    switch (line[0]) {
      case 'c':
      case 'C':
        return Answer::KEEP;
      case 'a':
      case 'A':
        report_problem(1, 0, "aborted by user");
        return Answer::KEEP;
      case 'e':
      case 'E':
        return Answer::EDIT;
      case '!':
        return Answer::KEEP_FOR_THE_REST;
      default:
        std::fputs("Unknown input\n", stdout);
    }
  }
}

// The text each loginfo "%s" stands for: the directory relative to the
// repository root and the changed names, notes first, then added, modified
// and removed names.
std::string filter_argument(const RunContext& context, const std::string& repository,
                            const ChangeList& changes) {
  std::string text = repository_relative_name(context, repository);
  for (ChangeKind kind :
       {ChangeKind::DIRECTORY_NOTE, ChangeKind::ADDED, ChangeKind::MODIFIED, ChangeKind::REMOVED})
    for (const FileChange& change : changes)
      if (change.kind == kind) text += " " + change.name;
  return text;
}

int run_one_filter(const RunContext& context, const std::string& repository,
                   const std::string& filter, const std::string& argument,
                   const std::string& message, const std::optional<std::string>& revision,
                   FILE* status_file, const ChangeList& changes) {
  std::string command = substitute_filter_command(filter, argument);
  FILE* pipe = Popen(context, command, "w");
  if (!pipe) {
    if (context.noexec) return 0;
    report_problem(0, 0, "cannot write entry to log filter: %s", command.c_str());
    return 1;
  }
  std::string host = host_name().value_or("(unknown)");
  std::string where = current_dir().value_or("(unknown)");
  std::fprintf(pipe, "Update of %s\n", repository.c_str());
  std::fprintf(pipe, "In directory %s:%s\n\n", host.c_str(), where.c_str());
  if (revision && !revision->empty()) std::fprintf(pipe, "Revision/Branch: %s\n\n", revision->c_str());
  write_change_summary(pipe, "", changes);
  std::fputs("Log Message:\n", pipe);
  std::fwrite(message.data(), 1, message.size(), pipe);
  std::fputc('\n', pipe);
  if (status_file) {
    std::fputs("Status:\n", pipe);
    std::rewind(status_file);
    int c;
    while ((c = std::getc(status_file)) != EOF) std::fputc(c, pipe);
  }
  // The shell runs whatever the line says; 126 and 127 are its own word
  // that the program could not be found or started.
  int status = pipe_close(pipe);
  if (status == 126 || status == 127 || status < 0) {
    report_problem(0, 0, "cannot write entry to log filter: %s", command.c_str());
    return 1;
  }
  return 0;
}

// -e, HOBEDITOR, VISUAL or EDITOR as the driver found them; otherwise the
// first of the usual editors this machine has.
std::string chosen_editor(const RunContext& context) {
  if (!context.editor.empty()) return context.editor;
  for (const char* candidate : {"editor", "vi", "nano", "emacs"})
    if (!find_program(candidate).empty()) return candidate;
  return "vi";
}

}  // namespace

void write_change_summary(FILE* stream, std::string_view prefix, const ChangeList& changes) {
  const struct {
    ChangeKind kind;
    const char* heading;
  } blocks[] = {
      {ChangeKind::MODIFIED, "Modified Files:\n"},
      {ChangeKind::ADDED, "Added Files:\n"},
      {ChangeKind::REMOVED, "Removed Files:\n"},
  };
  const std::string lead(prefix);
  for (const auto& block : blocks) {
    bool any = false;
    for (const FileChange& change : changes) any = any || change.kind == block.kind;
    if (!any) continue;
    std::fprintf(stream, "%s%s%s\t", lead.c_str(), block.heading, lead.c_str());
    size_t column = 8;
    for (const FileChange& change : changes) {
      if (change.kind != block.kind) continue;
      if (change.name.size() + column > 70) {
        std::fprintf(stream, "\n%s\t", lead.c_str());
        column = 8;
      }
      std::fprintf(stream, "%s ", change.name.c_str());
      column += change.name.size() + 1;
    }
    std::fputc('\n', stream);
  }
}

void LogMessageEditor::edit(const RunContext& context, const std::optional<std::string>& directory,
                            std::string& message, const std::string& repository,
                            const ChangeList& changes) {
  if (context.noexec || keep_for_the_rest_) return;

  const std::string starting_text = message;
  const std::string path = make_temp_file("hob");
  for (;;) {
    const std::string text =
        message_file_text(context, directory, starting_text, repository, changes, last_template_);
    FILE* stream = std::fopen(path.c_str(), "w+");
    if (!stream) report_problem(1, errno, "cannot create temporary file %s", path.c_str());
    std::fwrite(text.data(), 1, text.size(), stream);
    if (std::fclose(stream) != 0)
      report_problem(1, errno, "cannot create temporary file %s", path.c_str());
    const std::optional<timespec> written = modification_time(path);

    std::optional<std::string> edit_program;
    scan_info_file(
        context, kEditInfoFile, repository,
        [&edit_program](const std::string&, const std::string& program) {
          edit_program = program;
          return 0;
        },
        false);

    const std::string command_line = edit_program ? *edit_program : chosen_editor(context);
    Command editor;
    editor.words_from(command_line).arg(path);
    int status = editor.run(context);
    if (status != 0) {
      int error_number = status == -1 ? errno : 0;
      if (edit_program) {
        report_problem(1, error_number, "Logfile verification failed");
      } else if (status == -1) {
        std::vector<std::string> words = split_words(command_line);
        report_problem(0, error_number, "cannot start editor %s",
                       words.empty() ? command_line.c_str() : words[0].c_str());
        report_problem(1, 0,
                       "name an editor with -e or in HOBEDITOR, VISUAL or EDITOR, "
                       "or give the message with -m");
      } else {
        report_problem(0, 0, "warning: editor session failed");
      }
    }

    message = read_message_file(path);
    // Editors and editinfo programs may rewrite the file within one tick of
    // the file-system clock, so an equal time alone does not prove that the
    // file was left alone: its text must be the one written too.
    bool unchanged = same_time(written, modification_time(path)) && read_file(path) == text;
    bool empty = message.empty() || message == "\n";
    if (unchanged || empty) {
      Answer answer = ask_about_message();
      if (answer == Answer::EDIT) continue;
      if (answer == Answer::KEEP_FOR_THE_REST) keep_for_the_rest_ = true;
    }
    break;
  }
  remove_temp_file(path);
}

std::string substitute_filter_command(std::string_view command, std::string_view argument) {
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += "'";

  // The shell's quoting is followed, so that a "%s" an administrator wrote
  // inside quotes still gives one word that the shell never reads as
  // syntax: inside '...' or "..." the quotes are closed around the value
  // (or, for a quoted "%s" alone, '%s' and "%s", dropped).
  enum class Quote { NONE, SINGLE, DOUBLE } state = Quote::NONE;
  size_t opened_at = 0;  // where in `result` the open quote stands
  std::string result;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (c == '%' && i + 1 < command.size() && command[i + 1] == '%') {
      result += '%';
      ++i;
      continue;
    }
    if (c == '%' && i + 1 < command.size() && command[i + 1] == 's') {
      ++i;
      if (state == Quote::NONE) {
        result += quoted;
        continue;
      }
      char mark = state == Quote::SINGLE ? '\'' : '"';
      bool alone = opened_at + 1 == result.size() && i + 1 < command.size() &&
                   command[i + 1] == mark;
      if (alone) {
        result.pop_back();
        result += quoted;
        ++i;  // the closing quote
        state = Quote::NONE;
      } else {
        result += mark;
        result += quoted;
        result += mark;
      }
      continue;
    }
    switch (state) {
      case Quote::NONE:
        if (c == '\\' && i + 1 < command.size()) {
          result += c;
          result += command[++i];
          continue;
        }
        if (c == '\'' || c == '"') {
          state = c == '\'' ? Quote::SINGLE : Quote::DOUBLE;
          opened_at = result.size();
        }
        break;
      case Quote::SINGLE:
        if (c == '\'') state = Quote::NONE;
        break;
      case Quote::DOUBLE:
        if (c == '\\' && i + 1 < command.size()) {
          result += c;
          result += command[++i];
          continue;
        }
        if (c == '"') state = Quote::NONE;
        break;
    }
    result += c;
  }
  return result;
}

int run_log_filters(const RunContext& context, const std::string& repository,
                    const std::string& message, const std::optional<std::string>& revision,
                    FILE* status_file, const ChangeList& changes) {
  const std::string argument = filter_argument(context, repository, changes);
  return scan_info_file(
      context, kLogInfoFile, repository,
      [&](const std::string&, const std::string& filter) {
        return run_one_filter(context, repository, filter, argument, message, revision, status_file,
                              changes);
      },
      true);
}
