#include "driver/command_table.h"

#include <array>
#include <cstring>

#include "commands/add.h"
#include "commands/admin.h"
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
    {"add", "ad", "new", add_command},
    {"admin", "adm", "rcs", admin_command},
    {"checkout", "co", "get", checkout_command},
    {"commit", "ci", "com", commit_command},
    {"diff", "di", "dif", diff_command},
    {"export", "exp", "ex", checkout_command},
    {"history", "hi", "his", history_command},
    {"import", "im", "imp", import_command},
    {"log", "lo", "rlog", log_command},
    {"rdiff", "patch", "pa", rdiff_command},
    {"release", "re", "rel", release_command},
    {"remove", "rm", "delete", remove_command},
    {"rtag", "rt", "rfreeze", rtag_command},
    {"status", "st", "stat", status_command},
    {"tag", "ta", "freeze", tag_command},
    {"update", "up", "upd", update_command},
};

bool same(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(const char* word) {
  for (const CommandEntry& entry : command_table())
    if (same(entry.nickname1, word) || same(entry.nickname2, word) || same(entry.name, word))
      return &entry;
  return nullptr;
}
