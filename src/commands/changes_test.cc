/*
 * Checks group_changes against table cases, comparing each result's shape, the paths of every
 * commit in output order.
 */
#include "commands/changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every item is at revision 1.1; by default it belongs to no history commit and is not a removal.
ChangeItem item(std::string path, std::string author, std::time_t time, std::string message,
                long history = -1, bool removal = false) {
  ChangeItem result;
  result.path = std::move(path);
  result.revision = "1.1";
  result.author = std::move(author);
  result.time = time;
  result.message = std::move(message);
  result.history_commit = history;
  result.removal = removal;
  return result;
}

// Each commit as "PATH PATH ...", newest first.
std::vector<std::string> shape(const std::vector<ChangeSet>& sets) {
  std::vector<std::string> result;
  for (const ChangeSet& set : sets) {
    std::string paths;
    // Paths are joined with single spaces, in the order group_changes left them within the commit.
    for (const ChangeItem& i : set.items) paths += (paths.empty() ? "" : " ") + i.path;
    result.push_back(paths);
  }
  return result;
}

TEST(GroupChangesTest, TheMessageRuleAndTheHistoryLogMakeCommits) {
  using Shape = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<ChangeItem> items;
    Shape expected;
  } cases[] = {
      {"same author and message, chained within five minutes",
       {item("a", "ann", 0, "m"), item("b", "ann", 240, "m"), item("c", "ann", 480, "m")},
       {"a b c"}},
      {"more than five minutes after the last one",
       {item("a", "ann", 0, "m"), item("b", "ann", 301, "m")},
       {"b", "a"}},
      {"another author or another message",
       {item("a", "ann", 0, "m"), item("b", "bob", 10, "m"), item("c", "ann", 20, "n")},
       {"c", "b", "a"}},
      {"a file at most once per commit",
       {item("a", "ann", 0, "m"), item("a", "ann", 10, "m")},
       {"a", "a"}},
      {"the history log joins messages; removals go last",
       {item("a", "ann", 0, "m", 7), item("b", "ann", 30, "n", 7),
        item("c", "ann", 31, "", 7, true), item("d", "ann", 32, "x", 8)},
       {"d", "a b c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(group_changes(c.items)), c.expected) << c.what;
}

}  // namespace
