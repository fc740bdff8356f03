/*
 * Reads one line of stdin as a yes-or-no answer, judged by its first character.
 */
#include "base/prompt.h"

#include <cstdio>

bool ask_yes_no() {
  std::fflush(stderr);
  int first = std::getchar();
  int c = first;
  while (c != EOF && c != '\n') c = std::getchar();
  return first == 'y' || first == 'Y';
}
