/*
 * Rebuilds revision texts, log messages and per-line annotations from an RCS archive's bytes held
 * in memory. The constructor's parse() indexes each revision's log and text as views into the
 * archive's contents, keyed by revision number. path_to() finds the chain of revisions from the
 * head down the trunk and out along branches. apply_edits() replays each revision's edit script
 * over a list of TextLine views, and lines(), text() and annotate() all walk that chain. Every
 * failure leaves its message in error_, after which ok() is false and path_to() refuses all
 * further requests.
 */
#include "repo/revision_reader.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The lines of a text; an empty text has none.
void split_lines(std::string_view text, std::vector<TextLine>& out, int32_t tag) {
  out.clear();
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Each line keeps its newline. A text not ending in one gives a last line that runs to the
    // end, so "a\nb" yields "a\n" and "b".
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    const char* stop = found ? static_cast<const char*>(found) + 1 : end;
    out.push_back({p, static_cast<uint32_t>(stop - p), tag});
    p = stop;
  }
}

// A number of an edit command, at most a line count can be.
bool take_number(const char*& p, const char* end, size_t& out) {
  // At least one digit is needed. The value is checked after every digit, so it never grows past
  // the uint32_t range before the next multiply, and "99999999999" is refused instead of wrapping.
  if (p == end || *p < '0' || *p > '9') return false;
  size_t value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<size_t>(*p - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return false;
    ++p;
  }
  out = value;
  return true;
}

// Applies the edit script `script` ("dLINE COUNT" deletes COUNT lines from
// LINE on, "aLINE COUNT" adds the COUNT lines that follow after LINE; lines
// numbered from 1 in `from`, commands in ascending order) to `from`, giving
// `to`. Each deleted line is handed to `deleted`; added lines get `tag`.
// Returns an empty string, or what is wrong with the script.
template <typename Deleted>
std::string apply_edits(const std::vector<TextLine>& from, std::string_view script,
                        std::vector<TextLine>& to, int32_t tag, Deleted&& deleted) {
  to.clear();
  to.reserve(from.size() + 16);
  // Every command must start at or after `copied`, which keeps the commands ascending and keeps
  // them from overlapping.
  size_t copied = 0;  // lines of `from` dealt with
  const char* p = script.data();
  const char* end = p + script.size();
  while (p < end) {
    char command = *p++;
    size_t line = 0;
    size_t count = 0;
    if ((command != 'a' && command != 'd') || !take_number(p, end, line) || p == end ||
        *p++ != ' ' || !take_number(p, end, count) || p == end || *p++ != '\n')
      return "its edit script cannot be read";
    if (command == 'd') {
      // line == 0 is tested first so that line - 1 cannot wrap around.
      if (line == 0 || line - 1 < copied || line - 1 > from.size() ||
          count > from.size() - (line - 1))
        return "its edit script deletes lines out of order or past the end";
      to.insert(to.end(), from.begin() + static_cast<long>(copied),
                from.begin() + static_cast<long>(line - 1));
      // Deleted lines are reported in order before `copied` moves past them; annotate uses this to
      // learn which lines a revision brought in.
      for (size_t i = line - 1; i < line - 1 + count; ++i) deleted(from[i]);
      copied = line - 1 + count;
    } else {
      // An add goes after line LINE, so LINE may equal `copied` (right after a delete ending
      // there), may be 0 (before the first line), and may be at most from.size() (after the last).
      if (line < copied || line > from.size())
        return "its edit script adds lines out of order or past the end";
      to.insert(to.end(), from.begin() + static_cast<long>(copied),
                from.begin() + static_cast<long>(line));
      copied = line;
      for (size_t i = 0; i < count; ++i) {
        // The added lines are the next `count` lines of the script itself, kept as views into it.
        // The last may lack its newline when the script ends there, and a script that runs out
        // first is refused.
        if (p == end) return "its edit script ends inside added lines";
        const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const char* stop = found ? static_cast<const char*>(found) + 1 : end;
        to.push_back({p, static_cast<uint32_t>(stop - p), tag});
        p = stop;
      }
    }
  }
  // The lines after the last command are kept. Example: for from = a, c, x and the script "a1
  // 1\nb\nd3 1\n", a1 copies a and adds b (copied 1), then d3 copies c and deletes x (copied 3),
  // so nothing remains here and the result is a, b, c.
  to.insert(to.end(), from.begin() + static_cast<long>(copied), from.end());
  return {};
}

