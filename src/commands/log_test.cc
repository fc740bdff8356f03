#include "commands/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

LogArguments split(Words words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return split_log_arguments(static_cast<int>(words.size()), argv.data());
}

TEST(LogArgumentsTest, OptionsAreTakenWhereverTheyStandAndFilesKeepTheirOrder) {
  struct Case {
    Words words;
    bool local;
    Words options;
    Words files;
  } cases[] = {
      {{"log"}, false, {}, {}},
      {{"log", "-h", "-r1.2", "b.c", "a.c"}, false, {"-h", "-r1.2"}, {"b.c", "a.c"}},
      // Options after file names are still options; the files are not shifted.
      {{"log", "b.c", "-h", "sub/a.c", "-N"}, false, {"-h", "-N"}, {"b.c", "sub/a.c"}},
      // Any option with 'l' second is ours, never rlog's.
      {{"log", "-l", "-h", "-lfoo"}, true, {"-h"}, {}},
      {{"log", "-L", "-R"}, false, {"-L", "-R"}, {}},
      // A value with blanks stays one word.
      {{"log", "-d2020/01/01 < 2030/01/01", "-sExp,Rel"},
       false,
       {"-d2020/01/01 < 2030/01/01", "-sExp,Rel"},
       {}},
      // An empty word is neither an option nor a file; a lone '-' goes to rlog.
      {{"log", "", "a.c", "-"}, false, {"-"}, {"a.c"}},
      // "--" ends the options: what follows names files, even "-rf" or "-l".
      {{"log", "-h", "--", "-rf", "-l", "--"}, false, {"-h"}, {"-rf", "-l", "--"}},
  };
  for (const Case& c : cases) {
    LogArguments result = split(c.words);
    SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "(none)");
    EXPECT_EQ(result.local, c.local);
    EXPECT_EQ(result.rlog_options, c.options);
    EXPECT_EQ(result.files, c.files);
  }
}

}  // namespace
