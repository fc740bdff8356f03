/*
 * Produces a revision's checked-out text with keywords such as $Id$ and $Revision$ expanded, in
 * the form co writes them. checkout_text picks the mode from the -k option or the archive's own
 * mode, copies the stored text unchanged for o and b, and otherwise looks up the revision and
 * hands its stored text to expand_keywords, which scans for '$' and rewrites each recognized
 * keyword from values prepared once per text. Archives with locks, texts containing $Log, a
 * missing author or state, an unreadable date and a value left open at the end of a line are all
 * declined: checkout_text returns false and, when asked, a reason.
 */
#include "repo/keyword_expansion.h"

#include <cstdio>
#include <cstring>

namespace {

enum class Keyword { kAuthor, kDate, kHeader, kId, kLocker, kName, kRCSfile, kRevision, kSource,
                     kState, kNone };

// Exact, case-sensitive lookup: "id" or "ID" is no keyword.
Keyword keyword_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Keyword> kNames[] = {
      {"Author", Keyword::kAuthor}, {"Date", Keyword::kDate},         {"Header", Keyword::kHeader},
      {"Id", Keyword::kId},         {"Locker", Keyword::kLocker},     {"Name", Keyword::kName},
      {"RCSfile", Keyword::kRCSfile}, {"Revision", Keyword::kRevision},
      {"Source", Keyword::kSource}, {"State", Keyword::kState}};
  for (const auto& [known, keyword] : kNames)
    if (name == known) return keyword;
  return Keyword::kNone;
}

constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A path as co writes it into a value: characters that would end the value
// or split it are written as escapes.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case ' ': out += "\\040"; break;
      case '$': out += "\\044"; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
}

std::string_view base_of(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The values that don't change from keyword to keyword of one text.
struct Prepared {
  const KeywordValues& values;
  std::string date;
};

// Requires a non-null revision, which expand_keywords checks before any value is made. Header and
// Id share the form path, revision, date, author, state; Id shortens the path to its last
// component, e.g. "f.c,v 1.2 2001/02/03 04:05:06 a Exp" for the archive "/r/f.c,v".
void append_value(std::string& out, Keyword keyword, const Prepared& p) {
  const RcsRevision& r = *p.values.revision;
  switch (keyword) {
    case Keyword::kAuthor: out += r.author; break;
    case Keyword::kDate: out += p.date; break;
    case Keyword::kHeader:
    case Keyword::kId:
      append_escaped(out, keyword == Keyword::kId ? base_of(p.values.archive_path)
                                                  : std::string_view(p.values.archive_path));
      out += ' ';
      out += r.version;
      out += ' ';
      out += p.date;
      out += ' ';
      out += r.author;
      out += ' ';
      out += r.state;
      break;
    case Keyword::kLocker: break;  // archives with locks are declined
    case Keyword::kName: out += p.values.name; break;
    case Keyword::kRCSfile: append_escaped(out, base_of(p.values.archive_path)); break;
    case Keyword::kRevision: out += r.version; break;
    case Keyword::kSource: append_escaped(out, p.values.archive_path); break;
    case Keyword::kState: out += r.state; break;
    case Keyword::kNone: break;
  }
}

}  // namespace

// An explicit option must carry the -k prefix ("-kb" is binary, "kb" is refused); the archive's
// own mode is compared without it, and an empty option together with an empty archive mode means
// kv.
std::optional<KeywordMode> keyword_mode_for(std::string_view keyword_option,
                                            const RcsArchive& archive) {
  std::string_view mode = keyword_option;
  if (mode.empty()) {
    mode = archive.expand_mode;
    if (mode.empty()) return KeywordMode::kKeyValue;
  } else {
    if (!mode.starts_with("-k")) return std::nullopt;
    mode.remove_prefix(2);
  }
  if (mode == "kv") return KeywordMode::kKeyValue;
  if (mode == "kvl") return KeywordMode::kKeyValueLocker;
  if (mode == "k") return KeywordMode::kKey;
  if (mode == "o") return KeywordMode::kOld;
  if (mode == "b") return KeywordMode::kBinary;
  if (mode == "v") return KeywordMode::kValue;
  return std::nullopt;
}

// Traced: ".//./x,v" loses "./", then the slash, then "./" again, leaving "x,v"; with cwd "/w" the
// result is "/w/x,v", and a cwd already ending in '/' gets no second slash.
std::string full_archive_path(std::string_view path, std::string_view cwd) {
  if (path.starts_with('/')) return std::string(path);
  while (path.starts_with("./")) {
    path.remove_prefix(2);
    while (path.starts_with('/')) path.remove_prefix(1);
  }
  std::string full(cwd);
  if (!full.ends_with('/')) full += '/';
  full += path;
  return full;
}

