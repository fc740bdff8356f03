/*
 * Writes a new vendor archive in RCS format directly and puts it in place. create_vendor_archive
 * opens the source and makes a temporary beside the target. It registers that temporary so an exit
 * or signal removes it, has write_vendor_archive emit the header, the doubled-at text and the
 * tail, then sets the mode and links the temporary in without replacing anything. The pending
 * temporary is the one piece of shared state, and it changes only while signals are deferred.
 */
#include "repo/archive_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "base/signals.h"
#include "repo/revision_lookup.h"

namespace {

struct LeaderRow {
  const char* suffix;
  const char* leader;
};

// comment_leader_for scans these rows in order and uses the first row whose suffix equals the
// lower-cased suffix exactly. The "" row catches names with no dot or a trailing dot.
constexpr LeaderRow kCommentLeaders[] = {
    {"a", "-- "},    {"ada", "-- "},  {"asm", ";; "},  {"mac", ";; "},  {"bat", ":: "},
    {"cmd", ":: "},  {"c", " * "},    {"cs", " * "},   {"h", " * "},    {"l", " * "},
    {"p", " * "},    {"pas", " * "},  {"y", " * "},    {"ye", " * "},   {"yr", " * "},
    {"c++", "// "},  {"cc", "// "},   {"cpp", "// "},  {"cxx", "// "},  {"hh", "// "},
    {"hpp", "// "},  {"hxx", "// "},  {"cl", ";;; "},  {"cmf", "c "},   {"f", "c "},
    {"for", "c "},   {"csh", "# "},   {"e", "# "},     {"in", "# "},    {"pl", "# "},
    {"r", "# "},     {"sh", "# "},    {"", "# "},      {"el", "; "},    {"ml", "; "},
    {"me", ".\\\" "}, {"mm", ".\\\" "}, {"ms", ".\\\" "}, {"man", ".\\\" "}, {"1", ".\\\" "},
    {"2", ".\\\" "}, {"3", ".\\\" "}, {"4", ".\\\" "}, {"5", ".\\\" "}, {"6", ".\\\" "},
    {"7", ".\\\" "}, {"8", ".\\\" "}, {"9", ".\\\" "}, {"ps", "% "},   {"red", "% "},
    {"sl", "% "},    {"tex", "% "},
};
constexpr const char* kDefaultLeader = "# ";

// The temporary of an archive being written, removed by a fatal error or a
// signal before it is linked into place. Process-wide on purpose (the
// signal handler reaches it); only changed with signals deferred.
std::string pending_temp;

// Runs from the exit cleanup and from the termination handler; an empty path means nothing is
// pending.
void remove_pending_temp() {
  if (!pending_temp.empty()) ::unlink(pending_temp.c_str());
}

void remove_pending_temp_on_signal(int) { remove_pending_temp(); }

// The cleanup hooks are installed once, on the first temporary, and the string is assigned under
// deferral so a handler never sees it half-written.
void set_pending_temp(const std::string& path) {
  static bool hooked = false;
  signals_defer_begin();
  if (!hooked) {
    hooked = true;
    add_exit_cleanup(remove_pending_temp);
    register_for_termination(remove_pending_temp_on_signal);
  }
  pending_temp = path;
  signals_defer_end();
}

void forget_pending_temp() {
  signals_defer_begin();
  pending_temp.clear();
  signals_defer_end();
}

// True only when every byte went out.
bool put(FILE* archive, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), archive) == text.size();
}

}  // namespace

// The arguments are formatted once into text, because a va_list can be walked only once. The text
// is then passed through "%s" so that any '%' in it is not read as a format again.
void report_import_problem(FILE* import_log, int error_number, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat_text(format, args);
  va_end(args);
  if (import_log) report_problem_to(import_log, 0, error_number, "%s", text.c_str());
  report_problem(0, error_number, "%s", text.c_str());
}

