// Fuzz target for HOB/Reposit.ory (and HOB/Root) as someone else may hand
// them over: the input is the file's text, in a working directory under a
// scratch repository root that holds a few directories. The repository
// directory read from it must be a normalised path of an existing directory,
// or the read must end in a fatal report; the recorded root is one line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/file_util.h"
#include "base/paths.h"
#include "fuzz/fuzz_support.h"
#include "repo/rcs_archive.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"

namespace {

std::string working_directory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  catch_fatal_reports();
  std::string scratch = make_scratch_directory("repository_fuzz");
  fuzz_run().root = scratch + "/root";
  for (const char* dir : {"/root", "/root/HOBROOT", "/root/proj", "/root/proj/sub", "/outside",
                          "/work", "/work/HOB"})
    if (::mkdir((scratch + dir).c_str(), 0700) != 0) std::abort();
  working_directory = scratch + "/work";
  if (::chdir(working_directory.c_str()) != 0) std::abort();
  write_whole_file(ADM_ENTRIES, "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (::chdir(working_directory.c_str()) != 0) std::abort();
  write_whole_file(ADM_REPOSITORY, text);
  write_whole_file(ADM_ROOT, text);
  try {
    std::string repository = repository_of_directory(fuzz_run(), "", ".").or_exit();
    std::string normalised = repository;
    normalize_path(normalised);
    if (normalised != repository || !is_directory(repository)) {
      std::fprintf(stderr, "repository directory \"%s\" is not a normalised directory\n",
                   repository.c_str());
      std::abort();
    }
    repository_relative_name(fuzz_run(), repository);
    if (auto root = recorded_root("").or_exit()) {
      if (root->find('\n') != std::string::npos) std::abort();
    }
  } catch (const FatalReport&) {
  }
  return 0;
}
