// The manual page documents the options of the tables, and only those: each
// option a command's table lists has an entry (".TP", then ".B \-X" or
// ".BI \-X ...") in the command's section of doc/hob.1, and each entry there
// is one of the table's; the same for hob's own options under OPTIONS. The
// man source is read, not the rendered text, which justification respaces.
#include <gtest/gtest.h>

#include <fstream>
#include <istream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/option_table.h"
#include "driver/command_table.h"
#include "driver/driver.h"

namespace {

using Letters = std::set<char>;

// The option letters of the entries of each section, by the first word of
// its heading: "OPTIONS" for .SH OPTIONS, "add" for .SS "add (ad, new) ...".
std::map<std::string, Letters> manual_entries(std::istream& page) {
  static const std::regex heading(R"(^\.S[HS] +"?([A-Za-z]+))");
  static const std::regex entry(R"(^\.BI? +\\-([A-Za-z0-9?])( |$))");
  std::map<std::string, Letters> entries;
  std::string section, line;
  bool after_paragraph_mark = false;
  std::smatch match;
  while (std::getline(page, line)) {
    if (std::regex_search(line, match, heading)) {
      section = match.str(1);
      entries[section];  // a section without entries is still there
    }
    else if (after_paragraph_mark && std::regex_search(line, match, entry))
      entries[section].insert(match.str(1)[0]);
    after_paragraph_mark = line.starts_with(".TP");
  }
  return entries;
}

Letters listed_letters(const OptionList& options) {
  Letters letters;
  for (const OptionInfo& option : options.options())
    if (option.listing == OptionListing::kListed) letters.insert(option.letter);
  return letters;
}

// "-D -R -l": a readable set for the failure message.
std::string shown(const Letters& letters) {
  std::string text;
  for (char letter : letters) text += std::string(text.empty() ? "-" : " -") + letter;
  return text;
}

TEST(ManualPage, EntriesAreReadFromTheSourceBySection) {
  std::istringstream page(
      ".SH OPTIONS\n.TP\n.B \\-H\nUsage.\n.TP\n.B \\-\\-help\nAs -H.\n"
      ".SH COMMANDS\n.SS \"diff (di, dif) \\(em show differences\"\n"
      ".B hob diff\n.RB [ \\-l ]\n.TP\n.B \\-l\nLocal.\n.TP\n.BI \\-D \" d1\"\nDate.\n"
      ".TP\n.BI \\-D \" d2\"\nSecond date.\n.PP\n.B \\-x\nnot an entry\n"
      ".SS \"log (lo, rlog) \\(em logs\"\n.TP\n.B \\-lR\ntwo letters: no entry\n");
  std::map<std::string, Letters> entries = manual_entries(page);
  EXPECT_EQ(shown(entries["OPTIONS"]), "-H");
  EXPECT_EQ(shown(entries["diff"]), "-D -l");
  EXPECT_EQ(shown(entries["log"]), "");
}

TEST(ManualPage, DocumentsEachListedOptionOfEachTableAndNoOther) {
  std::ifstream page(HOB_SOURCE_DIR "/doc/hob.1");
  ASSERT_TRUE(page) << HOB_SOURCE_DIR "/doc/hob.1";
  std::map<std::string, Letters> entries = manual_entries(page);
  EXPECT_EQ(shown(entries["OPTIONS"]), shown(listed_letters(global_options())))
      << "hob's own options";
  int commands = 0;
  for (const CommandEntry& command : command_table()) {
    EXPECT_TRUE(entries.contains(command.name)) << "no section for " << command.name;
    EXPECT_EQ(shown(entries[command.name]), shown(listed_letters(command.options())))
        << "the options of hob " << command.name;
    ++commands;
  }
  EXPECT_EQ(commands, 18);
}

}  // namespace
