// Usage texts: the first line is a format taking prog_name and cmd_name, the
// rest are printed as they stand.
#pragma once

#include <initializer_list>

[[noreturn]] void show_usage(std::initializer_list<const char*> lines);
