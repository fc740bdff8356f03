// hob_reader_check ARCHIVE...: compares the revision reader's text of every
// revision of every archive with `co -p -ko -rREV` and prints one line of
// figures: archives, revisions, bytes compared, mismatches. Each mismatch and
// each archive the reader refuses is named on standard error. Exit status 0
// only when every byte is equal.
//
// hob_reader_check --keywords ARCHIVE...: the same for the working texts
// checkout writes: every revision in every keyword mode (kv, kvl, k, o, b,
// v), and under each symbol that names a revision, expanded in-process and
// compared with `co -p -kMODE -rREV`. Texts the expansion leaves to co are
// counted as declined, not compared.
//
// hob_reader_check --heads REPOSITORY_DIR OUT_DIR: writes the head text of
// every archive under REPOSITORY_DIR (DIR/RCS/FILE) to OUT_DIR/DIR/FILE, as a
// checkout with the reader instead of co would (no keywords, no Entries): a
// figure for the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/run_command.h"
#include <unistd.h>

#include "repo/keyword_expansion.h"
#include "repo/rcs_archive.h"
#include "repo/revision_reader.h"

namespace {

// The RCS programs find an archive only in a directory named RCS: an Attic's
// archive is handed to co through a link of that name in a scratch directory.
std::string path_for_co(const std::string& path) {
  namespace fs = std::filesystem;
  static std::string scratch;
  static std::map<std::string, std::string> links;
  fs::path archive(path);
  if (archive.parent_path().filename() == "RCS") return path;
  std::string parent = fs::absolute(archive.parent_path()).string();
  auto found = links.find(parent);
  if (found == links.end()) {
    if (scratch.empty()) {
      std::string pattern = (fs::temp_directory_path() / "hobcheckXXXXXX").string();
      if (!::mkdtemp(pattern.data())) return path;
      scratch = pattern;
      std::atexit([] { std::error_code ignored; fs::remove_all(scratch, ignored); });
    }
    fs::path dir = fs::path(scratch) / std::to_string(links.size());
    fs::create_directories(dir);
    fs::create_directory_symlink(parent, dir / "RCS");
    found = links.emplace(parent, (dir / "RCS").string()).first;
  }
  return found->second + "/" + archive.filename().string();
}

// co's text of one revision, read from its standard output.
bool co_text(const std::string& path, const std::string& revision, std::string& out,
             const std::string& mode = "o") {
  FILE* pipe =
      pipe_open_vector({"co", "-q", "-p", "-k" + mode, "-r" + revision, path_for_co(path)}, "r");
  if (!pipe) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return pipe_close(pipe) == 0;
}

int write_heads(const std::string& repository, const std::string& out) {
  namespace fs = std::filesystem;
  size_t written = 0;
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(repository)) {
    if (!entry.is_regular_file() || entry.path().parent_path().filename() != "RCS") continue;
    RcsArchivePtr archive =
        archive_or_warning(read_archive(entry.path().string(), ArchiveRead::kWhole), false);
    RevisionReader reader(archive);
    text.clear();
    if (!archive || !reader.ok() || !reader.text(archive->head, text)) {
      std::fprintf(stderr, "refused: %s\n", entry.path().c_str());
      return 1;
    }
    fs::path dir = fs::path(out) / fs::relative(entry.path().parent_path().parent_path(), repository);
    fs::create_directories(dir);
    std::ofstream(dir / entry.path().filename(), std::ios::binary).write(text.data(),
                                                                         static_cast<long>(text.size()));
    ++written;
  }
  std::printf("files: %zu\n", written);
  return 0;
}

int check_keywords(int argc, char** argv) {
  static const char* const kModes[] = {"kv", "kvl", "k", "o", "b", "v"};
  size_t archives = 0, revisions = 0, compared = 0, declined = 0, mismatches = 0, refused = 0;
  std::string cwd = std::filesystem::current_path().string();
  for (int i = 2; i < argc; ++i) {
    std::string path = argv[i];
    RcsArchivePtr archive =
        archive_or_warning(read_archive(path, ArchiveRead::kWhole), false);
    if (!archive) {
      ++refused;
      continue;
    }
    RevisionReader reader(archive);
    if (!reader.ok()) {
      std::fprintf(stderr, "refused: %s\n", reader.error().c_str());
      ++refused;
      continue;
    }
    ++archives;
    std::string shown = full_archive_path(path_for_co(path), cwd);
    for (const auto& node : archive->versions) {
      const std::string& number = *node.key;
      ++revisions;
      // Each mode by number, and kv by every symbol naming the revision.
      std::vector<std::pair<std::string, std::string>> asks;  // -r value, mode
      for (const char* mode : kModes) asks.emplace_back(number, mode);
      for (const auto& symbol : archive->symbols)
        if (symbol.data == number) asks.emplace_back(*symbol.key, "kv");
      for (const auto& [asked, mode] : asks) {
        std::string ours, theirs, why;
        std::string name = asked == number ? "" : asked;
        if (!checkout_text(reader, number, "-k" + mode, shown, name, ours, &why)) {
          ++declined;
          continue;
        }
        ++compared;
        if (!co_text(path, asked, theirs, mode) || ours != theirs) {
          ++mismatches;
          std::fprintf(stderr, "mismatch: %s -r%s -k%s\n", path.c_str(), asked.c_str(),
                       mode.c_str());
        }
      }
    }
  }
  std::printf(
      "archives: %zu, revisions: %zu, texts compared: %zu, declined: %zu, mismatches: %zu, "
      "refused: %zu\n",
      archives, revisions, compared, declined, mismatches, refused);
  return mismatches == 0 && refused == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("RCSINIT", "-x", 1);
  if (argc == 4 && std::strcmp(argv[1], "--heads") == 0) return write_heads(argv[2], argv[3]);
  if (argc >= 2 && std::strcmp(argv[1], "--keywords") == 0) return check_keywords(argc, argv);
  size_t archives = 0, revisions = 0, bytes = 0, mismatches = 0, refused = 0;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    RcsArchivePtr archive =
        archive_or_warning(read_archive(path, ArchiveRead::kWhole), false);
    if (!archive) {
      ++refused;
      continue;
    }
    ++archives;
    RevisionReader reader(archive);
    if (!reader.ok()) {
      std::fprintf(stderr, "refused: %s\n", reader.error().c_str());
      ++refused;
      continue;
    }
    for (const auto& node : archive->versions) {
      const std::string& number = *node.key;
      std::string ours;
      std::string theirs;
      ++revisions;
      bool read = reader.text(number, ours);
      bool checked_out = co_text(path, number, theirs);
      if (!read || !checked_out || ours != theirs) {
        ++mismatches;
        std::fprintf(stderr, "mismatch: %s %s%s%s\n", path.c_str(), number.c_str(),
                     read ? "" : ": ", read ? "" : reader.error().c_str());
      }
      bytes += theirs.size();
    }
  }
  std::printf("archives: %zu, revisions: %zu, bytes: %zu, mismatches: %zu, refused: %zu\n",
              archives, revisions, bytes, mismatches, refused);
  return mismatches == 0 && refused == 0 ? 0 : 1;
}
