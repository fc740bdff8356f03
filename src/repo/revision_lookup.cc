/*
 * Turns tags, dates and branch numbers into revision numbers of a parsed archive by walking the
 * next links of the trunk and of branches with ChainWalk. When force is unset, a lookup that finds
 * nothing falls back to the default head; when it is set, the lookup gives nothing. The file also
 * converts between dotted archive dates and seconds and picks unused branch numbers. It judges
 * changes to existing tags and checks -k options, tag names, revision names and option dates.
 */
#include "repo/revision_lookup.h"

#include <cstring>

#include "base/date_parser.h"
#include "base/file_util.h"

namespace {

using MaybeRevision = std::optional<std::string>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Text before the last dot: the branch of a revision, the revision a branch
// sprouts from. Empty when there is no dot.
std::string_view before_last_dot(std::string_view number) {
  // For example, "1.2.4" gives "1.2", and "1" gives an empty view.
  auto dot = number.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : number.substr(0, dot);
}

bool has_prefix_and_dot(std::string_view text, std::string_view prefix) {
  // The dot check keeps "1.20.1" from counting as being on "1.2", while "1.2.1" does.
  return text.size() > prefix.size() && text.starts_with(prefix) && text[prefix.size()] == '.';
}

// R.0.N, with more than two dots.
bool is_magic_branch(std::string_view value) {
  int dots = count_dots(value);
  if (dots <= 2 || dots % 2 == 0) return false;
  std::string_view branch_part = before_last_dot(value);
  auto dot = branch_part.rfind('.');
  return branch_part.substr(dot + 1) == "0";
}

// R.0.N -> R.N.
std::string magic_to_branch(std::string_view value) {
  std::string_view root = before_last_dot(before_last_dot(value));
  std::string branch(root);
  branch += value.substr(value.rfind('.'));
  return branch;
}

MaybeRevision not_found(const RcsArchive* archive, bool force) {
  if (force) return std::nullopt;
  return default_head(archive);
}

// The first revision of `branch` (1.2.1): the entry of the sprouting
// revision's branches list that lies on it. Null when the sprouting revision
// is missing or lists none; `has_branches` tells these apart.
const std::string* first_on_branch(const RcsArchive& archive, std::string_view branch,
                                   bool* has_branches = nullptr) {
  if (has_branches) *has_branches = false;
  const RcsRevision* root = archive.revision(before_last_dot(branch));
  if (!root || root->branches.empty()) return nullptr;
  if (has_branches) *has_branches = true;
  for (const auto& first : root->branches)
    if (has_prefix_and_dot(first, branch)) return &first;
  return nullptr;
}

// Links are followed at most once per revision the archive holds, so a
// corrupt archive whose chain loops ends as if the chain were broken.
class ChainWalk {
 public:
  ChainWalk(const RcsArchive& archive, std::string_view start)
      : archive_(archive), steps_left_(archive.versions.size()) {
    current_ = archive.revision(start);
  }
  const RcsRevision* current() const { return current_; }
  // Moves to the next revision; false at the end of the chain, at a link to
  // a missing revision, or when the chain loops.
  bool advance() {
    if (!current_ || current_->next.empty() || steps_left_ == 0) {
      // The walk counts as broken only when a link remains unfollowed because the budget ran out,
      // not at a normal chain end.
      broken_ = current_ && !current_->next.empty();
      current_ = nullptr;
      return false;
    }
    --steps_left_;
    current_ = archive_.revision(current_->next);
    broken_ = current_ == nullptr;
    return current_ != nullptr;
  }
  // Whether the walk stopped at a link that leads nowhere (or loops).
  bool broken() const { return broken_; }

