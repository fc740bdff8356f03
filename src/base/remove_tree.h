// Removing a directory tree in-process, as "rm -fr"/"rm -r" would, without
// ever following a symbolic link: a link inside the tree (or the path itself
// when it is a link) is removed, never what it points to.
#pragma once

#include <string>

class RunContext;

// Traces "-> system('rm' '-fr' 'PATH')" ('-r' without `force`) under -t and
// does nothing under -n (result 0). Removes everything it can and returns 0
// when the path is gone, or -1 with errno from the first failure. With `force`
// a missing path is not a failure. "." and ".." are refused (EINVAL).
int remove_tree(const RunContext& run, const std::string& path, bool force);
