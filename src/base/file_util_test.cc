/*
 * Tests of the file helpers against real files in a fresh temporary directory per test. The
 * fixture makes the directory in SetUp and removes it in TearDown, and `path` and `write` build
 * names and contents inside it. Tests check contents, modes, times and errno after each call, and
 * catch the "-> " trace on stderr. Fatal failures are checked with EXPECT_EXIT against exit code 1
 * and the printed message. Two plain tests cover the error texts and word helpers, and one covers
 * the order in which user_name picks a login name.
 */
#include "base/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/identity.h"
#include "base/run_context.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own empty directory and a default RunContext, whose trace and noexec flags
// tests set before calling the helpers.
class FileUtilTest : public testing::Test {
 protected:
  RunContext context;  // the test's own run
  void SetUp() override {
    // The process id in the name keeps two test runs going at once from sharing one directory.
    dir_ = fs::temp_directory_path() / ("hob_file_util_" + std::to_string(::getpid()));
    // Clears anything a crashed earlier run with the same pid left behind, so every test starts
    // from an empty directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  void write(const char* name, const std::string& text) {
    // Writes the bytes exactly as given, with no newline added, so "" makes an empty file and
    // "\0abc" keeps its NUL.
    std::ofstream(path(name), std::ios::binary) << text;
  }
  fs::path dir_;
};

}  // namespace

