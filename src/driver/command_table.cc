/*
 * Holds the fixed table of commands, each with its full name, two nicknames, entry function,
 * options, output mode and root rule, and looks a command word up in it. find_command matches
 * exactly, row by row. nearest_command_word is for a word no row matches: it scores every name and
 * nickname by a case-blind edit distance that counts a swap of neighbours as one edit, and keeps
 * the closest one within its limits. The table is a constant array handed out as a span, so
 * lookups share no changing state.
 */
#include "driver/command_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/add.h"
#include "commands/admin.h"
#include "commands/annotate.h"
#include "commands/changes.h"
#include "commands/checkout.h"
#include "commands/commit.h"
#include "commands/diff.h"
#include "commands/history.h"
#include "commands/import.h"
#include "commands/log.h"
#include "commands/rdiff.h"
#include "commands/release.h"
#include "commands/remove.h"
#include "commands/rtag.h"
#include "commands/status.h"
#include "commands/tag.h"
#include "commands/update.h"

namespace {

// Commands appear here as they are built; a word not found gets the usage.
constexpr CommandEntry kCommands[] = {
    {"add", "ad", "new", add_command, add_options, CommandOutput::kLines},
    {"admin", "adm", "rcs", admin_command, admin_options, CommandOutput::kLines},
    {"annotate", "ann", "an", annotate_command, annotate_options, CommandOutput::kReport},
    {"changes", "chg", "ch", changes_command, changes_options, CommandOutput::kReport},
    {"checkout", "co", "get", checkout_command, checkout_options,
     CommandOutput::kLines, CommandRoot::kNamed},
    {"commit", "ci", "com", commit_command, commit_options, CommandOutput::kLines},
    {"diff", "di", "dif", diff_command, diff_options, CommandOutput::kLines},
    {"export", "exp", "ex", export_command, export_options,
     CommandOutput::kLines, CommandRoot::kNamed},
    {"history", "hi", "his", history_command, history_options,
     CommandOutput::kReport, CommandRoot::kNamed},
    {"import", "im", "imp", import_command, import_options,
     CommandOutput::kLines, CommandRoot::kNamed},
    {"log", "lo", "rlog", log_command, log_options, CommandOutput::kReport},
    {"rdiff", "patch", "pa", rdiff_command, rdiff_options,
     CommandOutput::kLines, CommandRoot::kNamed},
    {"release", "re", "rel", release_command, release_options, CommandOutput::kLines},
    {"remove", "rm", "delete", remove_command, remove_options, CommandOutput::kLines},
    {"rtag", "rt", "rfreeze", rtag_command, rtag_options,
     CommandOutput::kLines, CommandRoot::kNamed},
    {"status", "st", "stat", status_command, status_options, CommandOutput::kReport},
    {"tag", "ta", "freeze", tag_command, tag_options, CommandOutput::kLines},
    {"update", "up", "upd", update_command, update_options, CommandOutput::kLines},
};

// A null `a` gives false, so a missing nickname never matches.
bool same(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// Lowers ASCII letters only, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (a letter changed, added, dropped, or two neighbours swapped) that
// turn `a` into `b`, ignoring case.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] holds the edits between the first i letters of `a` and the first j letters of `b`.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Turning a prefix into the empty string, or the reverse, costs its length.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two swapped neighbours cost one edit, not two: "lgo" against "log" gives 1.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(const char* word) {
  for (const CommandEntry& entry : command_table())
    if (same(entry.nickname1, word) || same(entry.nickname2, word) || same(entry.name, word))
      return &entry;
  return nullptr;
}

const char* nearest_command_word(std::string_view word) {
  // At most two edits, and fewer than half the letters: "x" is not a
  // misspelt "ex", but "lg" is one of "log".
  const char* best = nullptr;
  // Starting at 3 admits only distances 0, 1 and 2.
  std::size_t best_distance = 3;
  auto consider = [&](const char* candidate) {
    if (!candidate) return;
    std::size_t distance = edit_distance(word, candidate);
    // "x" against "ex" gives distance 1, and 2 >= 2 rejects it. "lg" against "log" gives 1, and 2
    // < 3 keeps it.
    if (2 * distance >= std::max(word.size(), std::strlen(candidate))) return;
    // A strict comparison lets the candidate seen first keep a tie.
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  };
  // Full names get a pass of their own before any nickname, which is how they win ties.
  for (const CommandEntry& entry : command_table()) consider(entry.name);
  for (const CommandEntry& entry : command_table()) {
    consider(entry.nickname1);
    consider(entry.nickname2);
  }
  // Null when no candidate passed both limits.
  return best;
}