std::string_view prefix_components(std::string_view number, size_t count) {
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    pos = number.find('.', pos);
    if (pos == std::string_view::npos) return number;
    if (i + 1 < count) ++pos;
  }
  return number.substr(0, pos);
}

size_t component_count(std::string_view number) {
  size_t count = 1;
  for (char c : number) count += c == '.';
  return count;
}

}  // namespace

// Copies the line in runs up to and including each '@', skipping the second '@' of a doubled pair,
// so "x @@\n" becomes "x @\n"; a lone '@' is copied unchanged.
void append_text_line(std::string& out, const TextLine& line) {
  const char* p = line.data;
  const char* end = p + line.size;
  while (p < end) {
    const void* at = std::memchr(p, '@', static_cast<size_t>(end - p));
    if (!at) {
      out.append(p, static_cast<size_t>(end - p));
      return;
    }
    const char* q = static_cast<const char*>(at) + 1;
    out.append(p, static_cast<size_t>(q - p));
    // The second '@' of a pair is the quoting.
    p = (q < end && *q == '@') ? q + 1 : q;
  }
}

RevisionReader::RevisionReader(RcsArchivePtr archive) : archive_(std::move(archive)) {
  if (!archive_ || !archive_->read_whole()) {
    error_ = "archive not read whole";
    return;
  }
  parse();
}

bool RevisionReader::fail(const std::string& what) {
  error_ = "`" + archive_->path + "' is damaged: " + what;
  return false;
}

bool RevisionReader::parse() {
  const std::string& bytes = archive_->contents;
  // Parsing starts at the archive's description offset. Only blanks may come before the
  // description's '@' string, and the header before it is not read here.
  size_t pos = archive_->description_offset;
  const size_t end = bytes.size();
  auto skip_space = [&] {
    while (pos < end && is_space(bytes[pos])) ++pos;
  };
  auto word = [&] {
    size_t start = pos;
    while (pos < end && !is_space(bytes[pos]) && bytes[pos] != ';' && bytes[pos] != '@') ++pos;
    return std::string_view(bytes).substr(start, pos - start);
  };
  // An '@' string at pos; its inside, quoting kept.
  auto string = [&](std::string_view& out) {
    skip_space();
    if (pos >= end || bytes[pos] != '@') return false;
    size_t start = ++pos;
    for (;;) {
      // Each "@@" pair is skipped so that only a single '@' ends the string. Having no closing '@'
      // before the end of the bytes fails, which is how a cut-off text is caught.
      size_t at = bytes.find('@', pos);
      if (at == std::string::npos) return false;
      if (at + 1 < end && bytes[at + 1] == '@') {
        pos = at + 2;
        continue;
      }
      out = std::string_view(bytes).substr(start, at - start);
      pos = at + 1;
      return true;
    }
  };

  std::string_view description;
  if (!string(description)) return fail("its description cannot be read");
  for (;;) {
    skip_space();
    if (pos >= end) break;
    std::string_view number = word();
    if (number.empty() || !archive_->revision(number))
      return fail("its revision texts hold an unknown entry near byte " + std::to_string(pos));
    DeltaText delta;
    skip_space();
    if (word() != "log" || !string(delta.log))
      return fail("the log message of " + std::string(number) + " cannot be read");
    // Fields a later RCS may add before the text: "word values;".
    for (;;) {
      skip_space();
      std::string_view key = word();
      if (key == "text") break;
      if (key.empty()) return fail("the text of " + std::string(number) + " cannot be read");
      for (;;) {
        skip_space();
        if (pos >= end) return fail("the text of " + std::string(number) + " cannot be read");
        if (bytes[pos] == ';') {
          ++pos;
          break;
        }
        std::string_view ignored;
        if (bytes[pos] == '@') {
          if (!string(ignored))
            return fail("the text of " + std::string(number) + " cannot be read");
        } else if (word().empty()) {
          return fail("the text of " + std::string(number) + " cannot be read");
        }
      }
    }
    if (!string(delta.text)) return fail("the text of " + std::string(number) + " cannot be read");
    // Of two texts for one revision the first stays, as with entries.
    deltas_.emplace(number, delta);
  }
  return true;
}

