/*
 * Tests scan_info_file through a scratch repository whose HOBROOT starts empty; each test writes
 * the rules file it needs. The scan helper records every call of the procedure together with the
 * text written to stderr, and each call returns result_, which is 1 unless a test changes it, so a
 * sum of 1s counts the calls. The program and command names set in SetUp give every warning the
 * prefix "hob commit: ".
 */
#include "repo/info_files.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/run_context.h"
#include "repo/test_archives.h"

namespace {

struct Call {
  std::string repository;
  std::string value;
  bool operator==(const Call&) const = default;
};

// A scratch repository with an empty HOBROOT; every call of the procedure is
// recorded, and each returns `result_`.
class InfoFileTest : public testing::Test {
 protected:
  RunContext context;  // the test's own run
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    root_ = scratch_ / "repo";
    std::filesystem::create_directories(root_ + "/HOBROOT");
    context.root = root_;
    context.set_program_name("hob");
    context.set_command_name("commit");
  }

  void write_info(const std::string& name, const std::string& text) {
    write_text(root_ + "/HOBROOT/" + name, text);
  }

  // Scans `file` for repository directory `relative` (under the root) and
  // keeps the calls and the warnings.
  int scan(const char* file, const std::string& relative, bool all_lines) {
    // Calls are cleared and stderr captured afresh so that each scan in a loop is checked on its
    // own.
    calls_.clear();
    testing::internal::CaptureStderr();
    int sum = scan_info_file(
        context, file, root_ + "/" + relative,
        [this](const std::string& repository, const std::string& value) {
          calls_.push_back({repository, value});
          return result_;
        },
        all_lines);
    warnings_ = testing::internal::GetCapturedStderr();
    return sum;
  }

  // The values of the recorded calls, checking that each got the directory.
  std::vector<std::string> values(const std::string& relative) const {
    std::vector<std::string> list;
    for (const Call& call : calls_) {
      EXPECT_EQ(call.repository, root_ + "/" + relative);
      list.push_back(call.value);
    }
    return list;
  }

  ScratchDir scratch_;
  std::string root_;
  std::vector<Call> calls_;
  std::string warnings_;
  int result_ = 1;
};

using Values = std::vector<std::string>;

// Traced for "otherproj": "proj" is in the name but not at its start, and "src" is absent, so
// nothing matches and DEFAULT's "prog3" runs; "proj/src" matches the first two lines, so the
// DEFAULT is skipped.
TEST_F(InfoFileTest, ExpressionsSelectDirectoriesAndDefaultCoversTheRest) {
  write_info("loginfo", "^proj prog1\nsrc prog2\nDEFAULT prog3\n");
  struct {
    const char* directory;
    Values expected;
  } cases[] = {
      {"proj/src", {"prog1", "prog2"}},  // every match, in file order
      {"proj", {"prog1"}},
      {"other/src", {"prog2"}},          // found anywhere in the name
      {"otherproj", {"prog3"}},          // ^ anchors at the relative name
      {"other", {"prog3"}},
  };
  for (const auto& c : cases) {
    int sum = scan("loginfo", c.directory, true);
    EXPECT_EQ(values(c.directory), c.expected) << c.directory;
    EXPECT_EQ(sum, static_cast<int>(c.expected.size())) << c.directory;
    EXPECT_EQ(warnings_, "") << c.directory;
  }
}

TEST_F(InfoFileTest, ResultsAreAdded) {
  write_info("commitin.fo", "a x\nb y\nab z\n");
  result_ = 3;
  // "ab" contains "a", "b" and "ab", so three calls returning 3 each give 9.
  EXPECT_EQ(scan(kCommitInfoFile, "ab", false), 9);
  EXPECT_EQ(values("ab"), (Values{"x", "y", "z"}));
}

TEST_F(InfoFileTest, CommitInfoUsesTheShortName) {
  EXPECT_STREQ(kCommitInfoFile, "commitin.fo");
  // With the short name in use, a file named commitinfo is never opened: the scan finds no file
  // and returns 0.
  write_info("commitinfo", "DEFAULT long\n");
  EXPECT_EQ(scan(kCommitInfoFile, "d", false), 0);
  write_info("commitin.fo", "DEFAULT short\n");
  scan(kCommitInfoFile, "d", false);
  EXPECT_EQ(values("d"), (Values{"short"}));
}

// Traced: "^d\t  /bin/prog -a  %s  " splits at the first run of blanks and keeps every blank after
// the value starts; the indented line's selector is "d" once leading blanks are skipped, and its
// CR is gone before the split; "#d ..." is a comment because its '#' is in the first column.
TEST_F(InfoFileTest, ValueIsTheRestOfTheLine) {
  std::string long_value = "filter " + std::string(7000, 'x') + " end";
  write_info("loginfo",
             "# ^d commented out\n"
             "\n"
             "   \t \n"
             "^d\t  /bin/prog -a  %s  \n"       // inner and trailing blanks kept
             "  d indented selector\r\n"        // CR LF counts as LF
             "d " + long_value + "\n"
             "#d comment without a blank\n"
             "d last line without newline");
  scan("loginfo", "d", false);
  EXPECT_EQ(values("d"), (Values{"/bin/prog -a  %s  ", "indented selector", long_value,
                                 "last line without newline"}));
  EXPECT_EQ(warnings_, "");
}