// "dir.d/Makefile" loses its directory to become "Makefile", which has no dot and so gets "# ".
// "a.b.ADA" yields "ada" and so "-- ".
std::string comment_leader_for(std::string_view file_name) {
  if (auto sep = file_name.rfind('/'); sep != std::string_view::npos)
    file_name.remove_prefix(sep + 1);
  auto dot = file_name.rfind('.');
  std::string suffix = dot == std::string_view::npos ? "" : std::string(file_name.substr(dot + 1));
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const LeaderRow& row : kCommentLeaders)
    if (suffix == row.suffix) return row.leader;
  return kDefaultLeader;
}

// For "a@b@@c" the chunks are "a@", "b@", "@" and "c", and each at-sign gets one extra '@', giving
// "a@@b@@@@c". Empty text writes nothing and returns 1.
int write_at_doubled(std::string_view text, FILE* archive) {
  while (!text.empty()) {
    auto at = text.find('@');
    // Up to and including the at-sign, which then goes out once more.
    size_t length = at == std::string_view::npos ? text.size() : at + 1;
    if (std::fwrite(text.data(), 1, length, archive) != length) return -1;
    if (at != std::string_view::npos && std::fputc('@', archive) == EOF) return -1;
    text.remove_prefix(length);
  }
  return 1;
}

Expected<int> write_vendor_archive(FILE* archive, int source_fd, const std::string& source_name,
                                   const VendorRelease& release, std::time_t now,
                                   const std::string& author, const std::string& expand_mode) {
  const std::string& branch = release.vendor_branch;
  const std::string& root = release.vendor_root;
  // The vendor revision takes the present, the trunk revision the second
  // before: a revision dated in the future would make every check-in on the
  // branch fail ("Date ... precedes ...") until that second has passed.
  const std::string trunk_date = format_rcs_date(now - 1);
  const std::string vendor_date = format_rcs_date(now);

  std::string header;
  header += "head     " + root + ";\n";
  header += "branch   " + branch + ";\n";
  header += "access   ;\n";
  header += "symbols  ";
  for (auto tag = release.release_tags.rbegin(); tag != release.release_tags.rend(); ++tag)
    header += *tag + ":" + branch + ".1 ";
  header += release.vendor_tag + ":" + branch + ";\n";
  header += "locks    ; strict;\n";
  header += "comment  @" + comment_leader_for(source_name) + "@;\n";
  if (!expand_mode.empty()) header += "expand   @" + expand_mode + "@;\n";
  header += "\n";
  header += "\n" + root + "\n";
  header += "date     " + trunk_date + ";  author " + author + ";  state Exp;\n";
  header += "branches " + branch + ".1;\n";
  header += "next     ;\n";
  header += "\n" + branch + ".1\n";
  header += "date     " + vendor_date + ";  author " + author + ";  state Exp;\n";
  header += "branches ;\n";
  header += "next     ;\n\n";
  header += "\ndesc\n";
  header += "@@\n\n\n";
  header += "\n" + root + "\n";
  header += "log\n";
  header += "@Initial revision\n@\n";
  // The trunk's text opens here with '@'. The source bytes follow, and the tail closes it.
  header += "text\n@";
  // fwrite need not set errno, so EIO stands in when errno is zero.
  if (!put(archive, header)) return errno ? errno : EIO;

  char block[65536];
  for (;;) {
    ssize_t n = ::read(source_fd, block, sizeof block);
    // A read interrupted by a signal is retried rather than treated as an error.
    if (n < 0 && errno == EINTR) continue;
    // A read failure is a problem carrying the errno, such as EISDIR for a directory, and not an
    // errno result. It is returned without being reported.
    if (n < 0)
      return unexpected(
          make_problem(errno, "cannot read file %s for copying", source_name.c_str()));
    if (n == 0) break;
    if (write_at_doubled(std::string_view(block, n), archive) < 0) return errno ? errno : EIO;
  }

  // The tail closes the trunk text, then gives the vendor revision its log message with at-signs
  // doubled and an empty text "@@", since that revision equals the trunk.
  std::string tail = "@\n\n";
  tail += "\n" + branch + ".1\n";
  tail += "log\n@";
  if (!put(archive, tail) || write_at_doubled(release.message, archive) < 0 ||
      !put(archive, "@\ntext\n@@\n"))
    return errno ? errno : EIO;
  return 0;
}

