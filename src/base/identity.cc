#include "base/identity.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

std::string user_name() {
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
  std::vector<char> buffer(HOST_NAME_MAX + 2, '\0');
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  return std::string(buffer.data());
}

std::optional<std::string> current_dir() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::string platform_name() {
  struct utsname names {};
  if (::uname(&names) != 0 || !*names.sysname) return "POSIX";
  return names.sysname;
}
