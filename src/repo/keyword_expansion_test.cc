/*
 * Checks expand_keywords and its helpers against one fixed revision entry: each keyword in each
 * mode, where a "$" does and does not open a keyword, the texts expansion declines, escaping of
 * archive paths, and how keyword options map to modes. Results pass through expanded(), so a
 * decline and an output compare as one string.
 */
#include "repo/keyword_expansion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An archive entry of revision 1.3, checked in by "ann" in state Exp.
struct Fixture {
  RcsArchive archive;
  RcsRevision revision{"1.3", "2026.12.13.17.09.28", "ann", "Exp", "", {}};
  KeywordValues values() const { return {&archive, &revision, "/r/d/RCS/f.c", ""}; }
};

std::string expanded(std::string_view text, KeywordMode mode, const KeywordValues& values) {
  // The leading "<" shows that expand_keywords appends to out rather than replacing it. A decline
  // returns "declined" instead, so whether out was left as it was goes unchecked here.
  std::string out = "<";
  if (!expand_keywords(text, mode, values, out)) return "declined";
  return out;
}

TEST(KeywordExpansionTest, EveryKeywordInEveryMode) {
  Fixture f;
  const std::string all =
      "$Author$ $Date$ $Header$ $Id$ $Locker$ $Name$ $RCSfile$ $Revision$ $Source$ $State$";
  EXPECT_EQ(expanded(all, KeywordMode::kKeyValue, f.values()),
            "<$Author: ann $ $Date: 2026/12/13 17:09:28 $ "
            "$Header: /r/d/RCS/f.c 1.3 2026/12/13 17:09:28 ann Exp $ "
            "$Id: f.c 1.3 2026/12/13 17:09:28 ann Exp $ $Locker:  $ $Name:  $ "
            "$RCSfile: f.c $ $Revision: 1.3 $ $Source: /r/d/RCS/f.c $ $State: Exp $");
  EXPECT_EQ(expanded(all, KeywordMode::kKey, f.values()), "<" + all);
  // kKey empties values already stored back to the bare keyword, an empty one like "$Revision:$"
  // as well.
  EXPECT_EQ(expanded("$Id: old $ $Revision:$", KeywordMode::kKey, f.values()),
            "<$Id$ $Revision$");
  // kValue writes the value alone, so the empty $Name$ leaves only the blank before the period.
  EXPECT_EQ(expanded("$Revision$ $Name$.", KeywordMode::kValue, f.values()), "<1.3 .");
  EXPECT_EQ(expanded("$Id: x $", KeywordMode::kOld, f.values()), "<$Id: x $");
  EXPECT_EQ(expanded("$Id: x $", KeywordMode::kBinary, f.values()), "<$Id: x $");
}

TEST(KeywordExpansionTest, WhatIsAndIsNotAKeyword) {
  Fixture f;
  // In "$Revision$Revision$" the closing "$" of a keyword does not open another, but after the
  // unknown "$Revisionx$" it does. A "$Revision" ending a text without a newline is kept, not
  // declined, and a stale value is replaced like an empty one.
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {"$$Revision$$", "<$$Revision: 1.3 $$"},
      {"$Id $ $id$ $Ids$ $ Id$", "<$Id $ $id$ $Ids$ $ Id$"},
      {"$Revision$Revision$", "<$Revision: 1.3 $Revision$"},
      {"$Revisionx$Revision$", "<$Revisionx$Revision: 1.3 $"},
      {"no newline $Revision", "<no newline $Revision"},
      {"$Revision:$x$Revision: 9.9 stale $", "<$Revision: 1.3 $x$Revision: 1.3 $"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(expanded(text, KeywordMode::kKeyValue, f.values()), c.out) << c.text;
  }
}

TEST(KeywordExpansionTest, DeclinedWhereCoMustExpand) {
  Fixture f;
  EXPECT_EQ(expanded("a $Log$\n", KeywordMode::kKeyValue, f.values()), "declined");
  // An unclosed value declines even with a well-formed keyword on the next line, and under kKey as
  // well.
  EXPECT_EQ(expanded("a $Id: open\n$Id$\n", KeywordMode::kKeyValue, f.values()), "declined");
  EXPECT_EQ(expanded("a $Id: open", KeywordMode::kKey, f.values()), "declined");
  // $Log$ is kept as stored under -ko.
  EXPECT_EQ(expanded("a $Log$\n", KeywordMode::kOld, f.values()), "<a $Log$\n");
  // A lock on the archive, here bob's on 1.3, makes kv expansion decline.
  f.archive.locks.push_back({"bob", "1.3"});
  EXPECT_EQ(expanded("$Revision$", KeywordMode::kKeyValue, f.values()), "declined");
}

TEST(KeywordExpansionTest, PathsAreEscapedAndMadeFull) {
  Fixture f;
  KeywordValues values = f.values();
  // Blank and "$" become octal escapes, a backslash is doubled and a tab becomes "\t"; $RCSfile$
  // keeps only what follows the last "/".
  values.archive_path = "/r/a b$c\\d/RCS/f\tg";
  EXPECT_EQ(expanded("$Source$ $RCSfile$", KeywordMode::kKeyValue, values),
            "<$Source: /r/a\\040b\\044c\\\\d/RCS/f\\tg $ $RCSfile: f\\tg $");
  EXPECT_EQ(full_archive_path("/abs/RCS/f", "/cwd"), "/abs/RCS/f");
  EXPECT_EQ(full_archive_path("./RCS/f", "/cwd"), "/cwd/RCS/f");
  // Only a leading "./" is dropped; "../" stays after cwd.
  EXPECT_EQ(full_archive_path("../x/RCS/f", "/cwd"), "/cwd/../x/RCS/f");
  EXPECT_EQ(keyword_date("92.04.03.17.20.05"), "1992/04/03 17:20:05");
  EXPECT_EQ(keyword_date("2026.12.13.17.09.28"), "2026/12/13 17:09:28");
  EXPECT_EQ(keyword_date("2026.12.13"), "");
}

TEST(KeywordExpansionTest, ModesOfKeywordOptions) {
  RcsArchive archive;
  EXPECT_EQ(keyword_mode_for("", archive), KeywordMode::kKeyValue);
  EXPECT_EQ(keyword_mode_for("-kkvl", archive), KeywordMode::kKeyValueLocker);
  EXPECT_EQ(keyword_mode_for("-kv", archive), KeywordMode::kValue);
  EXPECT_EQ(keyword_mode_for("-V4", archive), std::nullopt);
  // The archive's own mode applies only to an empty option; an explicit option wins over it.
  archive.expand_mode = "b";
  EXPECT_EQ(keyword_mode_for("", archive), KeywordMode::kBinary);
  EXPECT_EQ(keyword_mode_for("-ko", archive), KeywordMode::kOld);
}

}  // namespace
