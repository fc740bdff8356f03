/*
 * Tests the archive writer at three levels. The first is the pure helpers. The second is
 * write_vendor_archive against plain files and /dev/full. The third is create_vendor_archive in a
 * scratch tree whose output is checked by running the real RCS programs and the archive reader.
 */
#include "repo/archive_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "repo/rcs_archive.h"
#include "repo/test_archives.h"

namespace {

// A missing file reads as "<missing>", so it can never equal expected text.
std::string read_all(const std::string& path) { return read_file(path).value_or("<missing>"); }

// Gives 0 when the path cannot be stat'ed; only the permission bits are returned.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sorted so that a listing compares equal regardless of directory order.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The message holds an '@' to check doubling, and the two tags check that release tags are written
// in reverse.
VendorRelease two_tag_release() {
  VendorRelease release;
  release.message = "vendor drop @ one\n";
  release.vendor_tag = "V";
  release.release_tags = {"R1", "R2"};
  return release;
}

TEST(CommentLeaderTest, SuffixPicksTheLeader) {
  const struct {
    const char* name;
    const char* leader;
  } cases[] = {
      {"main.c", " * "},     {"MAIN.C", " * "},       {"x.CPP", "// "},   {"x.c++", "// "},
      {"Makefile", "# "},    {"trailing.", "# "},     {"x.unknown", "# "}, {"doc.tex", "% "},
      {"page.1", ".\\\" "},  {"a.b.ADA", "-- "},      {"x.cl", ";;; "},   {"lib.el", "; "},
      {"run.bat", ":: "},    {"x.for", "c "},         {"x.asm", ";; "},   {"x.pl", "# "},
      {"dir.d/Makefile", "# "},
  };
  // These cases cover upper-case suffixes, a trailing dot, several dots, and a directory part.
  for (const auto& c : cases) EXPECT_EQ(c.leader, comment_leader_for(c.name)) << c.name;
}

TEST(WriteAtDoubledTest, DoublesEveryAtSign) {
  ScratchDir scratch;
  const struct {
    const char* text;
    const char* written;
  } cases[] = {{"", ""}, {"plain", "plain"}, {"@", "@@"}, {"a@b@@c", "a@@b@@@@c"}, {"x@", "x@@"}};
  for (const auto& c : cases) {
    std::string path = scratch / "out";
    FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(1, write_at_doubled(c.text, stream));
    std::fclose(stream);
    EXPECT_EQ(c.written, read_all(path)) << c.text;
  }
}

// /dev/full rejects every write. Turning off buffering makes fwrite itself fail instead of a later
// flush.
TEST(WriteAtDoubledTest, FailedWriteGivesMinusOne) {
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(nullptr, full);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(-1, write_at_doubled("text", full));
  std::fclose(full);
}

// The layout, byte for byte: the later release tag first, the vendor tag
// naming the branch, the dates one second apart across a year boundary, and
// at-signs doubled in the text and in the message.
TEST(WriteVendorArchiveTest, ExactLayout) {
  ScratchDir scratch;
  write_text(scratch / "lib.c", "int x; /* @ */\n");
  int source = ::open((scratch / "lib.c").c_str(), O_RDONLY);
  ASSERT_GE(source, 0);
  std::string path = scratch / "archive";
  FILE* archive = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(nullptr, archive);
  const std::time_t new_year = 1767225600;  // 2026-01-01 00:00:00 UTC
  // Passing 0 for expand_mode leaves out the "expand" line entirely, as the expected text shows.
  EXPECT_EQ(0, write_vendor_archive(archive, source, "lib.c", two_tag_release(), new_year,
                                    "tester")
                   .value());
  std::fclose(archive);
  ::close(source);
  EXPECT_EQ(
      "head     1.1;\n"
      "branch   1.1.1;\n"
      "access   ;\n"
      "symbols  R2:1.1.1.1 R1:1.1.1.1 V:1.1.1;\n"
      "locks    ; strict;\n"
      "comment  @ * @;\n"
      "\n"
      "\n"
      "1.1\n"
      "date     2025.12.31.23.59.59;  author tester;  state Exp;\n"
      "branches 1.1.1.1;\n"
      "next     ;\n"
      "\n"
      "1.1.1.1\n"
      "date     2026.01.01.00.00.00;  author tester;  state Exp;\n"
      "branches ;\n"
      "next     ;\n"
      "\n"
      "\n"
      "desc\n"
      "@@\n"
      "\n"
      "\n"
      "\n"
      "1.1\n"
      "log\n"
      "@Initial revision\n"
      "@\n"
      "text\n"
      "@int x; /* @@ */\n"
      "@\n"
      "\n"
      "\n"
      "1.1.1.1\n"
      "log\n"
      "@vendor drop @@ one\n"
      "@\n"
      "text\n"
      "@@\n",
      read_all(path));
}

// Here now = 1, so the trunk is dated at the epoch and the vendor revision one second later. Years
// before 2000 are written with two digits, as the expected "70." shows.
TEST(WriteVendorArchiveTest, EmptySourceAndOtherBranch) {
  ScratchDir scratch;
  write_text(scratch / "empty", "");
  int source = ::open((scratch / "empty").c_str(), O_RDONLY);
  ASSERT_GE(source, 0);
  std::string path = scratch / "archive";
  FILE* archive = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(nullptr, archive);
  VendorRelease release;
  release.message = "\n";
  release.vendor_branch = "1.1.3";
  release.vendor_tag = "V";
  EXPECT_EQ(0, write_vendor_archive(archive, source, "empty", release, 1, "tester").value());
  std::fclose(archive);
  ::close(source);
  std::string text = read_all(path);
  EXPECT_NE(std::string::npos, text.find("symbols  V:1.1.3;\n")) << text;
  EXPECT_NE(std::string::npos, text.find("date     70.01.01.00.00.00;")) << text;
  EXPECT_NE(std::string::npos, text.find("\n1.1.3.1\ndate     70.01.01.00.00.01;")) << text;
  // With an empty source the trunk text is "@@". The message "\n" becomes the log "@\n@", and the
  // vendor text stays empty.
  EXPECT_NE(std::string::npos, text.find("text\n@@\n\n\n1.1.3.1\nlog\n@\n@\ntext\n@@\n")) << text;
}

TEST(WriteVendorArchiveTest, FailedWriteGivesTheError) {
  ScratchDir scratch;
  write_text(scratch / "f", "text\n");
  int source = ::open((scratch / "f").c_str(), O_RDONLY);
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(nullptr, full);
  std::setvbuf(full, nullptr, _IONBF, 0);
  // The header write fails first, and ENOSPC comes back as a plain result rather than a problem.
  EXPECT_EQ(ENOSPC,
            write_vendor_archive(full, source, "f", two_tag_release(), 0, "tester").value());
  std::fclose(full);
  ::close(source);
}

// A source that can't be read is no write failure: the problem comes back,
// unsaid, for the import to end with.
TEST(WriteVendorArchiveTest, UnreadableSourceIsAProblem) {
  ScratchDir scratch;
  // A directory opens fine but fails to read, which exercises the read-error path.
  int source = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(source, 0);
  std::string path = scratch / "archive";
  FILE* archive = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(nullptr, archive);
  ::testing::internal::CaptureStderr();
  auto written = write_vendor_archive(archive, source, "dir", two_tag_release(), 0, "tester");
  // The problem is returned unsaid, so nothing may appear on standard error.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::fclose(archive);
  ::close(source);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "cannot read file dir for copying");
  EXPECT_EQ(written.error().error, EISDIR);
}

