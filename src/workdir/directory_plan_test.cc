#include "workdir/directory_plan.h"

#include <cerrno>

#include "base/report.h"
#include "workdir/workdir_test_support.h"

namespace {

struct Step {
  std::string file;
};

class DirectoryPlanTest : public ScratchDirectoryTest {
 protected:
  EntriesList read_quietly() {
    testing::internal::CaptureStderr();
    EntriesList list = read_entries(context, false).or_exit();
    testing::internal::GetCapturedStderr();
    return list;
  }
};

// What deciding a file says waits for its turn: the files' messages come in
// file order, each just before what carrying it out says, whatever order
// they were said in; a second look (after the comparisons) adds to them.
TEST_F(DirectoryPlanTest, StepsRunInFileOrderWithTheirHeldMessages) {
  DirectoryPlan<Step> plan;
  testing::internal::CaptureStderr();
  for (const char* file : {"a.c", "b.c", "c.c"}) {
    int errors = plan.add(Step{file}, [](Step& step) {
      if (step.file == "a.c") return 0;
      report_problem(0, 0, "deciding %s", step.file.c_str());
      return 1;
    });
    EXPECT_EQ(errors, std::string(file) == "a.c" ? 0 : 1);
  }
  EXPECT_EQ(plan.decide_again([](Step& step) {
    if (step.file == "b.c") report_problem(0, 0, "deciding %s again", step.file.c_str());
    return 0;
  }), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing said before its turn";

  std::vector<std::string> order;
  testing::internal::CaptureStderr();
  int errors = plan.carry_out([&](Step& step, std::optional<int> status) {
    EXPECT_FALSE(status) << "no run planned";
    order.push_back(step.file);
    report_problem(0, 0, "done %s", step.file.c_str());
    return 2;
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob update: done a.c\n"
            "hob update: deciding b.c\n"
            "hob update: deciding b.c again\n"
            "hob update: done b.c\n"
            "hob update: deciding c.c\n"
            "hob update: done c.c\n");
  EXPECT_EQ(errors, 6);
  EXPECT_EQ(order, (std::vector<std::string>{"a.c", "b.c", "c.c"}));
  EXPECT_TRUE(plan.empty()) << "ready for the next directory";
  EXPECT_FALSE(plan.holds_entries());
}

// Entries changes made while deciding or carrying out are written once, when
// the plan has been carried out, in the order doing each file in turn gives.
TEST_F(DirectoryPlanTest, EntriesAreWrittenOnceAtTheEnd) {
  const std::string before = "/a.c/1.1/t//\n/b.c/1.1/t//\n";
  write_text("HOB/Entries", before);
  EntriesList entries = read_quietly();
  DirectoryPlan<Step> plan;
  plan.hold_entries(context, &entries);
  EXPECT_EQ(&plan.held_entries(), &entries);
  plan.add(Step{"a.c"}, [](Step&) { return 0; });
  // b.c's line changes while it is decided, a.c's later, in its turn.
  plan.add(Step{"b.c"}, [&](Step&) {
    Register(context, plan.held_entries(), "b.c", "1.2", "t2", "", std::nullopt, std::nullopt);
    return 0;
  });
  plan.carry_out([&](Step& step, std::optional<int>) {
    if (step.file == "a.c")
      Register(context, plan.held_entries(), "a.c", "1.3", "t3", "", std::nullopt, std::nullopt);
    EXPECT_EQ(read_text("HOB/Entries"), before) << "nothing written during " << step.file;
    return 0;
  });
  EXPECT_EQ(read_text("HOB/Entries"), "/a.c/1.3/t3//\n/b.c/1.2/t2//\n");
  EXPECT_FALSE(entries.held);

  // Without Entries of the walk's, the plan keeps an empty list of its own.
  plan.hold_entries(context, nullptr);
  EXPECT_TRUE(plan.held_entries().empty());
  plan.carry_out([](Step&, std::optional<int>) { return 0; });
  EXPECT_EQ(read_text("HOB/Entries"), "/a.c/1.3/t3//\n/b.c/1.2/t2//\n");
}

// Steps share a run per operation; when the run fails, every step in it gets
// the failure in its turn, and a step without a run gets no status.
TEST_F(DirectoryPlanTest, AFailedRunMarksEachOfItsSteps) {
  context.rcs_directory = scratch_ + "/nowhere/";
  DirectoryPlan<Step> plan;
  for (const char* file : {"a.c", "b.c", "c.c"}) {
    plan.add(Step{file}, [&](Step& step) {
      if (step.file != "b.c") plan.run(rcs_set_symbol(context, "REL", "1.1"), {scratch_ + "/" + file});
      return 0;
    });
  }
  EXPECT_TRUE(plan.has_run(0));
  EXPECT_FALSE(plan.has_run(1));
  std::vector<std::string> seen;
  plan.carry_out([&](Step& step, std::optional<int> status) {
    int error = errno;
    seen.push_back(step.file + " " + (status ? std::to_string(*status) : "none") +
                   (status && error == ENOENT ? " ENOENT" : ""));
    return 0;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a.c -1 ENOENT", "b.c none", "c.c -1 ENOENT"}));
}

}  // namespace
