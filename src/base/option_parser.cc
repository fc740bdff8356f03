/*
 * Reads option letters from argv one call at a time. index_ names the current word and char_index_
 * the letter inside it; zero means the parser is between words. next moves both forward and leaves
 * the last option's value in argument_. take_word matches whole words only, and only while
 * char_index_ is zero.
 */
#include "base/option_parser.h"

#include <cstdio>
#include <cstring>

OptionParser::OptionParser(int argc, char** argv, const char* options)
    : argc_(argc), argv_(argv), options_(options) {}

int OptionParser::next() {
  argument_ = nullptr;
  if (char_index_ == 0) {
    if (index_ >= argc_) return -1;
    const char* word = argv_[index_];
    if (word[0] != '-' || word[1] == '\0') return -1;
    if (std::strcmp(word, "--") == 0) {
      ++index_;
      return -1;
    }
    char_index_ = 1;
  }
  const char* word = argv_[index_];
  // After this increment char_index_ points past the letter, so at_end tells whether the letter
  // ended its word: in "-qd", after 'q' it points at 'd'.
  int letter = static_cast<unsigned char>(word[char_index_++]);
  // ':' is refused here because strchr would otherwise find a separator in the letter string and
  // accept it as an option.
  const char* spec = letter == ':' ? nullptr : std::strchr(options_, letter);
  bool at_end = word[char_index_] == '\0';
  if (!spec) {
    std::fprintf(stderr, "%s: invalid option -- '%c'\n", argv_[0], letter);
    if (at_end) {
      ++index_;
      char_index_ = 0;
    }
    return '?';
  }
  if (spec[1] != ':') {
    if (at_end) {
      ++index_;
      char_index_ = 0;
    }
    return letter;
  }
  // A value glued on, as in "-rtag", starts right after the letter; otherwise the next word is the
  // value.
  if (!at_end) {
    argument_ = word + char_index_;
  } else if (index_ + 1 < argc_) {
    argument_ = argv_[++index_];
  } else {
    std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", argv_[0], letter);
    ++index_;
    char_index_ = 0;
    return '?';
  }
  ++index_;
  char_index_ = 0;
  return letter;
}

bool OptionParser::take_word(const char* word) {
  if (char_index_ != 0 || index_ >= argc_ || std::strcmp(argv_[index_], word) != 0)
    return false;
  ++index_;
  return true;
}
