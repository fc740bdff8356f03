#include "base/expected.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "base/run_context.h"
#include "base/report.h"

namespace {

class ExpectedTest : public testing::Test {
 protected:
  RunContext context;  // the test's own run
  void SetUp() override {
    context.set_program_name("hob");
    context.set_command_name("update");
  }
};

Expected<int> half(int n) {
  if (n % 2) return unexpected(make_problem(0, "%d is odd", n));
  return n / 2;
}

Status even(int n) {
  if (Expected<int> halved = half(n); !halved) return unexpected(std::move(halved.error()));
  return {};
}

TEST_F(ExpectedTest, HoldsTheValueOrTheProblem) {
  Expected<int> four = half(8);
  ASSERT_TRUE(four);
  EXPECT_EQ(*four, 4);
  EXPECT_EQ(half(8).value_or(-1), 4);

  Expected<int> odd = half(7);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, "7 is odd");
  EXPECT_EQ(odd.error().error, 0);
  EXPECT_EQ(half(7).value_or(-1), -1);

  EXPECT_TRUE(even(2));
  Status refused = even(3);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "3 is odd");

  // A value that converts to false is still a value.
  Expected<std::shared_ptr<int>> none = std::shared_ptr<int>();
  EXPECT_TRUE(none);
  EXPECT_FALSE(*none);
}

// The problem is said as report_problem says it: the notes, the listing as it
// is, the message with the system error; or_exit ends the run with status 1.
TEST_F(ExpectedTest, SaidAsTheReporterSaysIt) {
  Problem problem = make_problem(ENOENT, "cannot read %s", "HOB/Tag");
  problem.notes = {"in directory sub:"};
  problem.listing = "\tline one\n";
  testing::internal::CaptureStderr();
  report_warning(problem);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob update: in directory sub:\n"
            "\tline one\n"
            "hob update: cannot read HOB/Tag: No such file or directory\n");

  EXPECT_EXIT(Expected<int>(unexpected(problem)).or_exit(), testing::ExitedWithCode(1),
              "^hob update: in directory sub:\n"
              "\tline one\n"
              "hob \\[update aborted\\]: cannot read HOB/Tag: No such file or directory\n$");
  EXPECT_EXIT(Status(unexpected(Problem{"stop"})).or_exit(), testing::ExitedWithCode(1),
              "^hob \\[update aborted\\]: stop\n$");
  EXPECT_EQ(half(4).or_exit(), 2);
  even(4).or_exit();  // returns
}

}  // namespace
