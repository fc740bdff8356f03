#include "repo/rcs_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "base/globals.h"
#include "base/run_command.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> saved_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

class RcsProgramsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hob_rcs_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_cwd_ = fs::current_path();
    for (const char* name : kVariables) saved_.push_back(saved_env(name));
    fs::create_directory(dir_ / "tmp");
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::setenv("LOGNAME", "tester", 1);
    // An inherited RCSINIT asking for ",v" archives must not reach the children.
    ::setenv("RCSINIT", "-x,v", 1);
    rcs_bin_dir.clear();
    opt_trace = false;
    opt_noexec = false;
    prog_name = "hob";
    cmd_name = "test";
  }
  void TearDown() override {
    rcs_remove_attic_links();
    fs::current_path(old_cwd_);
    for (size_t i = 0; i < std::size(kVariables); ++i) restore_env(kVariables[i], saved_[i]);
    rcs_bin_dir.clear();
    cmd_name.clear();
    fs::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << text;
  }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Checks `work` in to `archive` through the layer; keeps the working file
  // and (with `lock`) the lock for a further check-in.
  int check_in(const std::string& work, const std::string& archive, const char* message,
               bool lock) {
    rcs_start(RcsProgram::CI, "-q %s", lock ? "-l" : "-u");
    cmd_arg("-t-the description");
    cmd_fmt_arg("-m%s", message);
    cmd_arg(work);
    cmd_arg(archive);
    return cmd_run(nullptr, nullptr, nullptr, 0);
  }
  std::string check_out(const std::string& archive, const char* revision) {
    rcs_start(RcsProgram::CO, "-p -q -r%s", revision);
    cmd_arg(archive);
    std::string out = path("co.out");
    EXPECT_EQ(cmd_run(nullptr, out.c_str(), nullptr, RUN_EVEN_IF_NOEXEC), 0) << archive;
    return contents(out);
  }

  static constexpr const char* kVariables[] = {"TMPDIR", "TZ", "LOGNAME", "RCSINIT"};
  fs::path dir_;
  fs::path old_cwd_;
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(RcsProgramsTest, ProgramPathsAndVectors) {
  EXPECT_EQ(rcs_program_path(RcsProgram::RCSMERGE), "rcsmerge");
  rcs_bin_dir = "/opt/rcs tools/";
  EXPECT_EQ(rcs_program_path(RcsProgram::RLOG), "/opt/rcs tools/rlog");
  rcs_start(RcsProgram::CO, "-p -q %s -r%s", "", "1.1");
  EXPECT_EQ(cmd_words(), (std::vector<std::string>{"/opt/rcs tools/co", "-p", "-q", "-r1.1"}));
  rcs_start(RcsProgram::RCSDIFF);
  EXPECT_EQ(cmd_words(), (std::vector<std::string>{"/opt/rcs tools/rcsdiff"}));
}

TEST_F(RcsProgramsTest, ChildrenGetTheRcsEnvironmentAndNullInput) {
  write("bin dir/co", "#!/bin/sh\necho \"$RCSINIT\"; readlink /proc/self/fd/0; echo $#\n");
  fs::permissions(path("bin dir/co"), fs::perms::owner_all);
  write("in", "");
  rcs_bin_dir = path("bin dir") + "/";
  std::string out = path("out");

  rcs_start(RcsProgram::CO);
  cmd_arg("a b");
  EXPECT_EQ(cmd_run(nullptr, out.c_str(), nullptr, 0), 0);
  EXPECT_EQ(contents(out), "-x\n/dev/null\n1\n");

  rcs_start(RcsProgram::CO);
  EXPECT_EQ(cmd_run(path("in").c_str(), out.c_str(), nullptr, 0), 0);
  EXPECT_EQ(contents(out), "-x\n" + path("in") + "\n0\n");

  // The next plain vector inherits our environment again.
  cmd_reset();
  cmd_arg(path("bin dir/co"));
  EXPECT_EQ(cmd_run("/dev/null", out.c_str(), nullptr, 0), 0);
  EXPECT_EQ(contents(out), "-x,v\n/dev/null\n0\n");
}

TEST_F(RcsProgramsTest, ArchiveInTheRcsDirectory) {
  fs::create_directories(dir_ / "R" / "RCS");
  write("W/foo.c", "int x;\n");
  std::string archive = rcs_archive_path(path("R"), "foo.c", false);
  EXPECT_EQ(archive, path("R/RCS/foo.c"));

  ASSERT_EQ(check_in(path("W/foo.c"), archive, "first", false), 0);
  EXPECT_TRUE(fs::is_regular_file(archive));
  EXPECT_EQ(check_out(archive, "1.1"), "int x;\n");
  EXPECT_EQ(rcs_real_archive_path(archive), archive);
}

TEST_F(RcsProgramsTest, ArchiveInTheAtticThroughAPrivateLink) {
  fs::create_directories(dir_ / "R" / "Attic");
  fs::create_directories(dir_ / "R" / "sub" / "Attic");
  fs::current_path(dir_);
  write("W/gone.c", "one\n");
  std::string attic_archive = path("R/Attic/gone.c");

  // A relative repository directory still links to the absolute Attic.
  std::string archive = rcs_archive_path("R", "gone.c", true);
  fs::path link = fs::path(archive).parent_path();
  fs::path temp = link.parent_path();
  EXPECT_EQ(link.filename(), "RCS");
  EXPECT_EQ(temp.parent_path(), dir_ / "tmp");
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), dir_ / "R" / "Attic");
  EXPECT_EQ(rcs_real_archive_path(archive), attic_archive);
  EXPECT_EQ(rcs_archive_path(path("R"), "other.c", true), (link / "other.c").string());

  ASSERT_EQ(check_in(path("W/gone.c"), archive, "first", true), 0);
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(attic_archive)));
  write("W/gone.c", "two\n");
  ASSERT_EQ(check_in(path("W/gone.c"), archive, "second", false), 0);

  // ci replaced the archive inside the Attic and left the link alone.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(attic_archive)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 1);
  EXPECT_EQ(check_out(archive, "1.1"), "one\n");
  EXPECT_EQ(check_out(archive, "1.2"), "two\n");

  // Another Attic in the same run gets its own link; both stay usable.
  std::string sub_archive = rcs_archive_path(path("R/sub"), "s.c", true);
  EXPECT_NE(fs::path(sub_archive).parent_path(), link);
  write("W/s.c", "sub\n");
  ASSERT_EQ(check_in(path("W/s.c"), sub_archive, "first", false), 0);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "R" / "sub" / "Attic" / "s.c"));
  EXPECT_EQ(check_out(archive, "1.2"), "two\n");

  rcs_remove_attic_links();
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(sub_archive).parent_path())));
  EXPECT_TRUE(fs::is_regular_file(attic_archive));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "R" / "sub" / "Attic" / "s.c"));
  EXPECT_EQ(rcs_real_archive_path(archive), archive);
}

}  // namespace
