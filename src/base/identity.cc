/*
 * Finds who runs the program and where, from environment variables and system calls. user_name
 * tries LOGNAME, then USER, then the password entry for the real user id, cached after the first
 * lookup. machine_identity joins three cleaned parts, the machine id file, the kernel boot id and
 * the pid namespace, with '/', once per process, unless an environment variable overrides it. Host
 * name and current directory come from buffers sized so that long values fit.
 */
#include "base/identity.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

std::string user_name() {
  // A set LOGNAME decides even when empty, so USER is consulted only when LOGNAME is unset.
  if (const char* name = std::getenv("LOGNAME")) return *name ? name : "UNKOWN";
  if (const char* name = std::getenv("USER")) return *name ? name : "UNKOWN";
  // Looked up once: every history record asks, and the user database may
  // sit behind a name service.
  static const std::string account = [] {
    const struct passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_name && *entry->pw_name ? std::string(entry->pw_name)
                                                      : std::string("UNKOWN");
  }();
  return account;
}

std::optional<std::string> host_name() {
  // One byte more than the buffer passed to gethostname stays NUL, so the string ends even when a
  // long name is cut without a terminator.
  std::vector<char> buffer(HOST_NAME_MAX + 2, '\0');
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  return std::string(buffer.data());
}

std::optional<std::string> current_dir() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
    if (errno != ERANGE) return std::nullopt;
    // Doubles the buffer, 256, 512, 1024 and so on, until getcwd fits or fails for another reason
    // than ERANGE.
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

// The first line of a small system file, blanks and '/' made '_'; "-" when
// it can't be read.
std::string identity_part(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Empty after trimming, including an unreadable source that gave "", becomes "-", so no part of
  // the identity is ever blank.
  if (text.empty()) return "-";
  for (char& c : text)
    if (c == '/' || static_cast<unsigned char>(c) <= ' ') c = '_';
  return text;
}

std::string first_line_of(const char* path) {
  std::ifstream file(path);
  std::string line;
  // A missing file and an empty first read both give "", which identity_part turns into "-".
  if (!file || !std::getline(file, line)) return {};
  return line;
}

// "pid:[4026531836]" -> "4026531836".
std::string pid_namespace() {
  std::vector<char> buffer(128, '\0');
  // readlink does not end its result with NUL, so the length it returns is used, and one byte is
  // kept spare.
  ssize_t length = ::readlink("/proc/self/ns/pid", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  std::string link(buffer.data(), static_cast<size_t>(length));
  auto open = link.find('[');
  auto close = link.rfind(']');
  // The text between the first '[' and the last ']'; a link without both is returned whole.
  if (open != std::string::npos && close != std::string::npos && close > open)
    return link.substr(open + 1, close - open - 1);
  return link;
}

}  // namespace

const std::string& machine_identity() {
  static const std::string identity = [] {
    // The override is cleaned like the other parts but not split, so it stands for the whole
    // identity.
    if (const char* given = std::getenv("HOB_MACHINE_IDENTITY"); given && *given)
      return identity_part(given);
    return identity_part(first_line_of("/etc/machine-id")) + "/" +
           identity_part(first_line_of("/proc/sys/kernel/random/boot_id")) + "/" +
           identity_part(pid_namespace());
  }();
  return identity;
}

std::string platform_name() {
  struct utsname names {};
  // An empty system name also falls back to "POSIX".
  if (::uname(&names) != 0 || !*names.sysname) return "POSIX";
  return names.sysname;
}
