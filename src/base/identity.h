// Who and where: login name, host name, which machine, current directory.
#pragma once

#include <optional>
#include <string>

// LOGNAME, else USER, else the password database, else "UNKOWN" (stored in
// files with that spelling). A set but empty LOGNAME gives "UNKOWN".
std::string user_name();
// gethostname(), or nullopt when that fails.
std::optional<std::string> host_name();
// What tells this machine, boot and process-number space from any other
// that may carry the same host name (a cloned virtual machine, a container):
// "MACHINE/BOOT/PIDNS" from /etc/machine-id, the kernel's boot id and the
// process's pid namespace, "-" for any that can't be read. Blank-free. The
// environment variable HOB_MACHINE_IDENTITY, when set and not empty, stands
// for it instead (blanks made "_"), so that tests can act as two machines.
const std::string& machine_identity();
// getcwd() of any length; nullopt on failure.
std::optional<std::string> current_dir();
// The operating system hob runs on, as uname() names it ("Linux"); "POSIX"
// when uname() fails.
std::string platform_name();
