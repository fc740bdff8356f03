// Who and where: login name, host name, current directory.
#pragma once

#include <optional>
#include <string>

// LOGNAME, else USER, else the password database, else "UNKOWN" (stored in
// files with that spelling). A set but empty LOGNAME gives "UNKOWN".
std::string user_name();
// gethostname(), or nullopt when that fails.
std::optional<std::string> host_name();
// getcwd() of any length; nullopt on failure.
std::optional<std::string> current_dir();
// The operating system hob runs on, as uname() names it ("Linux"); "POSIX"
// when uname() fails.
std::string platform_name();
