// Differential fuzz target for keyword expansion: the input (after a first
// byte choosing the keyword mode and whether the revision is asked for by a
// symbol) is the text of a revision, stored in an archive written here; the
// text checked out in-process must be byte for byte what `co -p -kMODE`
// writes, unless the expansion declines it (then co is the one to ask).
// Seeds full of keywords: fuzz/make_seeds.sh. Needs the RCS programs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/run_command.h"
#include "fuzz/fuzz_support.h"
#include "repo/keyword_expansion.h"
#include "repo/rcs_archive.h"
#include "repo/revision_reader.h"

namespace {

std::string archive_path;

std::string archive_text(std::string_view text) {
  std::string stored;
  for (char c : text) {
    stored += c;
    if (c == '@') stored += '@';
  }
  return "head\t1.1;\naccess;\nsymbols\n\tREL:1.1;\nlocks; strict;\ncomment\t@# @;\n\n\n"
         "1.1\ndate\t2026.12.13.17.09.28;\tauthor tester;\tstate Exp;\nbranches;\nnext\t;\n\n\n"
         "desc\n@@\n\n\n1.1\nlog\n@m\n@\ntext\n@" +
         stored + "@\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  setenv("RCSINIT", "-x", 1);
  std::string scratch = make_scratch_directory("keyword_fuzz");
  std::string rcs = scratch + "/RCS";
  if (::mkdir(rcs.c_str(), 0700) != 0) std::abort();
  archive_path = rcs + "/f.c";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kModes[] = {"kv", "kvl", "k", "o", "b", "v"};
  if (size == 0) return 0;
  const char* mode = kModes[data[0] % 6];
  bool by_symbol = data[0] & 0x80;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  write_whole_file(archive_path, archive_text(text));
  RcsArchivePtr archive = read_archive(archive_path, ArchiveRead::kWhole).value_or(nullptr);
  if (!archive) std::abort();
  RevisionReader reader(archive);
  std::string ours;
  if (!checkout_text(reader, "1.1", std::string("-k") + mode, archive_path,
                     by_symbol ? "REL" : "", ours))
    return 0;
  FILE* pipe = pipe_open_vector({"co", "-q", "-p", std::string("-k") + mode,
                                 by_symbol ? "-rREL" : "-r1.1", archive_path},
                                "r");
  if (!pipe) std::abort();
  std::string theirs;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) theirs.append(buffer, n);
  if (pipe_close(pipe) != 0) std::abort();
  if (ours != theirs) {
    std::fprintf(stderr, "-k%s%s: in-process and co differ\n", mode, by_symbol ? " -rREL" : "");
    std::abort();
  }
  return 0;
}