const RevisionReader::DeltaText* RevisionReader::delta_of(const RcsRevision& revision) {
  auto found = deltas_.find(revision.version);
  if (found == deltas_.end()) {
    fail("it holds no text for revision " + revision.version);
    return nullptr;
  }
  return &found->second;
}

bool RevisionReader::path_to(std::string_view revision, std::vector<const RcsRevision*>& trunk,
                             std::vector<const RcsRevision*>& branch) {
  trunk.clear();
  branch.clear();
  // A reader that has failed once, here or in parse(), refuses every further path, since ok() only
  // looks at the stored message.
  if (!ok()) return false;
  size_t components = component_count(revision);
  if (components % 2 != 0 || !archive_->revision(revision))
    return fail("it has no revision " + std::string(revision));
  // Every step is bounded by the number of entries: a link can lead nowhere
  // new only that often.
  const size_t limit = archive_->versions.size() + 1;
  std::string_view trunk_point = prefix_components(revision, 2);
  const RcsRevision* at = archive_->revision(archive_->head);
  while (at) {
    trunk.push_back(at);
    if (at->version == trunk_point) break;
    if (trunk.size() > limit || at->next.empty()) {
      at = nullptr;
      break;
    }
    at = archive_->revision(at->next);
  }
  if (!at) return fail("its trunk does not lead to " + std::string(trunk_point));
  for (size_t level = 2; 2 * level <= components; ++level) {
    std::string_view branch_number = prefix_components(revision, 2 * level - 1);
    std::string_view target = prefix_components(revision, 2 * level);
    const RcsRevision* next = nullptr;
    for (const std::string& first : at->branches)
      if (prefix_components(first, 2 * level - 1) == branch_number &&
          component_count(first) == 2 * level)
        next = archive_->revision(first);
    size_t steps = 0;
    for (;;) {
      // A missing link, or more steps than the archive has revisions, ends the search, so a loop
      // of next links cannot run forever.
      if (!next || ++steps > limit)
        return fail("its branches do not lead to " + std::string(revision));
      branch.push_back(next);
      if (next->version == target) break;
      next = next->next.empty() ? nullptr : archive_->revision(next->next);
    }
    at = next;
  }
  return true;
}

bool RevisionReader::lines(std::string_view revision, std::vector<TextLine>& out) {
  std::vector<const RcsRevision*> trunk;
  std::vector<const RcsRevision*> branch;
  if (!path_to(revision, trunk, branch)) return false;
  // Only the head's text is whole. Every other revision on the path is an edit script applied to
  // the text before it: first down the trunk, then out along the branches.
  const DeltaText* head = delta_of(*trunk.front());
  if (!head) return false;
  split_lines(head->text, out, 0);
  std::vector<TextLine> next;
  auto ignore = [](const TextLine&) {};
  auto step = [&](const RcsRevision* revision) {
    const DeltaText* delta = delta_of(*revision);
    if (!delta) return false;
    std::string wrong = apply_edits(out, delta->text, next, 0, ignore);
    if (!wrong.empty()) return fail("revision " + revision->version + ": " + wrong);
    out.swap(next);
    return true;
  };
  for (size_t i = 1; i < trunk.size(); ++i)
    if (!step(trunk[i])) return false;
  for (const RcsRevision* revision : branch)
    if (!step(revision)) return false;
  return true;
}

bool RevisionReader::text(std::string_view revision, std::string& out) {
  std::vector<TextLine> text_lines;
  if (!lines(revision, text_lines)) return false;
  size_t size = 0;
  for (const TextLine& line : text_lines) size += line.size;
  out.reserve(out.size() + size);
  for (const TextLine& line : text_lines) append_text_line(out, line);
  return true;
}

