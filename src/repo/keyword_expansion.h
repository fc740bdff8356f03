// Keyword expansion as `co` does it under RCSINIT=-x, done in-process so that
// a checkout needs no child: the text of a revision (from the revision
// reader) with $Id$, $Revision$ ... replaced by their values for the modes
// kv, kvl, k, o, b and v. Whatever is not known to come out byte for byte as
// co writes it is declined, and the caller runs co for that file: a text
// holding "$Log" (co inserts log messages there), a keyword whose value runs
// to the end of its line without a closing "$" (co mangles those), an archive
// with locks (the Locker value and Id's locker then depend on who checks
// out), and revision entries without an author or state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "repo/rcs_archive.h"
#include "repo/revision_reader.h"

enum class KeywordMode { kKeyValue, kKeyValueLocker, kKey, kOld, kBinary, kValue };

// The mode of a keyword option as co takes it ("-kkv", "-ko" ...); an empty
// option is the archive's own mode (kv when it names none). nullopt for any
// other option ("-V4" ...): co must handle it.
std::optional<KeywordMode> keyword_mode_for(std::string_view keyword_option,
                                            const RcsArchive& archive);

// What the keywords of one revision say.
struct KeywordValues {
  const RcsArchive* archive = nullptr;
  const RcsRevision* revision = nullptr;
  // The archive's path as $Source$ and $Header$ give it (full_archive_path).
  std::string archive_path{};
  // $Name$: the symbolic name the revision was asked for by, else empty.
  std::string name{};
};

// The archive path as co shows it for `path` handed to it from directory
// `cwd`: absolute paths as given, others with leading "./" dropped after
// `cwd` and "/".
std::string full_archive_path(std::string_view path, std::string_view cwd);

// "2026/12/13 17:09:28" for the archive date "2026.12.13.17.09.28" (and
// "92.04.03..." for 1992); empty when it can't be read.
std::string keyword_date(std::string_view archive_date);

// Appends `text` with its keywords expanded in `mode`; false (with `out` as
// it was) when the text is one co must expand.
bool expand_keywords(std::string_view text, KeywordMode mode, const KeywordValues& values,
                     std::string& out);

// The working text co writes for `revision` (a revision number) of the
// reader's archive under `keyword_option`, appended to `out`: the reader's
// text with keywords expanded. False when co must write it: `declined` then
// says why (the reader's error for a damaged archive).
bool checkout_text(RevisionReader& reader, std::string_view revision,
                   std::string_view keyword_option, const std::string& archive_path,
                   const std::string& name, std::string& out, std::string* declined = nullptr);
