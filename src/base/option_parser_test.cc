/*
 * Runs word lists through a helper that records each letter next returns, every argument and the
 * final index. A second test mixes take_word with next to show that a long word is matched only
 * between words.
 */
#include "base/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
  std::string letters;     // letters seen, '?' for errors
  std::string arguments;   // arguments joined by ','
  int index = 0;
};

// argv points into the strings' own buffers, so `words` must outlive the parser. The trailing null
// matches a real argv, but argc does not count it.
Parsed parse(std::vector<std::string> words, const char* options) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  OptionParser parser(int(words.size()), argv.data(), options);
  Parsed result;
  for (int c; (c = parser.next()) != -1;) {
    // Error results are recorded as '?' too, so the failing cases expect "?".
    result.letters += char(c);
    if (parser.argument()) result.arguments += std::string(parser.argument()) + ",";
  }
  result.index = parser.index();
  return result;
}

}  // namespace

TEST(OptionParser, Cases) {
  struct {
    std::vector<std::string> words;
    const char* letters;
    const char* arguments;
    int index;
  } cases[] = {
      {{"up", "-q", "-d", "x"}, "qd", "", 3},
      {{"up", "-qd", "x"}, "qd", "", 2},
      {{"up", "-rtag", "f"}, "r", "tag,", 2},
      {{"up", "-r", "tag", "f"}, "r", "tag,", 3},
      {{"up", "f", "-q"}, "", "", 1},       // never reordered
      {{"up", "--", "-q"}, "", "", 2},      // "--" is consumed
      {{"up", "-", "-q"}, "", "", 1},       // "-" alone ends the options
      {{"up", "-x", "f"}, "?", "", 2},      // unknown letter
      {{"up", "-r"}, "?", "", 2},           // missing argument
  };
  // Stderr is captured across all cases so both messages can be checked after the loop; "up", as
  // argv[0], is the name they start with.
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    Parsed p = parse(c.words, "qdr:");
    EXPECT_EQ(p.letters, c.letters) << c.words[1];
    EXPECT_EQ(p.arguments, c.arguments) << c.words[1];
    EXPECT_EQ(p.index, c.index) << c.words[1];
  }
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("up: invalid option -- 'x'"), std::string::npos);
  EXPECT_NE(errors.find("up: option requires an argument -- 'r'"), std::string::npos);
}

TEST(OptionParser, TakeWordOnlyBetweenWords) {
  std::vector<std::string> words = {"hob", "-q", "--help", "-dx", "--help", "co", "--help"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  OptionParser parser(int(words.size()), argv.data(), "qd:");
  std::string seen;
  for (;;) {
    if (parser.take_word("--help")) {
      seen += 'H';
      continue;
    }
    int c = parser.next();
    if (c == -1) break;
    seen += char(c);
  }
  // Trace: -q, then --help is taken at index 2; -dx yields 'd' with "x" and moves to index 4,
  // where --help is taken again; "co" at index 5 stops next, so the last --help is never reached.
  EXPECT_EQ(seen, "qHdH");  // "x" is -d's argument; "co" ends the options
  EXPECT_EQ(parser.index(), 5);
}
