// The directory a walk callback is called for: every callback of the tree
// walk gets one, so the top directory is named one way everywhere.
#pragma once

#include <string>
#include <string_view>

#include "base/paths.h"
#include "repo/rcs_archive.h"
#include "workdir/entries_file.h"

struct WalkPlace {
  WalkPlace() = default;
  // `path`: the directory as typed from where the command started, "" at
  // the top (or "." when the user typed "./FILE").
  WalkPlace(std::string path, std::string repository)
      : directory(path.empty() ? "." : path), path(std::move(path)),
        repository(std::move(repository)) {}

  // The directory as the user sees it: "." at the top, "sub/deep" below.
  std::string directory = ".";
  // The same as a prefix for the names under it: "" at the top. The history
  // log records it as it is.
  std::string path;
  // Its repository directory ("" when none).
  std::string repository;
  // Its Entries (null outside working directories, and when entering or
  // leaving) and its archives (null unless the walk loads them).
  EntriesList* entries = nullptr;
  const ArchiveList* archives = nullptr;

  // A file of the directory as messages name it: the bare name at the top.
  std::string shown(std::string_view file) const {
    return directory == "." ? std::string(file) : join_path(directory, file);
  }
  // A file of the directory with the directory's path as typed before it:
  // the line a file listing (U, T, annotations ...) prints, which keeps a
  // "./" the user typed.
  std::string path_of(std::string_view file) const { return join_path(path, file); }
};