 private:
  const RcsArchive& archive_;
  size_t steps_left_;
  const RcsRevision* current_ = nullptr;
  bool broken_ = false;
};

bool parse_number(std::string_view& text, int& value) {
  if (text.empty() || !is_digit(text.front())) return false;
  long long number = 0;
  while (!text.empty() && is_digit(text.front())) {
    number = number * 10 + (text.front() - '0');
    // Each field is capped at 99999 so the sum cannot overflow, and a longer field makes the text
    // no date.
    if (number > 99999) return false;
    text.remove_prefix(1);
  }
  value = static_cast<int>(number);
  return true;
}

// A dotted date as seconds since 1970; -1 when it is no date. Archives write
// years before 2000 with two digits; like the date parser, a year below 1900
// counts from 1900.
std::time_t dotted_date_to_time(std::string_view text) {
  int fields[6];
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != '.') return -1;
      text.remove_prefix(1);
    }
    if (!parse_number(text, fields[i])) return -1;
  }
  if (!text.empty()) return -1;
  struct tm broken {};
  // For example, "98" gives tm_year 98 and "2003" gives 103.
  broken.tm_year = fields[0] < 1900 ? fields[0] : fields[0] - 1900;
  broken.tm_mon = fields[1] - 1;
  broken.tm_mday = fields[2];
  broken.tm_hour = fields[3];
  broken.tm_min = fields[4];
  broken.tm_sec = fields[5];
  // This rejects years before 1970 and out-of-range fields; a seconds value of 60 is allowed, and
  // a day past the month's end is caught after timegm.
  if (broken.tm_year < 70 || broken.tm_mon < 0 || broken.tm_mon > 11 ||
      broken.tm_mday < 1 || broken.tm_hour > 23 || broken.tm_min > 59 || broken.tm_sec > 60)
    return -1;
  // timegm normalizes `broken` in place, so a copy is kept for the day check below.
  struct tm expected = broken;
  std::time_t time = ::timegm(&broken);
  // timegm quietly carries a 31st of April into May.
  if (time == -1 || broken.tm_mday != expected.tm_mday) return -1;
  return time;
}

}  // namespace

std::optional<std::string> resolve_revision(const RcsArchive* archive,
                                            std::string_view tag, std::string_view date,
                                            bool force) {
  if (!archive) return std::nullopt;
  if (!tag.empty() && !date.empty()) {
    auto revision = revision_for_tag(archive, tag, force);
    if (!revision) return std::nullopt;
    // A revision on a branch picks that branch; a trunk revision gives "1",
    // on which no date lookup finds anything.
    return revision_on_branch_by_date(archive, date, before_last_dot(*revision));
  }
  if (!tag.empty()) return revision_for_tag(archive, tag, force);
  if (!date.empty()) return revision_for_date(archive, date, force);
  return default_head(archive);
}

std::optional<std::string> revision_for_tag(const RcsArchive* archive,
                                            std::string_view tag, bool force) {
  if (!archive) return std::nullopt;
  if (tag.empty() || tag == "HEAD") {
    // A removed file has no head for a forced request.
    if (force && archive->found() && archive->in_attic()) return std::nullopt;
    return default_head(archive);
  }
  std::string_view number = tag;
  // A tag that starts with a digit is taken as a number and is never looked up as a symbol.
  if (!is_digit(tag.front())) {
    const std::string* value = archive->symbol(tag);
    if (!value) return not_found(archive, force);
    if (is_magic_branch(*value)) {
      if (auto tip = branch_tip(archive, magic_to_branch(*value), true)) return tip;
      // An empty branch stands for the revision it will sprout from.
      return std::string(before_last_dot(before_last_dot(*value)));
    }
    number = *value;
  }
  while (number.ends_with('.')) number.remove_suffix(1);
  // An even dot count names a branch, for example "1" or "1.2.4", and resolves to that branch's
  // tip.
  if (count_dots(number) % 2 == 0) return branch_tip(archive, number, force);
  if (archive->revision(number)) return std::string(number);
  return not_found(archive, force);
}

std::optional<std::string> branch_tip(const RcsArchive* archive, std::string_view branch,
                                      bool force) {
  if (!archive) return std::nullopt;
  if (branch.find('.') == std::string_view::npos) {
    // The trunk is walked from the head, newest first, so "1" finds the newest 1.x revision. With
    // the chain 2.1 followed by 1.5, "1" gives 1.5.
    for (ChainWalk walk(*archive, archive->head); walk.current(); walk.advance())
      if (has_prefix_and_dot(walk.current()->version, branch)) return walk.current()->version;
    return not_found(archive, force);
  }
  bool has_branches;
  const std::string* first = first_on_branch(*archive, branch, &has_branches);
  if (!first) {
    // When the sprouting revision exists but lists no branches at all, the result is nothing even
    // without force. A missing sprouting revision, or branches that miss this one, go to not_found
    // instead.
    if (archive->revision(before_last_dot(branch)) && !has_branches) return std::nullopt;
    return not_found(archive, force);
  }
  ChainWalk walk(*archive, *first);
  if (!walk.current()) return not_found(archive, force);
  std::string last = walk.current()->version;
  while (walk.advance()) last = walk.current()->version;
  // A walk stopped by a dangling or looping link is treated as not found, rather than giving the
  // last revision it reached.
  if (walk.broken()) return not_found(archive, force);
  return last;
}

std::optional<std::string> default_head(const RcsArchive* archive) {
  if (!archive) return std::nullopt;
  if (!archive->default_branch.empty())
    return branch_tip(archive, archive->default_branch, true);
  if (archive->head.empty()) return std::nullopt;
  return archive->head;
}

