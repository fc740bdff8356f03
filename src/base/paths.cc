/*
 * Path helpers that work on text alone, with '/' as the only separator; none of them touch the
 * file system. normalize_path edits a string in place, dropping empty and "." components.
 * resolve_path also folds "..". path_inside builds on resolve_path and is_absolute_path to decide
 * whether a path stays under a root.
 */
#include "base/paths.h"

#include <vector>

std::string::size_type first_separator(std::string_view path) {
  return path.find('/');
}

std::string::size_type last_separator(std::string_view path) {
  return path.rfind('/');
}

void strip_trailing_separators(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

void normalize_path(std::string& path) {
  // pos is the start of the component being examined; removed notes that a component has been
  // erased.
  std::string::size_type pos = 0;
  bool removed = false;
  for (;;) {
    std::string::size_type sep = path.find('/', pos);
    if (sep == std::string::npos) {
      strip_trailing_separators(path);
      return;
    }
    std::string_view component(path.data() + pos, sep - pos);
    // Only the empty component before the very first '/' is a root. For ".//b", erasing "./"
    // leaves "/b", but removed marks that empty start as not a root, so it goes too and the result
    // is "b".
    bool leading_root = component.empty() && pos == 0 && !removed;
    if ((!component.empty() || leading_root) && component != ".") {
      pos = sep + 1;
      continue;
    }
    // Erasing a component together with its separator brings the next component to pos, so pos
    // does not move.
    path.erase(pos, sep - pos + 1);
    removed = true;
  }
}

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return joined;
}

std::string base_name(std::string_view path) {
  auto sep = last_separator(path);
  return std::string(sep == std::string::npos ? path : path.substr(sep + 1));
}

std::string dir_name(std::string_view path) {
  auto sep = last_separator(path);
  if (sep == std::string::npos) return "";
  if (sep == 0) return "/";
  return std::string(path.substr(0, sep));
}

bool is_absolute_path(std::string_view path) {
  return !path.empty() && path[0] == '/';
}

std::string resolve_path(std::string_view path) {
  bool absolute = is_absolute_path(path);
  std::vector<std::string_view> kept;
  size_t begin = 0;
  // `<=` lets the last component be read: for "a/b" the second pass reads "b" with end at size,
  // then begin becomes size+1 and the loop ends.
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(begin, end - begin);
    begin = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // A ".." cancels the last kept name, but not a ".." kept earlier by a relative path. At the
      // top of an absolute path it is dropped, so "/../etc" gives "/etc".
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(component);
      continue;
    }
    kept.push_back(component);
  }
  std::string resolved = absolute ? "/" : "";
  for (std::string_view component : kept) {
    // This check stops a second '/' from following the root.
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    resolved += component;
  }
  return resolved;
}

std::optional<std::string> path_inside(std::string_view root, std::string_view path) {
  std::string resolved = resolve_path(path);
  if (!is_absolute_path(resolved)) {
    // A relative result is read from the root, so it leaves the root only when it starts with
    // "..".
    if (resolved == ".." || resolved.starts_with("../")) return std::nullopt;
    return resolved;
  }
  if (!is_absolute_path(root)) return std::nullopt;
  std::string base = resolve_path(root);
  // Under root "/" every absolute path is inside; dropping the leading '/' gives the relative
  // form, and "/" itself gives "".
  if (base == "/") return resolved.substr(1);
  if (resolved == base) return std::string();
  // The '/' check keeps "/rx" from matching the root "/r".
  if (resolved.size() > base.size() && resolved.starts_with(base) && resolved[base.size()] == '/')
    return resolved.substr(base.size() + 1);
  return std::nullopt;
}
