/*
 * Tests the reserved-name checks. is_reserved_name matches whole names exactly and is
 * case-sensitive. is_admin_directory_name covers only the four working-side directories, leaving
 * out RCS and Attic. reserved_component returns the first matching component of a path, checked
 * either against every reserved name or against a given predicate.
 */
#include "workdir/admin_names.h"

#include <gtest/gtest.h>

TEST(ReservedNames, EveryNameHobUsesForItsOwnDirectories) {
  for (const char* name : {"HOB", "HOB.adm", "HOB.new", "Merge.Bak", "RCS", "Attic"})
    EXPECT_TRUE(is_reserved_name(name)) << name;
  // Case matters, as it does for every name; near names are ordinary.
  for (const char* name : {"hob", "rcs", "attic", "HOB.ad", "HOBX", "Merge.Bak2", "RCS.c", "",
                           ".", "..", "Entries"})
    EXPECT_FALSE(is_reserved_name(name)) << name;
}

TEST(ReservedNames, AdministrativeDirectoriesAreTheWorkingSideOnes) {
  for (const char* name : {"HOB", "HOB.adm", "HOB.new", "Merge.Bak"})
    EXPECT_TRUE(is_admin_directory_name(name)) << name;
  for (const char* name : {"RCS", "Attic", "src"}) EXPECT_FALSE(is_admin_directory_name(name));
}

TEST(ReservedNames, FirstReservedComponentOfAPath) {
  struct {
    const char* path;
    std::optional<std::string> found;
  } cases[] = {
      {"proj/src/a.c", std::nullopt}, {"proj/HOB", "HOB"},
      {"HOB/Update.prg", "HOB"},      {"a/RCS/b/Attic", "RCS"},
      {"/x/Merge.Bak/y", "Merge.Bak"}, {"", std::nullopt},
      {"proj//HOB.new/", "HOB.new"},  {"/", std::nullopt},
  };
  // Empty components, from a leading, doubled or trailing slash, match no name, so "" and "/" give
  // none.
  for (const auto& c : cases) EXPECT_EQ(reserved_component(c.path), c.found) << c.path;
  // With the narrower predicate, RCS is passed over and the later HOB is found.
  EXPECT_EQ(reserved_component("a/RCS/HOB", is_admin_directory_name), "HOB");
  EXPECT_EQ(reserved_component("a/RCS/Attic", is_admin_directory_name), std::nullopt);
}
