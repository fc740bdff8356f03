// Test support for the working-directory modules: a scratch directory per test
// that is the current directory while the test runs, and small file helpers.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/run_context.h"

class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = std::filesystem::current_path().string();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "hob-workdir-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    ASSERT_EQ(::chdir(scratch_.c_str()), 0);
    context.set_program_name("hob");
    context.set_command_name("update");
  }

  void TearDown() override {
    EXPECT_EQ(::chdir(saved_cwd_.c_str()), 0);
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  static void write_text(const std::string& path, const std::string& text) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary) << text;
  }

  // The file's bytes, or "<missing>".
  static std::string read_text(const std::string& path) {
    return read_file(path).value_or("<missing>");
  }

  static std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A death-test pattern that matches exactly `text` (the whole of stderr).
  static std::string exactly(const std::string& text) {
    std::string pattern = "^";
    for (char c : text) {
      if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
      pattern += c;
    }
    return pattern + "$";
  }

  std::string scratch_;
  // The test's own run: defaults, no root.
  RunContext context;

 private:
  std::string saved_cwd_;
};
