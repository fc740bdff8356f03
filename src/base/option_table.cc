/*
 * Keeps the flat list of declared letters behind every option table. The parser's letter string
 * and the usage lines are built up as rows are added, so every lookup and string follows
 * declaration order.
 */
#include "base/option_table.h"

#include <cstdio>
#include <cstdlib>

#include "base/usage.h"

const OptionInfo* OptionList::find(char letter) const {
  for (const OptionInfo& option : options_)
    if (option.letter == letter) return &option;
  return nullptr;
}

std::string OptionList::offered_words() const {
  std::string words;
  for (const OptionInfo& option : options_) {
    if (option.listing == OptionListing::kHidden) continue;
    if (!words.empty()) words += ' ';
    words += '-';
    words += option.letter;
    if (option.takes_argument) words += ':';
  }
  return words;
}

void OptionList::usage() const { show_usage(usage_); }

void OptionList::add_text(const char* line) { usage_.push_back(line); }

void OptionList::add_option(char letter, bool takes_argument, OptionListing listing) {
  // Aborting makes a duplicate show on the table's first construction; otherwise find would
  // quietly return only the earlier row.
  if (find(letter)) {
    // A table is written once, by hand: a letter twice is a slip of its author.
    std::fprintf(stderr, "option table: -%c declared twice\n", letter);
    std::abort();
  }
  options_.push_back({letter, takes_argument, listing});
  letters_ += letter;
  if (takes_argument) letters_ += ':';
}

// `letter` must be declared, because find returns null for an unknown one; callers pass letters
// the parser has already accepted.
std::size_t OptionList::index_of(char letter) const {
  return static_cast<std::size_t>(find(letter) - options_.data());
}
