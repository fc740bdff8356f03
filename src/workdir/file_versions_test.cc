#include "workdir/file_versions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "repo/test_archives.h"
#include "workdir/workdir_test_support.h"

namespace {

class FileVersionsTest : public ScratchDirectoryTest {};

// A working file's stamp is its change time and modification time, each as
// the 24 characters of ctime() in the local zone.
TEST_F(FileVersionsTest, TimeStampIsTwoCtimeTexts) {
  ::setenv("TZ", "EST5EDT", 1);
  ::tzset();
  std::string file = scratch_ + "/f";
  write_text(file, "x\n");
  for (std::time_t when : {std::time_t{0}, std::time_t{1781234567}, std::time_t{1700000000},
                           std::time_t{4102444799}, std::time_t{946684800}}) {
    SCOPED_TRACE(when);
    struct utimbuf times {when, when};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
    struct tm local;
    ASSERT_TRUE(::localtime_r(&when, &local));
    char expected[64];
    std::strftime(expected, sizeof expected, "%a %b %e %H:%M:%S %Y", &local);
    std::string stamp = working_time_stamp(file).value();
    ASSERT_EQ(stamp.size(), 49u);
    EXPECT_EQ(stamp.substr(25), expected);
    EXPECT_EQ(stamp[24], ' ');
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// Working directory W with working file f (an hour old) and its archive
// R/RCS/f, whose 1.1 is dated 2001-02-03 04:05:06 UTC.
class RevisionTimeTest : public ScratchDirectoryTest {
 protected:
  static constexpr std::time_t kRevisionTime = 981173106;

  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    repository_ = scratch_ + "/R";
    std::filesystem::create_directories(repository_ + "/RCS");
    write_text(scratch_ + "/src/f", "one\n");
    ASSERT_EQ(run_rcs(scratch_ + "/src", "ln -s " + repository_ +
                                             "/RCS RCS && ci -q -t-f -m1 '-d2001/02/03 04:05:06' f"),
              0);
    std::filesystem::create_directories(scratch_ + "/W/HOB");
    ASSERT_EQ(::chdir((scratch_ + "/W").c_str()), 0);
    write_text("HOB/Entries", "");
    write_text("f", "one\n");
    std::time_t hour_ago = std::time(nullptr) - 3600;
    struct utimbuf times {hour_ago, hour_ago};
    ASSERT_EQ(::utime("f", &times), 0);
    before_ = modification_time("f");
  }

  static std::time_t modification_time(const std::string& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mtime;
  }

  FileVersions look(const std::string& file) {
    EntriesList entries = read_entries(context, false).value();
    return make_file_versions(context, repository_, {}, file, &entries, nullptr);
  }

  std::string repository_;
  std::time_t before_ = 0;
};

// Looking at a file changes nothing; the step that follows a checkout or
// check-in gives it its revision's time and takes the new stamp.
TEST_F(RevisionTimeTest, LookingLeavesTheTimeAndTheStepSetsIt) {
  FileVersions v = look("f");
  ASSERT_EQ(v.archive_revision.value_or("<none>"), "1.1");
  EXPECT_EQ(modification_time("f"), before_);
  std::string stamp_before = v.working_time.value_or("<none>");

  set_working_time_to_revision(context, "f", v);
  EXPECT_EQ(modification_time("f"), kRevisionTime);
  EXPECT_EQ(v.working_time, working_time_stamp("f"));
  EXPECT_NE(v.working_time.value_or("<none>"), stamp_before);
}

// Nothing is touched under -n, nor for a file without an archive revision.
TEST_F(RevisionTimeTest, DryRunOrNoRevisionLeavesTheFile) {
  FileVersions v = look("f");
  std::string stamp = v.working_time.value_or("<none>");
  context.noexec = true;
  set_working_time_to_revision(context, "f", v);
  context.noexec = false;
  EXPECT_EQ(modification_time("f"), before_);
  EXPECT_EQ(v.working_time.value_or("<none>"), stamp);

  write_text("g", "new\n");
  std::time_t g_before = modification_time("g");
  FileVersions unknown = look("g");
  ASSERT_FALSE(unknown.archive_revision);
  set_working_time_to_revision(context, "g", unknown);
  EXPECT_EQ(modification_time("g"), g_before);
}

}  // namespace
