/*
 * Runs OptionTable through one table that holds each kind of row: bool flags set or cleared, text
 * and optional members, function setters with and without the letter, handed-on and hidden
 * options, a plain text line and the -? usage row. The tests check the derived strings, that parse
 * runs setters in command-line order and returns the first non-option index, that apply works
 * letter by letter, and that mistakes end the process with the usage text.
 */
#include "base/option_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/run_context.h"

namespace {

struct Settings {
  bool local = false;
  bool verbose = false;
  std::string message;
  std::optional<std::string> tag;
  std::vector<std::string> order;  // what the function setters saw, in order
};

void pass_on(Settings& settings, char letter) {
  settings.order.push_back(std::string("-") + letter);
}

void pass_on_value(Settings& settings, char letter, const char* value) {
  settings.order.push_back(std::string("-") + letter + value);
}

// Built once as a function-local static, so every test shares the same rows.
const OptionTable<Settings>& table() {
  // The 'R' row passes {member, false}, so -R clears the flag -l sets. The "bw" row declares two
  // letters that share one setter, and each gets its own place in the parser string.
  static const OptionTable<Settings> options = {
      "Usage: %s %s [-lRv] [-m msg] [-r tag] files...\n",
      {'l', "\t-l\tLocal.\n", &Settings::local},
      {'R', "\t-R\tRecursive.\n", {&Settings::local, false}},
      {'v', nullptr, &Settings::verbose},
      {'m', "\t-m msg\tMessage.\n", &Settings::message},
      {'r', "\t-r tag\tTag.\n", &Settings::tag},
      "    (a line of its own)\n",
      {'j', nullptr, [](Settings& s, const char* join) { s.order.push_back(join); }},
      {'x', nullptr, [](Settings& s) { s.order.push_back("x"); }, OptionListing::kHidden},
      {OptionLetters{"bw"}, nullptr, pass_on, OptionListing::kPassedOn},
      {OptionLetters{"C"}, nullptr, pass_on_value, OptionListing::kPassedOn},
      {'h', nullptr, kHandedOnWithValue, OptionListing::kPassedOn},
      {'?', nullptr, kShowsUsage, OptionListing::kHidden},
  };
  return options;
}

struct Parsed {
  Settings settings;
  int index;
};

// The trailing null matches a real argv; argc counts only the words.
Parsed parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.index = table().parse(static_cast<int>(words.size()), argv.data(), parsed.settings);
  return parsed;
}

}  // namespace

TEST(OptionTable, LettersUsageAndOfferedWordsComeFromTheRows) {
  // Letters appear in row order. m, r, j, C and h take values, so each is followed by ':'; the
  // final '?' is the usage row, declared like any other letter.
  EXPECT_STREQ(table().parser_letters(), "lRvm:r:j:xbwC:h:?");
  std::vector<std::string> usage(table().usage_lines().begin(), table().usage_lines().end());
  // Only plain text rows and rows with a non-null usage add lines, so v, j, x, h, ? and the
  // handed-on letter rows leave no line here.
  EXPECT_EQ(usage, (std::vector<std::string>{
                       "Usage: %s %s [-lRv] [-m msg] [-r tag] files...\n", "\t-l\tLocal.\n",
                       "\t-R\tRecursive.\n", "\t-m msg\tMessage.\n", "\t-r tag\tTag.\n",
                       "    (a line of its own)\n"}));
  // Hidden rows are accepted but never offered.
  EXPECT_EQ(table().offered_words(), "-l -R -v -m: -r: -j: -b -w -C: -h:");
  // 'b' comes from the "bw" row and shares its listing and its setter's lack of a value.
  ASSERT_NE(table().find('b'), nullptr);
  EXPECT_EQ(table().find('b')->listing, OptionListing::kPassedOn);
  EXPECT_FALSE(table().find('b')->takes_argument);
  EXPECT_TRUE(table().find('h')->takes_argument);
  EXPECT_EQ(table().find('z'), nullptr);
}

