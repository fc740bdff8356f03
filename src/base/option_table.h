// A command's options, declared once. Each row names a letter, the usage line
// shown for it and what it sets in the command's settings; the parser's
// letter string, the usage text, the lists the shell completion offers and
// the check of the manual page all read the same rows. Rows may also be
// plain lines of usage text, so a usage text keeps its exact wording.
#pragma once

#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/option_parser.h"

// Who hears of an option besides the parser.
enum class OptionListing {
  kListed,    // the command's own: offered by the completion, with an entry
              // of its own in the command's section of the manual page
  kPassedOn,  // handed on to an RCS program as given: offered by the
              // completion, explained by that program's manual
  kHidden,    // accepted, but neither offered nor documented
};

struct OptionInfo {
  char letter;
  bool takes_argument;
  OptionListing listing;
};

// What every table says, whatever it sets: for the driver, the completion
// and the tests.
class OptionList {
 public:
  std::span<const OptionInfo> options() const { return options_; }
  const OptionInfo* find(char letter) const;
  // The options the shell completion offers, one word each, with a ':'
  // after those that take a value: "-l -R -r: -D:".
  std::string offered_words() const;
  // The letters as the option parser takes them: "lRr:D:".
  const char* parser_letters() const { return letters_.c_str(); }
  // The usage text, line by line; the first line is a format taking the
  // program's and the command's names.
  std::span<const char* const> usage_lines() const { return usage_; }
  // Shows the usage text and ends the program (see show_usage).
  [[noreturn]] void usage() const;

 protected:
  OptionList() = default;
  void add_text(const char* line);
  void add_option(char letter, bool takes_argument, OptionListing listing);
  std::size_t index_of(char letter) const;

 private:
  std::vector<OptionInfo> options_;
  std::vector<const char*> usage_;
  std::string letters_;
};

// A row whose option asks for the usage text (history's -?).
struct ShowsUsage {};
inline constexpr ShowsUsage kShowsUsage{};

// An option the command hands on whole, as the user wrote it, without this
// table parsing it (log's rlog options): the row names it for the completion
// and says whether a value follows it.
struct HandedOn {
  bool takes_argument;
};
inline constexpr HandedOn kHandedOn{false};
inline constexpr HandedOn kHandedOnWithValue{true};

// What an option sets: a flag, a text member, or a function of the settings
// (and of the argument, for an option that takes one). The function form is
// told the letter when it needs it, for options handed on as they came.
template <class Settings>
class OptionSetter {
 public:
  using Flag = void (*)(Settings&);
  using Value = void (*)(Settings&, const char* argument);
  using LetterFlag = void (*)(Settings&, char letter);
  using LetterValue = void (*)(Settings&, char letter, const char* argument);

  OptionSetter(ShowsUsage) : shows_usage_(true) {}
  OptionSetter(HandedOn handed_on) : takes_argument_(handed_on.takes_argument) {}
  // The flag becomes `value`: -l sets local, -R clears it.
  OptionSetter(bool Settings::*member, bool value = true)
      : set_([member, value](Settings& settings, char, const char*) {
          settings.*member = value;
        }) {}
  OptionSetter(std::string Settings::*member)
      : takes_argument_(true),
        set_([member](Settings& settings, char, const char* argument) {
          settings.*member = argument;
        }) {}
  OptionSetter(std::optional<std::string> Settings::*member)
      : takes_argument_(true),
        set_([member](Settings& settings, char, const char* argument) {
          settings.*member = argument;
        }) {}
  template <class F>
    requires std::convertible_to<F, Flag>
  OptionSetter(F set)
      : set_([f = static_cast<Flag>(set)](Settings& settings, char, const char*) {
          f(settings);
        }) {}
  template <class F>
    requires std::convertible_to<F, Value>
  OptionSetter(F set)
      : takes_argument_(true),
        set_([f = static_cast<Value>(set)](Settings& settings, char, const char* argument) {
          f(settings, argument);
        }) {}
  template <class F>
    requires std::convertible_to<F, LetterFlag>
  OptionSetter(F set)
      : set_([f = static_cast<LetterFlag>(set)](Settings& settings, char letter, const char*) {
          f(settings, letter);
        }) {}
  template <class F>
    requires std::convertible_to<F, LetterValue>
  OptionSetter(F set) : takes_argument_(true), set_(static_cast<LetterValue>(set)) {}

  bool takes_argument() const { return takes_argument_; }
  bool shows_usage() const { return shows_usage_; }
  // `argument` is null for an option that takes none.
  void set(Settings& settings, char letter, const char* argument) const {
    if (set_) set_(settings, letter, argument);
  }

 private:
  bool shows_usage_ = false;
  bool takes_argument_ = false;
  std::function<void(Settings&, char, const char*)> set_;  // none: handed on, or the usage
};

// Several letters that behave alike (options handed on to an RCS program).
struct OptionLetters {
  const char* letters;
};

template <class Settings>
struct OptionRow {
  // A line of the usage text that belongs to no one option.
  OptionRow(const char* text) : usage(text) {}
  // An option; `usage` is its line as the usage text shows it, or null.
  OptionRow(char letter, const char* usage, OptionSetter<Settings> set,
            OptionListing listing = OptionListing::kListed)
      : letters(1, letter), usage(usage), set(set), listing(listing) {}
  OptionRow(OptionLetters letters, const char* usage, OptionSetter<Settings> set,
            OptionListing listing = OptionListing::kListed)
      : letters(letters.letters), usage(usage), set(set), listing(listing) {}

  std::string letters;  // none: a line of text
  const char* usage = nullptr;
  std::optional<OptionSetter<Settings>> set;
  OptionListing listing = OptionListing::kListed;
};

template <class Settings>
class OptionTable : public OptionList {
 public:
  OptionTable(std::initializer_list<OptionRow<Settings>> rows) {
    for (const OptionRow<Settings>& row : rows) {
      if (row.usage) add_text(row.usage);
      for (char letter : row.letters) {
        add_option(letter, row.set->takes_argument(), row.listing);
        setters_.push_back(*row.set);
      }
    }
  }

  // Reads the options at the front of argv (argv[0] is the command word),
  // setting what each sets, in order. A wrong letter or a missing argument
  // (named on standard error by the parser) shows the usage text. Returns
  // the index of the first word after the options.
  int parse(int argc, char** argv, Settings& settings) const {
    OptionParser parser(argc, argv, parser_letters());
    for (int c; (c = parser.next()) != -1;) {
      // A mistake, or -? where a row asks for the usage: either way the usage.
      if (c == '?') usage();
      apply(static_cast<char>(c), parser.argument(), settings);
    }
    return parser.index();
  }

  // Sets what `letter`, one of the table's, sets: for a parse loop of one's
  // own that also takes words such as --help.
  void apply(char letter, const char* argument, Settings& settings) const {
    const OptionSetter<Settings>& setter = setters_[index_of(letter)];
    if (setter.shows_usage()) usage();
    setter.set(settings, letter, argument);
  }

 private:
  std::vector<OptionSetter<Settings>> setters_;  // one for each of options()
};
