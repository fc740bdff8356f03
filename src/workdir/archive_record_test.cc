/*
 * Tests HOB/Archives text and the settle rule. A sample record is formatted, parsed back and
 * formatted again to the same bytes. Damaged or malformed texts are refused. identity_settled is
 * checked at the edges of its two-second margin.
 */
#include "workdir/archive_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The sample covers a repository path with a blank and two files. One header holds a newline, a
// tab, a letter F and a NUL, which only the length prefix lets survive.
ArchiveRecord sample() {
  ArchiveRecord record;
  record.repository = "/repo/proj dir";
  record.directory = {65024, 17, 4096, 1797191942, 1377845, 1797191943, 5};
  record.files.insert("a.c", KnownHeader{{65024, 18, 177, 1797191900, 0, 1797191901, 2},
                                         "head\t1.1;\naccess;\n...\ndesc\n"});
  // Any byte in a header text, newlines and tabs too; names with blanks.
  record.files.insert("b c.c", KnownHeader{{1, 2, 3, 4, 5, 6, 7}, std::string("x\n\tF\0y", 6)});
  return record;
}

TEST(ArchiveRecordTest, ReadsBackWhatItWrites) {
  ArchiveRecord record = sample();
  std::string text = format_archive_record(record);
  ArchiveRecord back;
  ASSERT_TRUE(parse_archive_record(text, back));
  EXPECT_EQ(back.repository, record.repository);
  EXPECT_EQ(back.directory, record.directory);
  ASSERT_EQ(back.files.size(), 2u);
  for (const auto& node : record.files) {
    const auto* found = back.files.lookup(*node.key);
    ASSERT_TRUE(found) << *node.key;
    EXPECT_EQ(found->data.identity, node.data.identity);
    EXPECT_EQ(found->data.text, node.data.text);
  }
  // Formatting the parsed record reproduces the original bytes exactly.
  EXPECT_EQ(format_archive_record(back), text);
}

TEST(ArchiveRecordTest, RefusesWhatIsNoRecord) {
  std::string good = format_archive_record(sample());
  // The text from the first F line to the end, used to build a record that has no D line.
  std::string first_file = good.substr(good.find("\nF") + 1);
  std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"another first line", "hob archive headers 2\n" + good.substr(good.find('\n') + 1)},
      {"cut in the text", good.substr(0, good.size() - 3)},
      {"cut after a line", good.substr(0, good.find("\nF") + 1) + "F\t1\t2\t3"},
      {"no directory line", "hob archive headers 1\nR\t/r\n" + first_file},
      {"a length past the end",
       "hob archive headers 1\nR\t/r\nD\t1\t2\t3\t4\t5\t6\t7\nF\t1\t2\t3\t4\t5\t6\t7\t999\ta\nx\n"},
      {"a negative length",
       "hob archive headers 1\nR\t/r\nD\t1\t2\t3\t4\t5\t6\t7\nF\t1\t2\t3\t4\t5\t6\t7\t-1\ta\nx\n"},
      {"a text not ended by a newline",
       "hob archive headers 1\nR\t/r\nD\t1\t2\t3\t4\t5\t6\t7\nF\t1\t2\t3\t4\t5\t6\t7\t1\ta\nxy"},
      {"a name with a separator",
       "hob archive headers 1\nR\t/r\nD\t1\t2\t3\t4\t5\t6\t7\nF\t1\t2\t3\t4\t5\t6\t7\t1\t../a\nx\n"},
      {"an empty name",
       "hob archive headers 1\nR\t/r\nD\t1\t2\t3\t4\t5\t6\t7\nF\t1\t2\t3\t4\t5\t6\t7\t1\t\nx\n"},
      {"a number that is none",
       "hob archive headers 1\nR\t/r\nD\t1\t2\tthree\t4\t5\t6\t7\n"},
  };
  for (const auto& [name, text] : cases) {
    ArchiveRecord record;
    EXPECT_FALSE(parse_archive_record(text, record)) << name;
  }
}

// Two seconds by the file server's clock, for the later of the two times.
TEST(ArchiveRecordTest, SettledTwoSecondsAfterTheLaterTime) {
  ArchiveIdentity id;
  id.modified_s = 100;
  id.changed_s = 103;
  // The later time, 103, counts: 104 is one second short and 105 is settled.
  EXPECT_FALSE(identity_settled(id, 104));
  EXPECT_TRUE(identity_settled(id, 105));
  // Now the modification time is the later one: 110 + 2 makes 112 the first settled second.
  id.modified_s = 110;
  EXPECT_FALSE(identity_settled(id, 111));
  EXPECT_TRUE(identity_settled(id, 112));
}

}  // namespace
