// What tag and rtag plan for one directory: the archives that get the tag or
// lose it, carried out with one rcs run per group of equal operations, and
// what is said file by file.
#pragma once

#include <string>

#include "workdir/directory_plan.h"

class RunContext;

struct TagStep {
  std::string shown{};         // tag: the file's path for its T or D line
  bool deleting = false;       // its run removes the tag
  std::string revision{};      // else what the tag is set to, for the failure message
  std::string archive_path{};
  bool failure_counts = true;  // an rcs failure adds to the errors
  std::string notice{};        // a warning after the run, counted (rtag)
};

using TagPlan = DirectoryPlan<TagStep>;

// How a failed run names the tag and the archive: tag's plainly, rtag's in
// quotes.
enum class TagWording { kPlain, kQuoted };

// Carries out the directory's plan: each step's failure said (not under -q)
// and counted, its T or D line (not under -Q), its notice. The error count.
int carry_out_tag_plan(const RunContext& run, TagPlan& plan, const std::string& tag,
                       TagWording wording);
