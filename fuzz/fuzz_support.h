// What the fuzz targets of hostile working-directory and repository files
// share: a private scratch directory, and fatal reports turned into an
// exception that the target catches. A fatal report ("cannot read ...",
// "there is no repository ...") is a sound answer to hostile input; what
// must never happen is a crash, a hang or a sanitizer's finding.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/report.h"
#include "base/run_context.h"

struct FatalReport {};

// The target's one run, quiet as a command under -Q: no warning per input.
inline RunContext& fuzz_run() {
  static RunContext run = [] {
    RunContext quiet;
    quiet.quiet = true;
    quiet.set_really_quiet(true);
    return quiet;
  }();
  return run;
}

// Registered first, so it runs last: the other exit clean-ups (locks,
// temporary files) have done their work when it throws.
inline void throw_fatal_report() { throw FatalReport{}; }

inline void catch_fatal_reports() { add_exit_cleanup(throw_fatal_report); }

// A fresh directory under $TMPDIR (or /tmp) for the whole run.
inline std::string make_scratch_directory(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base && *base ? base : "/tmp") + "/" + name + "." +
                     std::to_string(::getpid());
  if (::mkdir(path.c_str(), 0700) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

inline void write_whole_file(const std::string& path, std::string_view text) {
  FILE* stream = std::fopen(path.c_str(), "wb");
  if (!stream || std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
      std::fclose(stream) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// An archive file held in memory, refilled for each input: its descriptor,
// and a path through which the archive reader opens it by name.
struct MemoryArchive {
  int fd = -1;
  std::string path;

  void open() {
    fd = ::memfd_create("archive", 0);
    if (fd < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path = "/proc/self/fd/" + std::to_string(fd);
  }

  // Holds exactly `size` bytes of `data`, read from the start.
  void fill(const void* data, size_t size) {
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) ||
        ::lseek(fd, 0, SEEK_SET) != 0)
      std::abort();
  }
};
