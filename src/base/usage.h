// Usage texts: the first line is a format taking the program and command names, the
// rest are printed as they stand.
#pragma once

#include <initializer_list>

// Prints the text and ends the program: on standard error with status 1, as
// for a mistake or -H, or, once help was asked for, on standard output with
// status 0.
[[noreturn]] void show_usage(std::initializer_list<const char*> lines);

// --help: usage texts are the answer asked for, not a complaint.
void set_usage_as_help(bool on);

// -H or --help: the command shows its usage text and does nothing else.
void set_usage_requested(bool on);
bool usage_requested();
