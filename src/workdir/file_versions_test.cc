#include "workdir/file_versions.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>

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

}  // namespace
