// Option parsing as every command does it: starts at argv[1], stops at the
// first word that is not an option (or after "--"), never reorders words.
#pragma once

class OptionParser {
 public:
  OptionParser(int argc, char** argv, const char* options);
  // The next option letter, '?' on an error (already reported on stderr,
  // naming argv[0]), or -1 at the end of the options.
  int next();
  // The argument of the last option that takes one.
  const char* argument() const { return argument_; }
  // Index of the first word after the options.
  int index() const { return index_; }
  // Between words, when the next word is exactly `word` (a long option such
  // as "--help"): consumes it and says so. Never inside a group of letters.
  bool take_word(const char* word);

 private:
  int argc_;
  char** argv_;
  const char* options_;
  const char* argument_ = nullptr;
  int index_ = 1;
  int char_index_ = 0;  // position inside a group of letters such as -qn
};
