/*
 * Checks message holding with program "hob" and command "update" named on the test's RunContext.
 * Taken text can be written later in any order, and untaken text goes out when its holder ends. An
 * inner holder passes its text to the outer one, and a fatal report writes everything held before
 * its own line.
 */
#include "base/report.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_context.h"

namespace {

class ReportTest : public testing::Test {
 protected:
  RunContext context;  // the test's own run
  void SetUp() override {
    context.set_program_name("hob");
    context.set_command_name("update");
  }
};

TEST_F(ReportTest, HeldMessagesWaitForTheirTurn) {
  testing::internal::CaptureStderr();
  std::string first, second;
  {
    // "never taken" is written when held ends, before "unheld"; the taken texts are then written
    // in reverse of their order.
    HeldReports held;
    report_problem(0, 0, "first %s", "file");
    first = held.take();
    // Error number 2 appends its text, giving "second: No such file or directory".
    report_problem(0, 2, "second");
    second = held.take();
    report_problem(0, 0, "never taken");
  }
  report_problem(0, 0, "unheld");
  write_held_reports(second);
  write_held_reports(first);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob update: never taken\n"
            "hob update: unheld\n"
            "hob update: second: No such file or directory\n"
            "hob update: first file\n");
  EXPECT_EQ(first, "hob update: first file\n");
}

TEST_F(ReportTest, AnInnerHolderHandsWhatItKeptToTheOuterOne) {
  testing::internal::CaptureStderr();
  std::string held_text;
  {
    HeldReports outer;
    report_problem(0, 0, "outer");
    {
      HeldReports inner;
      report_problem(0, 0, "inner");
    }
    held_text = outer.take();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(held_text, "hob update: outer\nhob update: inner\n");
}

TEST_F(ReportTest, AFatalMessageComesAfterEverythingHeld) {
  // The block runs in a child process; status 1 makes report_problem exit with 1, and the anchored
  // pattern matches that child's whole standard error.
  EXPECT_EXIT(
      {
        HeldReports outer;
        report_problem(0, 0, "one");
        HeldReports inner;
        report_problem(0, 0, "two");
        report_problem(1, 0, "three");
      },
      testing::ExitedWithCode(1),
      "^hob update: one\nhob update: two\nhob \\[update aborted\\]: three\n$");
}

}  // namespace