TEST(OptionTable, ParseSetsWhatEachRowSaysInOrder) {
  struct Case {
    std::vector<std::string> words;
    bool local, verbose;
    std::string message;
    std::optional<std::string> tag;
    std::vector<std::string> order;
    int index;
  } cases[] = {
      {{"cmd"}, false, false, "", std::nullopt, {}, 1},
      {{"cmd", "-l", "a"}, true, false, "", std::nullopt, {}, 2},
      // The last of -l and -R wins; a group of letters, a value glued on.
      {{"cmd", "-lvR", "-mhello", "-r", "T1", "f"}, false, true, "hello", "T1", {}, 5},
      {{"cmd", "-Rl", "--", "-v"}, true, false, "", std::nullopt, {}, 3},
      // Function setters run in command-line order, with their letter when asked.
      {{"cmd", "-j", "J1", "-bx", "-C3", "-w", "-j", "J2"},
       false, false, "", std::nullopt, {"J1", "-b", "x", "-C3", "-w", "J2"}, 8},
  };
  // Trace of the third case: -lvR sets local, then verbose, then clears local; -mhello takes its
  // glued value; -r takes "T1" as the next word; "f" at index 5 ends the options.
  for (const Case& c : cases) {
    // A case with only "cmd" has no second word, hence the "(none)" label.
    SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "(none)");
    Parsed parsed = parse(c.words);
    EXPECT_EQ(parsed.settings.local, c.local);
    EXPECT_EQ(parsed.settings.verbose, c.verbose);
    EXPECT_EQ(parsed.settings.message, c.message);
    EXPECT_EQ(parsed.settings.tag, c.tag);
    EXPECT_EQ(parsed.settings.order, c.order);
    EXPECT_EQ(parsed.index, c.index);
  }
}

TEST(OptionTable, ApplySetsOneLetterForALoopOfItsOwn) {
  Settings settings;
  // apply skips the parser, so the value is passed in directly, and a letter that takes none gets
  // null; 'w' runs pass_on, which records "-w".
  table().apply('m', "text", settings);
  table().apply('l', nullptr, settings);
  table().apply('w', nullptr, settings);
  EXPECT_EQ(settings.message, "text");
  EXPECT_TRUE(settings.local);
  EXPECT_EQ(settings.order, std::vector<std::string>{"-w"});
}

namespace {

// The names go into the usage text: those of the run the child builds.
Parsed parse_as_hob_cmd(std::vector<std::string> words) {
  // The death test expects "hob cmd" in the usage line, so these names must match it.
  RunContext context;
  context.set_program_name("hob");
  context.set_command_name("cmd");
  return parse(std::move(words));
}

}  // namespace

TEST(OptionTableDeathTest, MistakesAndTheUsageLetterShowTheUsage) {
  const char* usage = "Usage: hob cmd \\[-lRv\\] \\[-m msg\\] \\[-r tag\\] files...";
  // The parser's complaint names argv[0], here "cmd", and the usage text follows it. The brackets
  // are escaped because EXPECT_EXIT reads the expected text as a regular expression.
  EXPECT_EXIT(parse_as_hob_cmd({"cmd", "-l", "-z", "f"}), ::testing::ExitedWithCode(1),
              "cmd: invalid option -- 'z'\n" + std::string(usage));
  // "-r" is the last word, so no value follows it and the parser reports a missing argument.
  EXPECT_EXIT(parse_as_hob_cmd({"cmd", "-r"}), ::testing::ExitedWithCode(1),
              "cmd: option requires an argument -- 'r'\n" + std::string(usage));
  // -? is the table's own: the usage without a complaint.
  EXPECT_EXIT(parse_as_hob_cmd({"cmd", "-?"}), ::testing::ExitedWithCode(1),
              "^Usage: hob cmd .*\t-r tag\tTag.\n    \\(a line of its own\\)\n$");
}