TEST_F(InfoFileTest, LastDefaultCounts) {
  write_info("editinfo", "DEFAULT first\nnomatch x\nDEFAULT second\n");
  scan("editinfo", "d", false);
  EXPECT_EQ(values("d"), (Values{"second"}));
}

// The file's second line has a selector alone and its third only blanks after DEFAULT, so both
// warn and are dropped; no DEFAULT is set, and the two "d" lines still apply.
TEST_F(InfoFileTest, SelectorWithoutValueIsASyntaxError) {
  write_info("loginfo", "d one\n^proj\nDEFAULT   \t\nd two\n");
  scan("loginfo", "d", false);
  EXPECT_EQ(values("d"), (Values{"one", "two"}));
  EXPECT_EQ(warnings_,
            "hob commit: syntax error at line 2 file loginfo; ignored\n"
            "hob commit: syntax error at line 3 file loginfo; ignored\n");
}

TEST_F(InfoFileTest, AllLinesOnlyForCallersThatAskForThem) {
  write_info("rcsinfo", "^d match\nALL x\nDEFAULT dflt\n");

  scan("rcsinfo", "d", false);
  EXPECT_EQ(values("d"), (Values{"match"}));
  EXPECT_EQ(warnings_, "hob commit: Keyword `ALL' is ignored at line 2 in rcsinfo file\n");

  scan("rcsinfo", "d", true);
  EXPECT_EQ(values("d"), (Values{"match", "x"}));
  EXPECT_EQ(warnings_, "");

  // An ALL line is no match: DEFAULT still applies.
  EXPECT_EQ(scan("rcsinfo", "other", true), 2);
  EXPECT_EQ(values("other"), (Values{"x", "dflt"}));
}

TEST_F(InfoFileTest, BadExpressionIsSkippedWithTheLibrarysText) {
  // "[ broken" opens a bracket expression it never closes, so regcomp fails; the line is skipped
  // and the warning carries regerror's text on a single line.
  write_info("loginfo", "d one\n[ broken\nd two\n");
  scan("loginfo", "d", false);
  EXPECT_EQ(values("d"), (Values{"one", "two"}));
  const std::string start = "hob commit: bad regular expression at line 2 file loginfo: ";
  ASSERT_TRUE(warnings_.starts_with(start)) << warnings_;
  EXPECT_GT(warnings_.size(), start.size() + 1);  // the library's text follows
  EXPECT_EQ(warnings_.find('\n'), warnings_.size() - 1);
}

TEST_F(InfoFileTest, BadExpressionDoesNotCountAsAMatch) {
  // A line whose expression fails to compile counts as no match, so the DEFAULT applies.
  write_info("loginfo", "[ broken\nDEFAULT dflt\n");
  scan("loginfo", "d", false);
  EXPECT_EQ(values("d"), (Values{"dflt"}));
}

// Against "abc" the dot, the backslashed group and the star all match, while in basic syntax
// unescaped parentheses are literal characters, so "^(abc)" matches only the directory named
// "(abc)".
TEST_F(InfoFileTest, ExpressionsAreBasicPosixSyntax) {
  write_info("loginfo",
             "^a.c$ dot\n"
             "^a\\(b\\|x\\)c basic-group\n"
             "^(abc) literal-parens\n"
             "^ab*c star\n");
  scan("loginfo", "abc", false);
  EXPECT_EQ(values("abc"), (Values{"dot", "basic-group", "star"}));
  scan("loginfo", "(abc)", false);
  EXPECT_EQ(values("(abc)"), (Values{"literal-parens"}));
}

TEST_F(InfoFileTest, MissingFileAppliesNothing) {
  EXPECT_EQ(scan("loginfo", "d", true), 0);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(warnings_, "");
}

// The procedure counts its calls; the 1 returned is scan_info_file's own failure value, and the
// count stays 0.
TEST_F(InfoFileTest, UnsetRootIsWarnedAbout) {
  write_info("loginfo", "DEFAULT x\n");
  context.root.clear();
  testing::internal::CaptureStderr();
  int called = 0;
  int sum = scan_info_file(
      context, "loginfo", root_ + "/d",
      [&called](const std::string&, const std::string&) { return ++called; }, true);
  EXPECT_EQ(sum, 1);
  EXPECT_EQ(called, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "hob commit: HOBROOT variable not set\n");
}

// For a directory outside the root the whole path is the name: "^/elsewhere/d" matches, but
// "^elsewhere" fails on the leading slash.
TEST_F(InfoFileTest, DirectoryOutsideTheRootIsMatchedByItsWholePath) {
  write_info("loginfo", "^/elsewhere/d outside\n^elsewhere relative\n");
  calls_.clear();
  scan_info_file(
      context, "loginfo", "/elsewhere/d",
      [this](const std::string& repository, const std::string& value) {
        calls_.push_back({repository, value});
        return 0;
      },
      false);
  EXPECT_EQ(calls_, (std::vector<Call>{{"/elsewhere/d", "outside"}}));
}

}  // namespace
