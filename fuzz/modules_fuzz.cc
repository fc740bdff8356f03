// Fuzz target for the modules file, which anyone who may write the
// repository's HOBROOT may change: the input is the file. It is loaded, each
// module is expanded (with an operation that only looks at what it gets, and
// no module programs), the definitions are listed both ways, release's
// directory of each definition is taken, and the recorded update and
// check-in programs are checked against it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/release.h"
#include "fuzz/fuzz_support.h"
#include "repo/module_database.h"

namespace {

std::string scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  catch_fatal_reports();
  scratch = make_scratch_directory("modules_fuzz");
  fuzz_run().root = scratch + "/root";
  for (const char* dir : {"/root", "/root/HOBROOT", "/root/proj", "/root/proj/sub", "/root/proj/RCS"})
    if (::mkdir((scratch + dir).c_str(), 0700) != 0) std::abort();
  write_whole_file(scratch + "/root/proj/RCS/a.c", "");
  // The listings go to standard output.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  write_whole_file(fuzz_run().root + "/HOBROOT/modules", text);
  if (::chdir(scratch.c_str()) != 0) std::abort();
  try {
    std::unique_ptr<ModuleDatabase> database = open_modules(fuzz_run()).or_exit();
    if (!database) std::abort();
    std::vector<std::string> names;
    for (auto name = module_first(database.get()); name && names.size() < 16;
         name = module_next(database.get()))
      names.push_back(*name);
    for (const std::string& name : names) {
      if (auto definition = module_lookup(database.get(), name))
        module_definition_directory(name, *definition);
      ModuleOperation look = [](ModuleCall& call) {
        if (!call.references_only && call.arguments.empty()) std::abort();
        return 0;
      };
      expand_module(fuzz_run(), database.get(), name, {.kind = EXPAND_TAG, .message = "Tagging"},
                    look);
      expand_module(fuzz_run(), database.get(), name + "/sub",
                    {.kind = EXPAND_PATCH,
                     .message = "Patching",
                     .target_directory = "t",
                     .shorten = true,
                     .local = true,
                     .extra_argument = "tag"},
                    look);
      modules_define_program(fuzz_run(), 'u', name, "proj");
      modules_define_program(fuzz_run(), 'i', name, "proj/sub");
    }
    close_modules(database);
    list_modules(fuzz_run(), false);
    list_modules(fuzz_run(), true);
  } catch (const FatalReport&) {
  }
  if (::chdir(scratch.c_str()) != 0) std::abort();
  return 0;
}
