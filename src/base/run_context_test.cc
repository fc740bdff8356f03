/*
 * Shows that a copy's plain fields change independently while its Output and history flag are
 * shared. Messages go out under the names of the newest live run. HeldReports keep text off
 * stderr, and first_time is true once per run.
 */
#include "base/run_context.h"

#include <gtest/gtest.h>

#include "base/report.h"

namespace {

std::string reported(const char* text) {
  testing::internal::CaptureStderr();
  report_problem(0, 0, "%s", text);
  return testing::internal::GetCapturedStderr();
}

TEST(RunContextTest, ACopyChangesItselfOnly) {
  RunContext run;
  run.root = "/repo";
  RunContext copy = run;
  copy.noexec = true;
  copy.quiet = true;
  copy.set_really_quiet(true);
  copy.root = "/other";
  EXPECT_FALSE(run.noexec);
  EXPECT_FALSE(run.quiet);
  EXPECT_FALSE(run.really_quiet());
  EXPECT_EQ(run.root, "/repo");
  EXPECT_TRUE(copy.really_quiet());
}

TEST(RunContextTest, WhatTheRunLearnsIsSharedByItsCopies) {
  RunContext run;
  EXPECT_TRUE(run.history_wanted());
  // note_history_missing is const and writes through the shared state, so even a const copy marks
  // the original.
  const RunContext copy = run;
  copy.note_history_missing();
  EXPECT_FALSE(run.history_wanted());
  RunContext no_log;
  no_log.no_history = true;
  EXPECT_FALSE(no_log.history_wanted());
  EXPECT_TRUE(RunContext().history_wanted()) << "another run has not learnt it";
}

TEST(RunContextTest, MessagesGoOutWithTheNewestRunsNames) {
  RunContext run;
  run.set_program_name("hob");
  run.set_command_name("update");
  EXPECT_EQ(reported("one"), "hob update: one\n");
  {
    RunContext inner;
    inner.set_program_name("hob");
    inner.set_command_name("tag");
    EXPECT_EQ(reported("two"), "hob tag: two\n");
    // A copy adds no output, so messages still carry inner's names.
    RunContext copy = run;  // a copy shares its run's output, and adds none
    EXPECT_EQ(reported("three"), "hob tag: three\n");
  }
  // Once inner is destroyed, run's names are in force again.
  EXPECT_EQ(reported("four"), "hob update: four\n");
  run.set_command_name("");
  // An empty command name leaves only the program name before the colon.
  EXPECT_EQ(reported("five"), "hob: five\n");
}

TEST(RunContextTest, HeldReportsBelongToTheirRunsOutput) {
  RunContext run;
  run.set_program_name("hob");
  run.set_command_name("status");
  testing::internal::CaptureStderr();
  {
    HeldReports held;
    report_problem(0, 0, "kept");
    EXPECT_EQ(held.take(), "hob status: kept\n");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(RunContextTest, SaidOncePerRun) {
  RunContext run;
  EXPECT_TRUE(run.output().first_time("x"));
  EXPECT_FALSE(run.output().first_time("x"));
  EXPECT_TRUE(RunContext().output().first_time("x")) << "a new run has said nothing yet";
}

}  // namespace