TEST_F(FileUtilTest, DuplicateKeepsContentsModeAndTimes) {
  write("empty", "");
  ::chmod(path("empty").c_str(), 0640);
  // utimensat takes access time first, then modification time, so the copy must end up with mtime
  // 2000000.
  struct timespec old_times[2] = {{1000000, 0}, {2000000, 0}};
  ::utimensat(AT_FDCWD, path("empty").c_str(), old_times, 0);
  // The target "copy" does not exist yet, so this checks creation from an empty source with mode
  // 0640 kept.
  duplicate_file(context, path("empty"), path("copy"));
  struct stat st;
  ASSERT_EQ(::stat(path("copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtime, 2000000);

  // 200000 bytes with only the last one different, so a copy that stops short or misses the tail
  // fails the comparison. The second copy also overwrites the existing "copy".
  std::string big(200000, 'x');
  big.back() = 'y';
  write("big", big);
  duplicate_file(context, path("big"), path("copy"));
  EXPECT_EQ(read_file(path("copy")).value(), big);
}

TEST_F(FileUtilTest, FilesDiffer) {
  // Two 2048-byte files that differ only in their last byte, so the comparison must read to the
  // end.
  std::string a(2048, 'a'), b = a;
  b.back() = 'b';
  write("a", a);
  write("b", b);
  write("a2", a);
  write("e1", "");
  write("e2", "");
  write("short", "a");
  EXPECT_NE(files_differ(path("a"), path("b")), 0);
  EXPECT_EQ(files_differ(path("a"), path("a2")), 0);
  EXPECT_EQ(files_differ(path("e1"), path("e2")), 0);
  // Files of different length compare as exactly 1 here, not just nonzero.
  EXPECT_EQ(files_differ(path("a"), path("short")), 1);
  // A missing file is fatal, not a difference: the process exits with code 1 and names the file.
  EXPECT_EXIT(files_differ(path("a"), path("missing")), testing::ExitedWithCode(1),
              "cannot open file .*missing for comparing");
}

TEST_F(FileUtilTest, NulByteAnywhereMeansBinary) {
  std::string late(100000, 'x');
  late[70000] = '\0';  // past the first block
  write("late", late);
  write("first", std::string("\0abc", 4));
  // CR LF, keyword text and the high bytes 0x80 and 0xff are all text; only a NUL makes a file
  // binary.
  write("text", "line\r\n$Id$\n\x80\xff");
  write("empty", "");
  EXPECT_TRUE(has_nul_byte(path("late")));
  EXPECT_TRUE(has_nul_byte(path("first")));
  EXPECT_FALSE(has_nul_byte(path("text")));
  EXPECT_FALSE(has_nul_byte(path("empty")));
  // A missing file gives false rather than a fatal error.
  EXPECT_FALSE(has_nul_byte(path("missing")));
}

TEST_F(FileUtilTest, NoexecTracesAndChangesNothing) {
  write("a", "1");
  write("b", "2");
  // With both flags set, each change must print its trace line yet leave the disk as it was. The
  // last two checks show "a" and "b" still hold "1" and "2".
  context.trace = true;
  context.noexec = true;
  testing::internal::CaptureStderr();
  move_file(context, path("a"), path("b"));
  // remove_file reports success under -n although nothing is unlinked.
  EXPECT_EQ(remove_file(context, path("a")), 0);
  set_writable(context, path("a"), false);
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace, "-> rename(" + path("a") + "," + path("b") + ")\n" + "-> unlink(" +
                       path("a") + ")\n" + "-> chmod(" + path("a") + ",100444)\n");
  EXPECT_EQ(read_file(path("a")).value(), "1");
  EXPECT_EQ(read_file(path("b")).value(), "2");
}

TEST_F(FileUtilTest, SetWritableTouchesOnlyOwnerWriteBit) {
  write("f", "x");
  ::chmod(path("f").c_str(), 0644);
  context.trace = true;
  testing::internal::CaptureStderr();
  set_writable(context, path("f"), false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-> chmod(" + path("f") + ",100444)\n");
  struct stat st;
  ::stat(path("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  // With tracing off, the second call must print nothing. Nothing captures stderr here, so a line
  // would only show in the test output.
  context.trace = false;
  set_writable(context, path("f"), true);
  ::stat(path("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(FileUtilTest, MoveReplacesTarget) {
  write("a", "new");
  write("b", "old");
  move_file(context, path("a"), path("b"));
  EXPECT_FALSE(path_exists(path("a")));
  EXPECT_EQ(read_file(path("b")).value(), "new");
}

// Whatever the file system offers (the exclusive rename, hard links, or
// neither, as on some SFTP servers and NAS), the move never replaces a file
// and leaves the source in place when it refuses.
TEST_F(FileUtilTest, MoveWithoutReplacingWithAndWithoutHardLinks) {
  // Runs the same checks twice: once with the file system's own primitives, once forcing the path
  // that has neither exclusive rename nor hard links.
  for (bool without_links : {false, true}) {
    SCOPED_TRACE(without_links ? "without hard links" : "local disk");
    no_hard_links_for_testing = without_links;
    write("a", "new");
    EXPECT_EQ(rename_no_replace(path("a"), path("b")), 0);
    EXPECT_FALSE(path_exists(path("a")));
    EXPECT_EQ(read_file(path("b")).value(), "new");

    write("a", "newer");
    // errno is cleared so that a leftover EEXIST from an earlier call cannot make the check pass.
    errno = 0;
    EXPECT_EQ(rename_no_replace(path("a"), path("b")), -1);
    EXPECT_EQ(errno, EEXIST);
    // On refusal the source must stay in place with its own contents, and the target keep its old
    // one.
    EXPECT_EQ(read_file(path("a")).value(), "newer");
    EXPECT_EQ(read_file(path("b")).value(), "new");

    // A dangling link in the place counts as something there.
    ASSERT_EQ(::symlink("nowhere", path("c").c_str()), 0);
    EXPECT_EQ(rename_no_replace(path("a"), path("c")), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(path_exists(path("a")));

    errno = 0;
    // A missing source gives ENOENT and must not create the target.
    EXPECT_EQ(rename_no_replace(path("missing"), path("d")), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(path_exists(path("d")));
    // Empties the directory between rounds; otherwise "b" and "c" would already exist and the
    // first rename of the next round would fail with EEXIST.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  no_hard_links_for_testing = false;
}

TEST_F(FileUtilTest, CreatePathMakesParentsAndReportsBlockers) {
  create_path(context, path("x/y/z"));
  EXPECT_TRUE(is_directory(path("x/y/z")));
  write("file", "");
  testing::internal::CaptureStderr();
  // A regular file stands where a parent directory is needed. create_path prints "cannot make path
  // to" and returns, so the test goes on after it.
  create_path(context, path("file/sub/deeper"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot make path to"), std::string::npos) << err;
}

TEST_F(FileUtilTest, ReadLinesHandlesCrLfAndUnfinishedLast) {
  // "one\r\ntwo\nthree" splits into three lines: the CR before LF is dropped, and "three" has no
  // newline, so it comes back with complete false.
  write("lines", "one\r\ntwo\nthree");
  auto lines = read_lines(path("lines"));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[0].text, "one");
  EXPECT_EQ((*lines)[1].text, "two");
  EXPECT_EQ((*lines)[2].text, "three");
  EXPECT_FALSE((*lines)[2].complete);
  EXPECT_FALSE(read_lines(path("missing")));
}

TEST_F(FileUtilTest, WriteAtomicallyLeavesNoTemporaries) {
  ASSERT_TRUE(write_file_atomically(context, path("t"), "abc"));
  EXPECT_EQ(read_file(path("t")).value(), "abc");
  int count = 0;
  // Exactly one entry, "t", must remain: the temporary written beside it was renamed into place,
  // not left over.
  for (auto& entry : fs::directory_iterator(dir_)) (void)entry, ++count;
  EXPECT_EQ(count, 1);
}

// Each helper that opens hob's own files, against each thing that may stand
// where a regular file should: none follows a link, none waits on a FIFO, and
// the error says what was found.
TEST_F(FileUtilTest, OpensOnlyRegularFilesAndNeverFollowsALink) {
  write("file", "text\nmore\n");
  write("target", "not yours\n");
  ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
  ASSERT_EQ(::symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
  fs::create_directory(dir_ / "dir");

  // file_kind does not follow links, so both the working link and the dangling one report
  // kSymlink, not the kind of their target.
  EXPECT_EQ(file_kind(path("file")), FileKind::kRegular);
  EXPECT_EQ(file_kind(path("link")), FileKind::kSymlink);
  EXPECT_EQ(file_kind(path("dangling")), FileKind::kSymlink);
  EXPECT_EQ(file_kind(path("fifo")), FileKind::kFifo);
  EXPECT_EQ(file_kind(path("dir")), FileKind::kDirectory);
  EXPECT_EQ(file_kind(path("missing")), FileKind::kMissing);
  EXPECT_EQ(file_kind("/dev/null"), FileKind::kDevice);

  struct Case {
    const char* name;
    int error;  // what reading it gives
  };
  // The link is refused even though its target is a readable regular file. The FIFO is refused
  // without being opened, so the test does not hang waiting for a writer.
  const Case cases[] = {
      {"link", kErrorSymbolicLink}, {"dangling", kErrorSymbolicLink},
      {"fifo", kErrorFifo},         {"missing", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(open_regular_for_reading(path(c.name)), -1);
    EXPECT_EQ(errno, c.error);
    errno = 0;
    EXPECT_FALSE(read_file(path(c.name)));
    EXPECT_EQ(errno, c.error);
    EXPECT_FALSE(read_lines(path(c.name)));
    EXPECT_FALSE(read_first_line(path(c.name)));
    EXPECT_EQ(fopen_regular(path(c.name), "r"), nullptr);
  }
  errno = 0;
  // /dev/null is checked on its own because it lies outside the test directory; as a device it
  // gives kErrorDevice.
  EXPECT_EQ(open_regular_for_reading("/dev/null"), -1);
  EXPECT_EQ(errno, kErrorDevice);
  EXPECT_EQ(read_first_line(path("file")).value(), "text");

  // Repository files may be links; what they point at must still be a file.
  EXPECT_EQ(read_file(path("link"), Links::kFollow).value(), "not yours\n");
  ASSERT_EQ(::symlink(path("fifo").c_str(), path("link-to-fifo").c_str()), 0);
  errno = 0;
  // With Links::kFollow the link itself is allowed, but it resolves to a FIFO, so reading still
  // fails with kErrorFifo.
  EXPECT_FALSE(read_file(path("link-to-fifo"), Links::kFollow));
  EXPECT_EQ(errno, kErrorFifo);

  // Writing: refused before anything is written, through no link.
  for (const char* name : {"link", "dangling", "fifo"}) {
    SCOPED_TRACE(name);
    // O_CREAT is passed along with the other flags; the dangling link must still not create its
    // target "nowhere".
    EXPECT_EQ(open_regular_for_writing(path(name), O_WRONLY | O_CREAT | O_TRUNC), -1);
    EXPECT_EQ(fopen_regular(path(name), "w+"), nullptr);
    EXPECT_EQ(fopen_regular(path(name), "a"), nullptr);
    EXPECT_FALSE(write_file_atomically(context, path(name), "written\n"));
  }
  EXPECT_EQ(open_regular_for_writing(path("dir"), O_WRONLY | O_CREAT | O_TRUNC), -1);
  EXPECT_EQ(errno, EISDIR);
  // After all the refused writes, the link's target is unchanged, no file appeared at the dangling
  // link's target, and the link and FIFO still stand.
  EXPECT_EQ(read_file(path("target")).value(), "not yours\n");
  EXPECT_FALSE(fs::exists(path("nowhere")));
  EXPECT_EQ(file_kind(path("link")), FileKind::kSymlink);
  EXPECT_EQ(file_kind(path("fifo")), FileKind::kFifo);

  // A regular file opens and is written as asked.
  FILE* stream = fopen_regular(path("file"), "a");
  ASSERT_NE(stream, nullptr);
  std::fputs("end\n", stream);
  std::fclose(stream);
  EXPECT_EQ(read_file(path("file")).value(), "text\nmore\nend\n");
  EXPECT_EQ(read_lines(path("file"))->size(), 3u);
}

TEST_F(FileUtilTest, CopiesAndComparisonsRefuseLinksAndFifos) {
  write("file", "text\n");
  write("target", "not yours\n");
  ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);

  // Copying into a link would overwrite what it points at.
  EXPECT_EXIT(duplicate_file(context, path("file"), path("link")), testing::ExitedWithCode(1),
              "cannot create .*link for copying: a symbolic link, not a regular file");
  EXPECT_EXIT(duplicate_file(context, path("fifo"), path("copy")), testing::ExitedWithCode(1),
              "cannot open .*fifo for copying: a FIFO, not a regular file");
  EXPECT_EXIT(files_differ(path("file"), path("fifo")), testing::ExitedWithCode(1),
              "cannot open file .*fifo for comparing: a FIFO, not a regular file");
  // For a FIFO has_nul_byte returns false straight away instead of blocking on the read.
  EXPECT_FALSE(has_nul_byte(path("fifo")));
  // Nor is a link's target made read-only.
  ::chmod(path("target").c_str(), 0644);
  // set_writable on a link only warns; the target keeps 0644.
  set_writable(context, path("link"), false);
  struct stat st;
  ASSERT_EQ(::stat(path("target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(path("target")).value(), "not yours\n");
  EXPECT_FALSE(fs::exists(path("copy")));
}

TEST(FileErrors, TextsNameWhatWasFound) {
  EXPECT_STREQ(file_error_text(kErrorSymbolicLink), "a symbolic link, not a regular file");
  EXPECT_STREQ(file_error_text(kErrorFifo), "a FIFO, not a regular file");
  EXPECT_STREQ(file_error_text(kErrorDevice), "a device, not a regular file");
  EXPECT_STREQ(file_error_text(kErrorSocket), "a socket, not a regular file");
  EXPECT_STREQ(file_error_text(ENOENT), std::strerror(ENOENT));
  // A directory maps to the system's EISDIR, not to one of the numbers starting at 0x4000.
  EXPECT_EQ(not_regular_error(FileKind::kDirectory), EISDIR);
  EXPECT_STREQ(file_kind_text(FileKind::kFifo), "a FIFO");
}

TEST(Words, SplitFormatAndCountDots) {
  // Leading, trailing and mixed runs of blanks and tabs give no empty words; a line of only blanks
  // gives none at all.
  EXPECT_EQ(split_words("  a\t b  c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(split_words(" \t ").empty());
  EXPECT_EQ(format_text("%s:%d", "a b", 7), "a b:7");
  // A 20000-byte result is returned whole, not cut to some fixed buffer.
  EXPECT_EQ(format_text("%s", std::string(20000, 'x').c_str()).size(), 20000u);
  EXPECT_EQ(format_text("%s", ""), "");
  EXPECT_EQ(count_dots("1.2.3.4"), 3);
  EXPECT_EQ(count_dots("tag"), 0);
}

TEST(Identity, UserNameOrder) {
  struct {
    const char* logname;
    const char* user;
    const char* expected;
  } cases[] = {
      {"ann", "bob", "ann"}, {nullptr, "bob", "bob"}, {"", "bob", "UNKOWN"}, {nullptr, "", "UNKOWN"},
  };
  const char* saved_logname = std::getenv("LOGNAME");
  const char* saved_user = std::getenv("USER");
  // The saved values are copied, since later setenv calls may change the strings getenv returned.
  std::string keep_logname = saved_logname ? saved_logname : "";
  std::string keep_user = saved_user ? saved_user : "";
  for (const auto& c : cases) {
    if (c.logname) ::setenv("LOGNAME", c.logname, 1); else ::unsetenv("LOGNAME");
    if (c.user) ::setenv("USER", c.user, 1); else ::unsetenv("USER");
    EXPECT_EQ(user_name(), c.expected);
  }
  // Puts the environment back as it was, unsetting any variable that was unset at the start.
  if (saved_logname) ::setenv("LOGNAME", keep_logname.c_str(), 1); else ::unsetenv("LOGNAME");
  if (saved_user) ::setenv("USER", keep_user.c_str(), 1); else ::unsetenv("USER");
}
