// Fuzz target for the revision reader: arbitrary bytes read whole as an
// archive, then every revision's text, log message and annotation. The
// annotation's lines must be the text's lines (an annotation also reads
// older revisions, so it may fail where the text reads), and nothing may loop
// or read outside the bytes whatever the edit scripts and links claim.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "repo/rcs_archive.h"
#include "repo/revision_reader.h"

namespace {
MemoryArchive memory;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  memory.open();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memory.fill(data, size);
  RcsArchivePtr archive = read_archive(memory.path, ArchiveRead::kWhole).value_or(nullptr);
  if (!archive) return 0;
  RevisionReader reader(archive);
  if (!reader.ok()) return 0;
  int revisions = 0;
  for (const auto& node : archive->versions) {
    if (!node.key || ++revisions > 16) break;
    std::string text;
    std::string message;
    reader.log_message(*node.key, message);
    bool read = reader.text(*node.key, text);
    std::vector<AnnotatedLine> lines;
    bool annotated = reader.annotate(*node.key, lines);
    if (annotated && !read) {
      std::fprintf(stderr, "%s annotates but does not read\n", node.key->c_str());
      std::abort();
    }
    if (!annotated) continue;
    std::string joined;
    for (const AnnotatedLine& line : lines) {
      if (!line.revision) std::abort();
      append_text_line(joined, line.line);
    }
    if (joined != text) {
      std::fprintf(stderr, "the annotation of %s is not its text\n", node.key->c_str());
      std::abort();
    }
  }
  return 0;
}
