// Fuzz target for the archive reader: the field tokenizer over arbitrary
// bytes, both from memory and from a descriptor read in chunks (the two must
// agree wherever the chunks are cut), then read_archive on the same bytes and
// the revision lookups that follow the links the archive claims to have.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "repo/rcs_archive.h"
#include "repo/revision_lookup.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

MemoryArchive memory;

Fields collect(ArchiveFieldReader& reader) {
  Fields fields;
  while (reader.next_field()) fields.emplace_back(reader.key(), reader.value());
  return fields;
}

void exercise_lookups(const RcsArchive& archive) {
  const RcsArchive* a = &archive;
  default_head(a);
  revision_for_tag(a, archive.head, false);
  branch_tip(a, "1", false);
  branch_tip(a, archive.default_branch, false);
  revision_for_date(a, "2026.04.15.10.20.30", false);
  revision_for_date(a, "92.04.03.17.20.05", true);
  revision_on_branch_by_date(a, "2026.04.15.10.20.30", "1.1.1");
  int symbols = 0;
  for (const auto& node : archive.symbols) {
    if (!node.key || ++symbols > 8) break;
    resolve_revision(a, *node.key, "", true);
    resolve_revision(a, *node.key, "2026.04.15.10.20.30", false);
  }
  int versions = 0;
  for (const auto& node : archive.versions) {
    if (!node.key || ++versions > 8) break;
    std::string dotted;
    revision_time(a, *node.key, &dotted, 0);
    branch_tip(a, node.data.version, true);
  }
  if (!archive.head.empty()) new_branch_number(a, archive.head);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  memory.open();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  ArchiveFieldReader from_memory(bytes);
  Fields expected = collect(from_memory);

  memory.fill(data, size);
  // The first chunk ends somewhere inside the input, so that a group, an "@"
  // string or an "@@" pair is split between two reads.
  ArchiveFieldReader from_descriptor(memory.fd, 1 + size % 61);
  Fields chunked = collect(from_descriptor);
  if (chunked != expected || from_descriptor.read_error() != 0) {
    std::fprintf(stderr, "chunked reading gave %zu groups, reading from memory %zu\n",
                 chunked.size(), expected.size());
    std::abort();
  }

  if (RcsArchivePtr archive = read_archive(memory.path).value_or(nullptr))
    exercise_lookups(*archive);
  return 0;
}