// Archives written here go through the real RCS programs.
class CreateVendorArchiveTest : public ::testing::Test {
 protected:
  RunContext context;  // the test's own run
  // LOGNAME is set so the archive's author can be expected as "tester", and TZ pins the RCS
  // programs' dates. The source directory becomes current because create_vendor_archive opens the
  // source by the name relative to it.
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    context.set_program_name("hob");
    context.set_command_name("import");
    ::setenv("LOGNAME", "tester", 1);
    ::setenv("TZ", "UTC", 1);
    old_dir_ = std::filesystem::current_path();
    std::filesystem::create_directories(scratch_ / "src");
    std::filesystem::create_directories(scratch_ / "repo");
    std::filesystem::current_path(scratch_ / "src");
  }
  void TearDown() override { std::filesystem::current_path(old_dir_); }

  // Runs `command` in the source directory; its standard output.
  std::string rcs_output(const std::string& command) {
    std::string out = scratch_ / "rcs.out";
    EXPECT_EQ(0, run_rcs(scratch_ / "src", command + " > " + out + " 2>&1"));
    return read_all(out);
  }

  int create(const std::string& file, const VendorRelease& release, std::string* errors,
             FILE* log = nullptr) {
    ::testing::internal::CaptureStderr();
    // Errors are captured from standard error so each test can compare them exactly.
    int result = create_vendor_archive(context, release, archive_path(file), file, log).value();
    *errors = ::testing::internal::GetCapturedStderr();
    return result;
  }

  int create_binary(const std::string& file, std::string* errors) {
    ::testing::internal::CaptureStderr();
    int result =
        create_vendor_archive(context, two_tag_release(), archive_path(file), file, nullptr, "b").value();
    *errors = ::testing::internal::GetCapturedStderr();
    return result;
  }

  // Archives go under repo/RCS, a directory create_vendor_archive must make.
  std::string archive_path(const std::string& file) { return scratch_ / ("repo/RCS/" + file); }

  ScratchDir scratch_;
  std::filesystem::path old_dir_;
};

