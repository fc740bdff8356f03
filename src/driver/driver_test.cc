/*
 * Tests two driver rules. command_exit_status must never turn a nonzero error count into a success
 * status. The command table must resolve nicknames and exact names, and must offer the nearest
 * command word for a typo or none.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include "driver/command_table.h"

TEST(Driver, ExitStatusNeverWrapsToSuccess) {
  EXPECT_EQ(command_exit_status(0), 0);
  EXPECT_EQ(command_exit_status(3), 3);
  // 256 and 512 are nonzero multiples of 256, so each must come back as 1, not as a status that
  // would read as 0.
  EXPECT_EQ(command_exit_status(256), 1);
  EXPECT_EQ(command_exit_status(512), 1);
}

TEST(CommandTable, NicknamesAndExactNames) {
  ASSERT_NE(find_command("st"), nullptr);
  EXPECT_STREQ(find_command("st")->name, "status");
  EXPECT_STREQ(find_command("stat")->name, "status");
  EXPECT_STREQ(find_command("co")->name, "checkout");
  EXPECT_STREQ(find_command("ex")->name, "export");
  // Lookup is case-sensitive, and a prefix such as "sta" that is neither a name nor a nickname
  // finds nothing.
  EXPECT_EQ(find_command("Status"), nullptr);
  EXPECT_EQ(find_command("sta"), nullptr);
}

TEST(CommandTable, NearestWordForATypo) {
  struct {
    const char* typed;
    const char* expected;  // null: nothing close enough
  } cases[] = {
      {"chekout", "checkout"}, {"comit", "commit"},   {"stauts", "status"},
      {"Update", "update"},    {"UPDATE", "update"},  {"udpate", "update"},
      {"lg", "log"},           {"tga", "tag"},        {"rfreez", "rfreeze"},
      {"delet", "delete"},     {"x", nullptr},        {"foo", nullptr},
      {"xyzzy", nullptr},      {"", nullptr},         {"checkouts-all", nullptr},
  };
  // Each case with an expected word must get that exact word; the rest must get null, including
  // the empty string and one stray letter.
  for (const auto& c : cases) {
    const char* got = nearest_command_word(c.typed);
    if (c.expected) {
      ASSERT_NE(got, nullptr) << c.typed;
      EXPECT_STREQ(got, c.expected) << c.typed;
    } else {
      EXPECT_EQ(got, nullptr) << c.typed << " gave " << got;
    }
  }
}
