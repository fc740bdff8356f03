/*
 * Formats every diagnostic and writes it through the newest live Output, one link of a
 * process-wide chain joined through outer_. Each Output pushes itself on construction and unlinks
 * itself on destruction. HeldReports form a stack per Output through innermost_holder_. A nonfatal
 * report is appended to the innermost holder instead of being written. A fatal report writes all
 * held text oldest first, then its own line, then runs the exit clean-ups and exits.
 */
#include "base/report.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "base/file_util.h"

namespace {

// A function-local static, so the list is built on first use whichever initializer registers a
// clean-up first.
std::vector<void (*)()>& cleanups() {
  static std::vector<void (*)()> list;
  return list;
}

// Process-wide on purpose: the newest live Output, which a fatal report and
// the exit clean-ups reach from any depth (see Output).
Output* newest_output = nullptr;

// Picks the prefix: with program "hob" and command "update" it is "hob update: ", "hob [update
// aborted]: " for a nonzero status, and "hob: " when only the program is asked for or no command
// is set. With a nonzero error_number, ": " and that error's text follow the message.
std::string report_text(bool program_prefix_only, int status, int error_number,
                        const char* format, va_list args) {
  const Output& output = current_output();
  const std::string& program = output.program_name;
  const std::string& command = output.command_name;
  std::string text;
  if (program_prefix_only || command.empty())
    text = program + ": ";
  else if (status != 0)
    text = program + " [" + command + " aborted]: ";
  else
    text = program + " " + command + ": ";
  text += vformat_text(format, args);
  if (error_number != 0) text += std::string(": ") + file_error_text(error_number);
  text += '\n';
  return text;
}

// Flushed at once so each message is out before anything written later on another stream, or
// before an exit.
void write_text(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

Output::Output() : outer_(newest_output) { newest_output = this; }

Output::Output(Unlisted) : outer_(nullptr) {}

// Walks by pointer-to-link, so an Output that is not the newest is still unlinked; an unlisted one
// is never found and the chain stays as it is.
Output::~Output() {
  for (Output** link = &newest_output; *link; link = &(*link)->outer_) {
    if (*link == this) {
      *link = outer_;
      break;
    }
  }
}

Output& current_output() {
  if (newest_output) return *newest_output;
  // Messages before any run context (or in a test without one) go out unnamed.
  static Output unnamed(Output::kUnlisted);
  return unnamed;
}

void note_reported_error() { current_output().error_noted = true; }
bool reported_error_noted() { return current_output().error_noted; }

void add_exit_cleanup(void (*cleanup)()) {
  auto& list = cleanups();
  // Duplicates are found by comparing the function pointer.
  if (std::find(list.begin(), list.end(), cleanup) == list.end()) list.push_back(cleanup);
}

void run_exit_cleanups() {
  auto& list = cleanups();
  // Reverse order: the clean-up registered last runs first.
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
}

void exit_program(int status) {
  run_exit_cleanups();
  std::fflush(stdout);
  std::exit(status);
}

void report_problem(int status, int error_number, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = report_text(false, status, error_number, format, args);
  va_end(args);
  // A holder catches only nonfatal text; a fatal message goes past it below.
  HeldReports* innermost_holder = current_output().innermost_holder_;
  if (innermost_holder && status == 0) {
    innermost_holder->text_ += text;
    return;
  }
  // Flushing standard output first keeps earlier output ahead of the message where both reach the
  // same terminal.
  std::fflush(stdout);
  if (status != 0) {
    // Held messages come before the one that ends the program, oldest first.
    std::string held;
    // Each outer holder's text goes in front, so the oldest comes first: outer "one" and inner
    // "two" give "one" then "two". take() empties each holder.
    for (HeldReports* holder = innermost_holder; holder; holder = holder->outer_)
      held.insert(0, holder->take());
    write_text(stderr, held);
  }
  write_text(stderr, text);
  if (status != 0) exit_program(status);
}

void report_problem_to(FILE* stream, int status, int error_number,
                       const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = report_text(true, status, error_number, format, args);
  va_end(args);
  write_text(stream, text);
  if (status != 0) exit_program(status);
}

// Joins the stack of the Output current at construction and keeps it by reference, so the holder
// must end before that Output does.
HeldReports::HeldReports() : output_(current_output()), outer_(output_.innermost_holder_) {
  output_.innermost_holder_ = this;
}

// Restores outer_ unconditionally, so holders must end in reverse order of creation, as scoped
// objects do. Text still held moves to the outer holder, or is written when this was the
// outermost.
HeldReports::~HeldReports() {
  output_.innermost_holder_ = outer_;
  if (outer_)
    outer_->text_ += take();
  else
    write_held_reports(take());
}

std::string HeldReports::take() { return std::exchange(text_, {}); }

void write_held_reports(const std::string& text) {
  // Nothing to write means no flush of standard output either.
  if (text.empty()) return;
  std::fflush(stdout);
  write_text(stderr, text);
}

Problem make_problem(int error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Problem problem{vformat_text(format, args), error};
  va_end(args);
  return problem;
}

namespace {

void report_preamble(const Problem& problem) {
  // Notes go through report_problem, so a live holder keeps them; the listing bypasses any holder.
  for (const std::string& note : problem.notes) report_problem(0, 0, "%s", note.c_str());
  // Written as it comes, as the lines before a fatal message always were.
  if (!problem.listing.empty()) write_text(stderr, problem.listing);
}

}  // namespace

void report_warning(const Problem& problem) {
  report_preamble(problem);
  report_problem(0, problem.error, "%s", problem.message.c_str());
}

void report_fatal(const Problem& problem) {
  report_preamble(problem);
  report_problem(1, problem.error, "%s", problem.message.c_str());
  std::abort();  // not reached: the report above is fatal
}