std::optional<std::string> revision_for_date(const RcsArchive* archive,
                                             std::string_view date, bool force) {
  if (!archive) return std::nullopt;
  if (!archive->default_branch.empty()) {
    // When no revision on the default branch is old enough, the lookup continues on the trunk.
    if (auto on_branch = revision_on_branch_by_date(archive, date, archive->default_branch))
      return on_branch;
  }
  const RcsRevision* candidate = nullptr;
  const RcsRevision* last = nullptr;
  for (ChainWalk walk(*archive, archive->head); walk.current(); walk.advance()) {
    last = walk.current();
    // The trunk is newest first, so the first revision not after the date is the answer.
    if (compare_rcs_dates(last->date, date) <= 0) {
      candidate = last;
      break;
    }
  }
  if (candidate && candidate->version != "1.1") return candidate->version;
  // A vendor revision imported after 1.1 is newer than 1.1.
  if (auto vendor = revision_on_branch_by_date(archive, date, "1.1.1")) return vendor;
  if (!last) return std::nullopt;
  // Here `last` is the oldest trunk revision. When it is newer than the date, force gives nothing;
  // otherwise that oldest revision is returned.
  if (force && compare_rcs_dates(last->date, date) > 0) return std::nullopt;
  return last->version;
}

std::optional<std::string> revision_on_branch_by_date(const RcsArchive* archive,
                                                      std::string_view date,
                                                      std::string_view branch) {
  if (!archive || branch.find('.') == std::string_view::npos) return std::nullopt;
  const std::string* first = first_on_branch(*archive, branch);
  if (!first) return std::nullopt;
  std::optional<std::string> found;
  for (ChainWalk walk(*archive, *first); walk.current(); walk.advance()) {
    // A branch chain runs oldest first, so the walk stops at the first revision after the date and
    // keeps the one before it.
    if (compare_rcs_dates(walk.current()->date, date) > 0) break;
    found = walk.current()->version;
  }
  return found;
}

int compare_rcs_dates(std::string_view a, std::string_view b) {
  // Dotted fields have fixed widths, so a longer date is later. For example, "99.12.31.23.59.59"
  // has 17 characters and sorts before "2000.01.01.00.00.00", which has 19.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::time_t revision_time(const RcsArchive* archive, std::string_view revision,
                          std::string* dotted, int offset) {
  // A null archive gives 0, while a missing revision or an unreadable date gives -1.
  if (!archive) return 0;
  const RcsRevision* entry = archive->revision(revision);
  if (!entry) return -1;
  std::time_t time = dotted_date_to_time(entry->date);
  if (time == -1) return -1;
  time -= offset;
  if (dotted) *dotted = format_rcs_date(time);
  return time;
}

std::string format_rcs_date(std::time_t time) {
  struct tm broken {};
  ::gmtime_r(&time, &broken);
  // Years before 2000 are written with two digits, as archives store them: 1999 becomes "99" and
  // 2003 stays "2003".
  int year = broken.tm_year >= 100 ? broken.tm_year + 1900 : broken.tm_year;
  char text[64];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d.%02d.%02d.%02d", year, broken.tm_mon + 1,
                broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec);
  return text;
}

std::string new_branch_number(const RcsArchive* archive, std::string_view revision) {
  std::string root(revision);
  for (int n = 2;; n += 2) {
    std::string branch = root + "." + std::to_string(n);
    if (branch_tip(archive, branch, true)) continue;
    std::string magic = root + ".0." + std::to_string(n);
    bool symbol_uses_it = false;
    if (archive) {
      for (const auto& symbol : archive->symbols) {
        if (symbol.data == magic) {
          symbol_uses_it = true;
          break;
        }
      }
    }
    if (!symbol_uses_it) return magic;
  }
}

TagChange judge_tag_change(const RcsArchive& archive, std::string_view tag, bool branch,
                           std::string_view revision) {
  const std::string* value = archive.symbol(tag);
  if (!value) return TagChange::kNew;
  // A value names a branch when it has an even dot count or is a magic branch number.
  bool names_branch = count_dots(*value) % 2 == 0 || is_magic_branch(*value);
  if (!branch) {
    if (names_branch) return TagChange::kBranchToRevision;
    return *value == revision ? TagChange::kSame : TagChange::kMoveRevisionTag;
  }
  if (!names_branch) return TagChange::kRevisionToBranch;
  // R.0.N and R.N both sprout from R.
  std::string_view sprouts_from(*value);
  sprouts_from = sprouts_from.substr(0, sprouts_from.rfind('.'));
  if (is_magic_branch(*value)) sprouts_from = sprouts_from.substr(0, sprouts_from.rfind('.'));
  return sprouts_from == revision ? TagChange::kSame : TagChange::kMoveBranch;
}

