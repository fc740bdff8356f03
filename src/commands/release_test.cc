/*
 * Tests module_definition_directory on modules-file definitions and is_altered_file_line on lines
 * of update's output.
 */
#include "commands/release.h"

#include <gtest/gtest.h>

namespace {

// Options with an argument (d, i, o, s, t, u) consume the next word, while -a and -l consume none.
// "#" starts a comment even when glued to a word. Only options or only a comment give none.
TEST(ModuleDefinitionDirectoryTest, FirstWordAfterTheModuleOptions) {
  struct Case {
    const char* definition;
    std::optional<std::string> expected;
  } cases[] = {
      {"proj", "proj"},
      {"proj/sub a.c b.c", "proj/sub"},
      {"-d source proj/sub", "proj/sub"},
      {"-i ci.sh -o co.sh -t tag.sh -u up.sh -s Exp -l proj", "proj"},
      {"-a proj other", "proj"},
      {"proj # the project", "proj"},
      {"proj\t \t# trailing blanks before the comment", "proj"},
      {"proj#glued", "proj"},
      {"-d dir", std::nullopt},
      {"-l # only options", std::nullopt},
      {"# nothing but a comment", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(module_definition_directory("w", c.definition), c.expected) << c.definition;
}

TEST(AlteredFileLineTest, OnlyTheLettersOfAlteredAndUnknownFilesCount) {
  for (const char* line : {"M a.c", "A new.c", "R gone.c", "C both.c", "Z z.c", "? junk"})
    EXPECT_TRUE(is_altered_file_line(line)) << line;
  // Only the first character counts, case-sensitively: a leading blank, a lowercase letter or U is
  // not altered.
  for (const char* line : {"U a.c", "", "m a.c", " M a.c", "hob update: warning"})
    EXPECT_FALSE(is_altered_file_line(line)) << line;
}

}  // namespace