TEST_F(CreateVendorArchiveTest, RcsProgramsAndTheReaderAcceptIt) {
  write_text(scratch_ / "src/f.c", "line @ one\n$Id$\n");
  std::string errors;
  EXPECT_EQ(0, create("f.c", two_tag_release(), &errors));
  EXPECT_EQ("", errors);
  std::string archive = archive_path("f.c");

  // -ko keeps $Id$ unexpanded, so the bytes checked out match the source.
  EXPECT_EQ("line @ one\n$Id$\n", rcs_output("co -q -p -ko " + archive));
  EXPECT_EQ("line @ one\n$Id$\n", rcs_output("co -q -p -ko -rR1 " + archive));
  std::string log = rcs_output("rlog " + archive);
  for (const char* expected :
       {"head: 1.1\n", "branch: 1.1.1\n", "locks: strict\n",
        "symbolic names:\n\tR2: 1.1.1.1\n\tR1: 1.1.1.1\n\tV: 1.1.1\n", "revision 1.1.1.1\n",
        "author: tester;", "vendor drop @ one\n", "Initial revision\n", "total revisions: 2;"})
    EXPECT_NE(std::string::npos, log.find(expected)) << expected << " in\n" << log;

  RcsArchivePtr read = read_archive(archive).value_or(nullptr);
  ASSERT_TRUE(read);
  EXPECT_EQ("1.1", read->head);
  EXPECT_EQ("1.1.1", read->default_branch);
  ASSERT_TRUE(read->symbol("V"));
  EXPECT_EQ("1.1.1", *read->symbol("V"));
  ASSERT_TRUE(read->symbol("R2"));
  EXPECT_EQ("1.1.1.1", *read->symbol("R2"));
  ASSERT_TRUE(read->revision("1.1"));
  EXPECT_EQ(std::vector<std::string>{"1.1.1.1"}, read->revision("1.1")->branches);
  ASSERT_TRUE(read->revision("1.1.1.1"));

  // A second vendor revision checks in on the branch as on any archive.
  write_text(scratch_ / "src/f.c", "line two\n");
  // A later vendor drop locks the branch, checks in with -f, and adds the tag R3 for 1.1.1.2.
  EXPECT_EQ("", rcs_output("rcs -q -l1.1.1 " + archive + " && ci -q -f -r1.1.1 -mnext " +
                           archive + " && rcs -q -NR3:1.1.1.2 " + archive));
  EXPECT_EQ("line two\n", rcs_output("co -q -p " + archive));
  // R2 and the trunk still give the first text after the branch has moved on.
  EXPECT_EQ("line @ one\n$Id$\n", rcs_output("co -q -p -ko -rR2 " + archive));
  EXPECT_EQ("line @ one\n$Id$\n", rcs_output("co -q -p -ko -r1.1 " + archive));
}

// A binary file: RCS's own checkout, without any option, gives back every
// byte (NUL, CR LF, keywords, at-signs), and the reader sees the mode.
TEST_F(CreateVendorArchiveTest, BinaryModeKeepsEveryByte) {
  // The explicit length of 16 keeps the embedded NULs that a C string would cut off.
  const std::string bytes("\0\x01@\r\n$Id$\r\n\xff@@\n\0", 16);
  write_text(scratch_ / "src/b.bin", bytes);
  std::string errors;
  EXPECT_EQ(0, create_binary("b.bin", &errors));
  EXPECT_EQ("", errors);
  std::string archive = archive_path("b.bin");
  // ".bin" is not a listed suffix, so the leader is "# ", followed by the requested binary mode.
  EXPECT_NE(std::string::npos, read_all(archive).find("comment  @# @;\nexpand   @b@;\n\n"));
  EXPECT_EQ(bytes, rcs_output("co -q -p " + archive));
  EXPECT_EQ(bytes, rcs_output("co -q -p -rR1 " + archive));
  RcsArchivePtr read = read_archive(archive).value_or(nullptr);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->is_binary());
}

