// Fuzz target for HOB/Entries and HOB/Tag as someone else may hand them
// over: the first line of the input is HOB/Tag, the rest HOB/Entries. They
// are read; every entry read is registered again as it was (one rewrite of
// the file), and reading that file back must give the same entries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "workdir/admin_names.h"
#include "workdir/entries_file.h"

namespace {

std::string working_directory;

using Entry = std::tuple<std::string, std::string, std::string, std::string,
                         std::optional<std::string>, std::optional<std::string>>;

std::vector<Entry> entries_of(const EntriesList& list) {
  std::vector<Entry> entries;
  for (const auto& node : list)
    entries.emplace_back(*node.key, node.data.entry_revision, node.data.entry_time,
                         node.data.keyword_options, node.data.sticky_tag, node.data.sticky_date);
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  catch_fatal_reports();
  working_directory = make_scratch_directory("entries_fuzz");
  if (::chdir(working_directory.c_str()) != 0 || ::mkdir(ADM_DIR, 0700) != 0) std::abort();
  write_whole_file(ADM_REPOSITORY, working_directory + "\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string tag = newline == std::string::npos ? input : input.substr(0, newline + 1);
  std::string entries = newline == std::string::npos ? "" : input.substr(newline + 1);
  if (::chdir(working_directory.c_str()) != 0) std::abort();
  write_whole_file(ADM_TAG, tag);
  write_whole_file(ADM_ENTRIES, entries);
  ::unlink(ADM_ENTRIES_BACKUP);
  try {
    EntriesList list = read_entries(fuzz_run(), false).or_exit();
    std::vector<Entry> read = entries_of(list);
    {
      HeldEntries held(fuzz_run(), list);
      for (const Entry& e : read)
        Register(fuzz_run(), list, std::get<0>(e), std::get<1>(e), std::get<2>(e), std::get<3>(e),
                 std::get<4>(e), std::get<5>(e));
    }
    std::vector<Entry> again = entries_of(read_entries(fuzz_run(), false).or_exit());
    if (again != read) {
      std::fprintf(stderr, "Entries read %zu lines, after rewriting them %zu differ\n", read.size(),
                   again.size());
      std::abort();
    }
    load_sticky_tag();
  } catch (const FatalReport&) {
  }
  return 0;
}