std::string refused_tag_change(TagChange change, const RcsArchive& archive, std::string_view tag,
                               std::string_view where, std::string_view revision) {
  std::string t(tag), w(where), r(revision);
  // kMoveBranch reads the tag's current value from `archive`, so the tag is assumed to be there,
  // as it is whenever judge_tag_change gave that value for the same archive. kNew, kSame and
  // kMoveRevisionTag give an empty text.
  switch (change) {
    case TagChange::kBranchToRevision:
      return format_text("%s is a branch tag in %s; not made a revision tag (-F does that)",
                         t.c_str(), w.c_str());
    case TagChange::kRevisionToBranch:
      return format_text("%s is a revision tag in %s; not made a branch tag (-F does that)",
                         t.c_str(), w.c_str());
    case TagChange::kMoveBranch:
      return format_text("branch tag %s in %s names branch %s; not moved to %s (-F does that)",
                         t.c_str(), w.c_str(), archive.symbol(tag)->c_str(), r.c_str());
    default:
      return {};
  }
}

bool tag_is_branch(std::string_view file, std::string_view tag, const ArchiveList& archives) {
  // A numeric tag is judged by its dot count alone, without looking at any archive.
  if (!tag.empty() && is_digit(tag.front())) return count_dots(tag) % 2 == 0;
  auto node = archives.lookup(file);
  if (!node || !node->data) return false;
  const std::string* value = node->data->symbol(tag);
  if (!value) return false;
  return count_dots(*value) % 2 == 0 || is_magic_branch(*value);
}

std::optional<std::string> branch_of_tag(std::string_view file, std::string_view tag,
                                         const ArchiveList& archives) {
  auto node = archives.lookup(file);
  if (!node || !node->data) return std::nullopt;
  const std::string* value = node->data->symbol(tag);
  if (!value) return std::nullopt;
  if (count_dots(*value) % 2 == 0) return *value;
  if (is_magic_branch(*value)) return magic_to_branch(*value);
  return std::nullopt;
}

Expected<std::string> check_keyword_option(std::optional<std::string_view> option) {
  static constexpr const char* kValid[] = {"kv", "kvl", "k", "v", "o", "b"};
  if (option) {
    for (const char* valid : kValid)
      if (*option == valid) return "-k" + std::string(*option);
  }
  Problem problem{"Please retry with a valid -k option"};
  problem.notes.push_back("invalid -k option");
  problem.listing = "\tvalid options are:\n";
  for (const char* valid : kValid) problem.listing += format_text("\t\t-k%s\n", valid);
  return unexpected(std::move(problem));
}

Status check_tag_name(std::string_view name) {
  static constexpr const char kForbidden[] = "$,.:;@";
  std::string shown(name);
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.empty() || !is_letter(name.front()))
    return unexpected(make_problem(0, "tag `%s' must start with a letter", shown.c_str()));
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // Only printable ASCII from '!' to '~' passes, so spaces and bytes above 127 are refused.
    if (byte < '!' || byte > '~')
      return unexpected(
          make_problem(0, "tag `%s' has non-visible graphic characters", shown.c_str()));
    if (std::strchr(kForbidden, c))
      return unexpected(make_problem(0, "tag `%s' must not contain the characters `%s'",
                                     shown.c_str(), kForbidden));
  }
  return {};
}

Status check_revision_name(std::string_view value) {
  // HEAD and BASE pass here, but check_new_tag_name refuses them as names for new tags.
  if (value == "HEAD" || value == "BASE") return {};
  if (!value.empty() && value.front() >= '0' && value.front() <= '9') {
    // Handed to the RCS programs as typed: nothing in it may read as more.
    if (value.find_first_not_of("0123456789.") != std::string_view::npos)
      return unexpected(make_problem(0, "numeric revision `%s' may hold only digits and dots",
                                     std::string(value).c_str()));
    return {};
  }
  return check_tag_name(value);
}

Status check_new_tag_name(std::string_view name) {
  if (Status checked = check_tag_name(name); !checked) return checked;
  if (name == "HEAD" || name == "BASE")
    return unexpected(make_problem(0, "tag `%s' is a reserved name", std::string(name).c_str()));
  return {};
}

Expected<std::string> option_date_to_rcs(std::string_view text) {
  std::string date(text);
  std::time_t time = parse_date(date.c_str());
  // parse_date reports failure as -1, and that is turned into a problem naming the text.
  if (time == -1) return unexpected(make_problem(0, "Can't parse date/time: %s", date.c_str()));
  return format_rcs_date(time);
}