TEST_F(CreateVendorArchiveTest, EmptyFileOnAnotherBranch) {
  write_text(scratch_ / "src/empty", "");
  VendorRelease release;
  release.message = "\n";
  release.vendor_branch = "1.1.3";
  release.vendor_tag = "V";
  std::string errors;
  EXPECT_EQ(0, create("empty", release, &errors));
  std::string archive = archive_path("empty");
  EXPECT_EQ("", rcs_output("co -q -p " + archive));
  EXPECT_NE(std::string::npos, rcs_output("rlog " + archive).find("revision 1.1.3.1\n"));
}

// Each case checks that only the write bits are dropped: 0600 becomes 0400 and 0775 becomes 0555.
TEST_F(CreateVendorArchiveTest, ModeIsTheSourcesWithoutWriteBits) {
  const struct {
    const char* file;
    mode_t source;
    mode_t archive;
  } cases[] = {{"rw", 0664, 0444}, {"ro", 0444, 0444}, {"exec", 0775, 0555}, {"own", 0600, 0400}};
  for (const auto& c : cases) {
    write_text(scratch_ / (std::string("src/") + c.file), "x\n");
    ASSERT_EQ(0, ::chmod((scratch_ / (std::string("src/") + c.file)).c_str(), c.source));
    std::string errors;
    EXPECT_EQ(0, create(c.file, two_tag_release(), &errors));
    EXPECT_EQ(c.archive, mode_of(archive_path(c.file))) << c.file;
  }
  // The archive directory is made for the group to share.
  EXPECT_EQ(0775u, mode_of(scratch_ / "repo/RCS") & 0777);
}

// The existing archive must survive. The error goes to standard error with the command name and to
// the log with the program name only. A listing of only "f.c" shows that no temporary was left
// behind.
TEST_F(CreateVendorArchiveTest, ExistingArchiveStaysAndNoTemporaryIsLeft) {
  write_text(scratch_ / "src/f.c", "new text\n");
  write_text(archive_path("f.c"), "someone else's archive\n");
  std::string log_path = scratch_ / "log";
  FILE* log = std::fopen(log_path.c_str(), "w+");
  ASSERT_NE(nullptr, log);
  std::string errors;
  EXPECT_EQ(1, create("f.c", two_tag_release(), &errors, log));
  std::fclose(log);
  std::string message = "ERROR: cannot write file " + archive_path("f.c") + ": File exists\n";
  EXPECT_EQ("hob import: " + message, errors);
  EXPECT_EQ("hob: " + message, read_all(log_path));
  EXPECT_EQ("someone else's archive\n", read_all(archive_path("f.c")));
  EXPECT_EQ(std::vector<std::string>{"f.c"}, entries_of(scratch_ / "repo/RCS"));
}

// Under -n neither the archive nor its directory may be created.
TEST_F(CreateVendorArchiveTest, NothingUnderNoExec) {
  write_text(scratch_ / "src/f.c", "text\n");
  context.noexec = true;
  std::string errors;
  EXPECT_EQ(0, create("f.c", two_tag_release(), &errors));
  EXPECT_FALSE(path_exists(scratch_ / "repo/RCS"));
}

// The problem comes back unsaid, and or_exit then prints it with "[import aborted]" and exits with
// status 1.
TEST_F(CreateVendorArchiveTest, UnreadableSourceIsFatal) {
  ::testing::internal::CaptureStderr();
  auto created = create_vendor_archive(context, two_tag_release(), archive_path("gone"), "gone", nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "cannot open gone (mode r)");
  EXPECT_EQ(created.error().error, ENOENT);
  EXPECT_EXIT(
      create_vendor_archive(context, two_tag_release(), archive_path("gone"), "gone", nullptr).or_exit(),
              ::testing::ExitedWithCode(1),
              "hob \\[import aborted\\]: cannot open gone \\(mode r\\): No such file");
}

}  // namespace