Expected<int> create_vendor_archive(const RunContext& run, const VendorRelease& release, const std::string& archive_path,
                                    const std::string& source_file, FILE* import_log,
                                    const std::string& expand_mode) {
  // The trace names the step as an fopen and is printed even under -n, which then returns before
  // touching anything.
  if (run.trace) std::fprintf(stderr, "-> fopen(%s,w+b)\n", archive_path.c_str());
  if (run.noexec) return 0;

  int source_fd = ::open(source_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (source_fd < 0)
    return unexpected(
        make_problem(errno, "cannot open %s (mode %s)", source_file.c_str(), "r"));
  // The source's status supplies the archive's permissions later.
  struct stat source_status;
  if (::fstat(source_fd, &source_status) != 0) {
    Problem problem = make_problem(errno, "cannot fstat %s", source_file.c_str());
    ::close(source_fd);
    return unexpected(std::move(problem));
  }

  // The first archive of a directory makes its archive directory.
  if (short_names) make_shared_directory(run, dir_name(archive_path));

  // The name ends in '_' so that archive listings never take it for an archive.
  std::string temp = archive_path + ",XXXXXX_";
  // Signals are deferred from creating the file until it is registered, so a signal in between
  // cannot leave the temporary behind. mkstemps keeps the one-character "_" suffix and replaces
  // the six Xs before it.
  signals_defer_begin();
  int fd = ::mkstemps(temp.data(), 1);
  int error = errno;
  if (fd >= 0) set_pending_temp(temp);
  signals_defer_end();
  FILE* archive = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (fd >= 0 && !archive) {
    error = errno;
    ::close(fd);
  }

  if (archive) {
    Expected<int> written = write_vendor_archive(archive, source_fd, source_file, release,
                                                 std::time(nullptr), user_name(), expand_mode);
    // On a source read error the temporary is removed at once and the problem goes back unsaid.
    if (!written) {
      // Nothing of it is kept.
      std::fclose(archive);
      ::close(source_fd);
      ::unlink(temp.c_str());
      forget_pending_temp();
      return written;
    }
    // A write failure is now an errno; 0 means every write succeeded.
    error = *written;
    // Each later step records its errno only when no earlier error exists, so the first failure is
    // the one reported.
    if (std::fflush(archive) != 0 && error == 0) error = errno;
  }
  ::close(source_fd);

  int result = 0;
  if (error == 0) {
    // Read access as the source file has it; only the RCS programs write.
    mode_t mode = source_status.st_mode & 07777 & ~mode_t(0222);
    // A failed chmod is only a warning with result 1. The archive is still linked in.
    if (::fchmod(::fileno(archive), mode) != 0) {
      report_import_problem(import_log, errno, "WARNING: cannot change mode of file %s",
                   archive_path.c_str());
      result = 1;
    }
  }
  if (archive && std::fclose(archive) != 0 && error == 0) error = errno;
  // When an archive already exists, this fails with "File exists", as the tests expect, and leaves
  // the existing archive untouched.
  if (error == 0 && rename_no_replace(temp, archive_path) != 0) error = errno;

  if (error != 0) {
    // fd >= 0 means a temporary was created and must go.
    if (fd >= 0) ::unlink(temp.c_str());
    forget_pending_temp();
    report_import_problem(import_log, error, "ERROR: cannot write file %s", archive_path.c_str());
    // A full disk or an exhausted quota ends the import. The log gets the abort line before the
    // problem is returned.
    if (error == ENOSPC || error == EDQUOT) {
      if (import_log) report_problem_to(import_log, 0, 0, "ERROR: out of space - aborting");
      return unexpected(Problem{"ERROR: out of space - aborting"});
    }
    return 1;
  }
  // After the rename the temporary name is gone. Clearing it keeps the exit cleanup from unlinking
  // that path later.
  forget_pending_temp();
  return result;
}
