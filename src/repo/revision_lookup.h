// Turning a request (nothing, a revision or branch number, a tag, a date, or a
// tag and a date) into a revision number of one archive, and the checks and
// conversions that belong with revision names: dotted dates, revision times,
// the -k option, tag names, new branch numbers.
//
// Revision numbers have an odd number of dots (1.4, 1.2.1.3), branch numbers
// an even one (1, 1.2.1). A symbol value R.0.N is a magic branch number
// standing for branch R.N. Dotted dates are "%02d.%02d.%02d.%02d.%02d.%02d" in
// Greenwich time, years before 2000 with two digits, as in the archives.
//
// The lookups never report anything: what is not there gives no result (or
// the head, when not forced) and the caller decides what to say. Every
// function takes a null archive.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "repo/rcs_archive.h"

// The revision for a tag and/or a date, the default head for neither. An
// empty tag or date is no tag or date. With both, the tag names a branch (or
// a revision on one) and the date picks on that branch; a trunk tag with a
// date gives nothing. `force`: a name that does not apply to the file gives
// nothing instead of the head.
std::optional<std::string> resolve_revision(const RcsArchive* archive,
                                            std::string_view tag, std::string_view date,
                                            bool force);

// "HEAD" or "", a symbol, a revision number or a branch number.
std::optional<std::string> revision_for_tag(const RcsArchive* archive,
                                            std::string_view tag, bool force);

// The latest revision on a branch (1 for the trunk, 1.2.1 ...).
std::optional<std::string> branch_tip(const RcsArchive* archive, std::string_view branch,
                                      bool force);

// The tip of the default branch when there is one, else the head.
std::optional<std::string> default_head(const RcsArchive* archive);

// The newest revision not later than `date` (dotted): on the default branch
// when it has one, else on the trunk, where a vendor revision on 1.1.1 wins
// over 1.1.
std::optional<std::string> revision_for_date(const RcsArchive* archive,
                                             std::string_view date, bool force);

std::optional<std::string> revision_on_branch_by_date(const RcsArchive* archive,
                                                      std::string_view date,
                                                      std::string_view branch);

// Negative, zero or positive. A four-digit-year date is later than any
// two-digit-year one, so a longer text is later.
int compare_rcs_dates(std::string_view a, std::string_view b);

// The date of `revision` as seconds since 1970 less `offset`, written in
// dotted form to `dotted` when given; 0 for a null archive, -1 when the
// revision or its date is unknown.
std::time_t revision_time(const RcsArchive* archive, std::string_view revision,
                          std::string* dotted, int offset);

// `time` as a dotted date.
std::string format_rcs_date(std::time_t time);

// A free branch number at `revision` for a new branch tag: the magic form
// revision.0.N with the least even N that neither a branch nor a symbol uses.
std::string new_branch_number(const RcsArchive* archive, std::string_view revision);

// What setting the symbol `tag` of `archive` would do to a tag already
// there: `revision` is the revision the tag is set to, or, for a branch tag
// (`branch`), the revision its new branch sprouts from.
enum class TagChange {
  kNew,               // no such symbol yet
  kSame,              // already so (a branch tag: already sprouting there)
  kMoveRevisionTag,   // a revision tag moves to another revision
  kBranchToRevision,  // a branch tag would become a revision tag
  kRevisionToBranch,  // a revision tag would become a branch tag
  kMoveBranch,        // a branch tag would name a branch elsewhere
};
TagChange judge_tag_change(const RcsArchive& archive, std::string_view tag, bool branch,
                           std::string_view revision);
// Why a change that would destroy a branch tag, or turn a tag into the other
// kind, is not made without -F (`where` names the file); empty for a change
// that is made.
std::string refused_tag_change(TagChange change, const RcsArchive& archive, std::string_view tag,
                               std::string_view where, std::string_view revision);

// Whether `tag` names a branch of `file`, whose archive is looked up in
// `archives` (numeric tags are judged by their dots alone).
bool tag_is_branch(std::string_view file, std::string_view tag, const ArchiveList& archives);

// The branch number a symbolic `tag` of `file` stands for (R.N for a magic
// R.0.N); nothing when it names no branch or is not a symbol of the file.
std::optional<std::string> branch_of_tag(std::string_view file, std::string_view tag,
                                         const ArchiveList& archives);

// The checks of names and values a user gives in options: each returns what
// is wrong, and the command says it (these end a command: or_exit()).

// "-k" followed by `option` (kv, kvl, k, v, o or b); for anything else, or
// no option, "invalid -k option" with the valid ones listed.
Expected<std::string> check_keyword_option(std::optional<std::string_view> option);

// Whether `name` can be a tag; what is wrong with it otherwise.
Status check_tag_name(std::string_view name);
// The same for a name a command puts on archives (tag, rtag, import): HEAD
// and BASE, which every -r reads as the head and the working revision, are
// refused as well, so that no archive holds a tag nobody can ask for.
Status check_new_tag_name(std::string_view name);

// Whether `value` can name a revision to look up: "HEAD", "BASE", a number
// of digits and dots, or a name check_tag_name accepts.
Status check_revision_name(std::string_view value);

// A free-form date as a dotted date, or "Can't parse date/time: TEXT".
Expected<std::string> option_date_to_rcs(std::string_view text);