bool RevisionReader::annotate(std::string_view revision, std::vector<AnnotatedLine>& out) {
  out.clear();
  std::vector<const RcsRevision*> trunk;
  std::vector<const RcsRevision*> branch;
  if (!path_to(revision, trunk, branch)) return false;
  const RcsRevision* trunk_point = trunk.back();

  // The text at the trunk point, each line tagged with its place there.
  std::vector<TextLine> at_point;
  if (!lines(trunk_point->version, at_point)) return false;
  // A nonnegative tag is the line's index in the trunk point's text, so its origin can still be
  // looked up after the branches have moved it.
  for (size_t i = 0; i < at_point.size(); ++i) at_point[i].tag = static_cast<int32_t>(i);

  // Along the branches a line added by the k-th revision gets tag -2 - k.
  std::vector<TextLine> current = at_point;
  std::vector<TextLine> next;
  auto ignore = [](const TextLine&) {};
  for (size_t k = 0; k < branch.size(); ++k) {
    const DeltaText* delta = delta_of(*branch[k]);
    if (!delta) return false;
    std::string wrong =
        apply_edits(current, delta->text, next, -2 - static_cast<int32_t>(k), ignore);
    if (!wrong.empty()) return fail("revision " + branch[k]->version + ": " + wrong);
    current.swap(next);
  }
  std::vector<TextLine> result = std::move(current);

  // The trunk point's lines that are still there are followed down the
  // trunk: a line that an older revision does not have came with the
  // revision after it. Lines no longer needed are untagged (-1).
  std::vector<const RcsRevision*> origin(at_point.size(), nullptr);
  // `needed` marks the trunk-point lines that survive into `result`, and `left` counts those whose
  // origin is still unknown. A tag seen twice counts once.
  std::vector<char> needed(at_point.size(), 0);
  size_t left = 0;
  for (const TextLine& line : result)
    if (line.tag >= 0 && !needed[static_cast<size_t>(line.tag)]) {
      needed[static_cast<size_t>(line.tag)] = 1;
      ++left;
    }
  for (TextLine& line : at_point)
    if (!needed[static_cast<size_t>(line.tag)]) line.tag = -1;
  current = std::move(at_point);
  const RcsRevision* at = trunk_point;
  const size_t limit = archive_->versions.size() + 1;
  size_t steps = 0;
  while (left > 0) {
    // Each step goes one revision older on the trunk. Applying older's script to at's text gives
    // older's text, so every line that script deletes is one that `at` brought in.
    const RcsRevision* older = at->next.empty() ? nullptr : archive_->revision(at->next);
    // The walk stops early once every needed line has an origin. It also stops when the trunk ends
    // or runs longer than the archive has revisions.
    if (!older || ++steps > limit) break;
    const DeltaText* delta = delta_of(*older);
    if (!delta) return false;
    auto deleted = [&](const TextLine& line) {
      if (line.tag >= 0 && !origin[static_cast<size_t>(line.tag)]) {
        origin[static_cast<size_t>(line.tag)] = at;
        --left;
      }
    };
    // Lines the older revision adds get tag -1, so if a still older revision deletes them they are
    // not counted.
    std::string wrong = apply_edits(current, delta->text, next, -1, deleted);
    if (!wrong.empty()) return fail("revision " + older->version + ": " + wrong);
    current.swap(next);
    at = older;
  }
  out.reserve(result.size());
  for (const TextLine& line : result) {
    const RcsRevision* by = nullptr;
    if (line.tag >= 0)
      by = origin[static_cast<size_t>(line.tag)] ? origin[static_cast<size_t>(line.tag)] : at;
    else
      by = branch[static_cast<size_t>(-2 - line.tag)];
    out.push_back({line, by});
  }
  return true;
}

bool RevisionReader::log_message(std::string_view revision, std::string& out) const {
  auto found = deltas_.find(revision);
  if (found == deltas_.end()) return false;
  // The whole log is wrapped as one TextLine only to reuse the "@@" collapsing, and its newlines
  // pass through unchanged. This method never touches error_.
  TextLine whole{found->second.log.data(), static_cast<uint32_t>(found->second.log.size()), 0};
  out.clear();
  append_text_line(out, whole);
  return true;
}
