// Usage texts (each command's comes from its option table): the first line
// is a format taking the program and command names, the rest are printed as they
// stand.
#pragma once

#include <span>

// Prints the text and ends the program: on standard error with status 1, as
// for a mistake or -H, or, once help was asked for, on standard output with
// status 0.
[[noreturn]] void show_usage(std::span<const char* const> lines);

// --help: usage texts are the answer asked for, not a complaint.
void set_usage_as_help(bool on);
