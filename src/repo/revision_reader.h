// Revision texts and log messages of an archive read whole
// (ArchiveRead::kWhole), taken from its bytes without running a program: the
// text of any revision, trunk or branch, byte for byte what `co -p -ko` gives,
// the log message of each revision, and who last changed each line of a
// revision. Keywords are left as stored.
//
// The trunk keeps the head's whole text and, for each older revision, the
// edits that make it from the next newer one; a branch keeps the edits that
// make each revision from the one before it, starting at its branch point.
// Texts are kept as lists of lines pointing into the archive's bytes, and an
// edit script changes the list, never the bytes.
//
// Nothing is printed here: a damaged archive gives false and a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "repo/rcs_archive.h"

// One line of a revision's text: bytes of the archive with "@@" still
// standing for "@", its newline included when it has one (only a text's last
// line may lack it).
struct TextLine {
  const char* data = nullptr;
  uint32_t size = 0;
  // Free for the edits' users: the annotation keeps where a line came from.
  int32_t tag = 0;
};

// Appends the line's bytes as the revision holds them.
void append_text_line(std::string& out, const TextLine& line);

// A line of an annotated revision and the revision that last changed it.
struct AnnotatedLine {
  TextLine line;
  const RcsRevision* revision = nullptr;
};

class RevisionReader {
 public:
  // Finds the description and every revision's log and text in the archive
  // (which must have been read whole); ok() says whether they were readable.
  explicit RevisionReader(RcsArchivePtr archive);

  bool ok() const { return error_.empty(); }
  // Why the last call failed: "`PATH' is damaged: ...".
  const std::string& error() const { return error_; }
  const RcsArchive& archive() const { return *archive_; }

  // The text of `revision` (a revision number of the archive) as lines.
  bool lines(std::string_view revision, std::vector<TextLine>& out);
  // The same as bytes, appended to `out`.
  bool text(std::string_view revision, std::string& out);
  // The lines of `revision`, each with the revision that brought it in
  // last: following a branch back through its branch point to the trunk,
  // a line belongs to the oldest revision since which it has been there.
  bool annotate(std::string_view revision, std::vector<AnnotatedLine>& out);
  // The log message of `revision` as written; false when it has none.
  bool log_message(std::string_view revision, std::string& out) const;

 private:
  struct DeltaText {
    std::string_view log;   // "@@" still doubled
    std::string_view text;  // the head's whole text, or an edit script
  };
  // The revisions from the head down the trunk to the branch point of
  // `revision` (or to it), and those after along the branches.
  bool path_to(std::string_view revision, std::vector<const RcsRevision*>& trunk,
                std::vector<const RcsRevision*>& branch);
  const DeltaText* delta_of(const RcsRevision& revision);
  bool parse();
  bool fail(const std::string& what);

  RcsArchivePtr archive_;
  std::unordered_map<std::string_view, DeltaText> deltas_;
  std::string error_;
};