// Needs exactly six dot-separated numbers of one to four digits and nothing after them; anything
// else gives an empty string, which expand_keywords treats as a decline. "99.01.02.03.04.05" has
// its first dot at index 2 and becomes "1999/01/02 03:04:05"; "2001.02.03.04.05.06" keeps its
// year.
std::string keyword_date(std::string_view archive_date) {
  int part[6];
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    if (at >= archive_date.size() || archive_date[at] < '0' || archive_date[at] > '9') return {};
    int value = 0;
    size_t digits = 0;
    while (at < archive_date.size() && archive_date[at] >= '0' && archive_date[at] <= '9') {
      value = value * 10 + (archive_date[at++] - '0');
      if (++digits > 4) return {};
    }
    part[i] = value;
    if (i < 5) {
      if (at >= archive_date.size() || archive_date[at] != '.') return {};
      ++at;
    }
  }
  if (at != archive_date.size()) return {};
  // Years of the last century were written with two digits.
  int year = archive_date.find('.') == 2 ? 1900 + part[0] : part[0];
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d", year, part[1], part[2],
                part[3], part[4], part[5]);
  return buffer;
}

// Appends to out. Every false return leaves out as it was: the checks before the loop return
// before anything is appended, and the one failure inside the loop trims out back to start_size.
bool expand_keywords(std::string_view text, KeywordMode mode, const KeywordValues& values,
                     std::string& out) {
  // o and b copy the text without checking the archive or the revision.
  if (mode == KeywordMode::kOld || mode == KeywordMode::kBinary) {
    out.append(text);
    return true;
  }
  const RcsRevision* revision = values.revision;
  if (!values.archive || !revision || !values.archive->locks.empty() || revision->author.empty() ||
      revision->state.empty() || text.find("$Log") != std::string_view::npos)
    return false;
  Prepared prepared{values, keyword_date(revision->date)};
  if (prepared.date.empty()) return false;
  size_t start_size = out.size();
  out.reserve(out.size() + text.size() + 64);
  size_t at = 0;
  const size_t n = text.size();
  while (at < n) {
    const void* found = std::memchr(text.data() + at, '$', n - at);
    if (!found) {
      out.append(text.substr(at));
      break;
    }
    size_t dollar = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    out.append(text.substr(at, dollar - at));
    size_t stop = dollar + 1;
    while (stop < n && is_letter(text[stop])) ++stop;
    Keyword keyword = keyword_named(text.substr(dollar + 1, stop - dollar - 1));
    // Examples: "$$Id$" yields an empty name at the first '$', which is copied, and the scan
    // restarts on the second '$'; "$Idx$" and a "$Id" at the very end of the text are copied as
    // they stand.
    if (keyword == Keyword::kNone || stop == n || (text[stop] != '$' && text[stop] != ':')) {
      // Not a keyword: the letters as they are; what stopped them is looked
      // at afresh (it may open a keyword itself).
      out.append(text.substr(dollar, stop - dollar));
      at = stop;
      continue;
    }
    size_t end = stop;  // the closing '$'
    // An old value such as "$Id: f.c,v 1.1 ... $" is skipped up to its closing '$'; a newline or
    // the end of the text before it declines the whole text.
    if (text[stop] == ':') {
      while (end < n && text[end] != '$' && text[end] != '\n') ++end;
      if (end == n || text[end] != '$') {
        out.resize(start_size);
        return false;
      }
    }
    std::string_view name = text.substr(dollar + 1, stop - dollar - 1);
    // kKey writes "$Id$", kValue only the value with no delimiters, and kv and kvl "$Id: value $";
    // kvl adds nothing more here because the Locker value is always empty.
    if (mode == KeywordMode::kKey) {
      out += '$';
      out.append(name);
      out += '$';
    } else if (mode == KeywordMode::kValue) {
      append_value(out, keyword, prepared);
    } else {
      out += '$';
      out.append(name);
      out += ": ";
      append_value(out, keyword, prepared);
      out += " $";
    }
    at = end + 1;
  }
  return true;
}

bool checkout_text(RevisionReader& reader, std::string_view revision,
                   std::string_view keyword_option, const std::string& archive_path,
                   const std::string& name, std::string& out, std::string* declined) {
  auto say = [&](const std::string& why) {
    if (declined) *declined = why;
    return false;
  };
  // The reader's error becomes the reason; declined may be null when the caller wants no reason.
  if (!reader.ok()) return say(reader.error());
  const RcsArchive& archive = reader.archive();
  std::optional<KeywordMode> mode = keyword_mode_for(keyword_option, archive);
  if (!mode) return say("keyword option " + std::string(keyword_option));
  if (*mode == KeywordMode::kOld || *mode == KeywordMode::kBinary) {
    if (!reader.text(revision, out)) return say(reader.error());
    return true;
  }
  // The revision is looked up only for expanding modes; o and b above never need it.
  KeywordValues values{&archive, archive.revision(revision), archive_path, name};
  if (!values.revision) return say("no revision " + std::string(revision));
  std::string stored;
  if (!reader.text(revision, stored)) return say(reader.error());
  if (!expand_keywords(stored, *mode, values, out)) return say("keywords co must expand");
  return true;
}
