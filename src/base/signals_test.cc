#include "base/signals.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// What the handlers saw, in order: one letter per call. Signals are raised in
// this thread, so the handlers run before raise() returns.
std::string calls;

void handler_a(int) { calls += 'A'; }
void handler_b(int) { calls += 'B'; }
void previous_disposition(int) { calls += 'P'; }

// Each test starts with SIGUSR1 going to `previous_disposition` and none of
// the test's handlers registered, and leaves the registry and the signal as
// it found them.
class SignalRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    struct sigaction action {};
    action.sa_handler = previous_disposition;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved_), 0);
  }

  void TearDown() override {
    signal_unregister(SIGUSR1, handler_a);
    signal_unregister(SIGUSR1, handler_b);
    sigaction(SIGUSR1, &saved_, nullptr);
  }

  static SignalHandler current_disposition() {
    struct sigaction now {};
    sigaction(SIGUSR1, nullptr, &now);
    return now.sa_handler;
  }

 private:
  struct sigaction saved_ {};
};

TEST_F(SignalRegistryTest, NewestHandlerRunsFirst) {
  ASSERT_EQ(signal_register(SIGUSR1, handler_a), 0);
  ASSERT_EQ(signal_register(SIGUSR1, handler_b), 0);
  raise(SIGUSR1);
  EXPECT_EQ(calls, "BA");  // the earlier disposition is replaced, not chained
}

TEST_F(SignalRegistryTest, HandlerRegisteredTwiceRunsOnce) {
  ASSERT_EQ(signal_register(SIGUSR1, handler_a), 0);
  ASSERT_EQ(signal_register(SIGUSR1, handler_a), 0);
  raise(SIGUSR1);
  EXPECT_EQ(calls, "A");

  // One unregistration takes it away altogether.
  ASSERT_EQ(signal_unregister(SIGUSR1, handler_a), 0);
  calls.clear();
  raise(SIGUSR1);
  EXPECT_EQ(calls, "P");
}

TEST_F(SignalRegistryTest, UnregisteringTheLastHandlerRestoresTheEarlierDisposition) {
  ASSERT_EQ(signal_register(SIGUSR1, handler_a), 0);
  EXPECT_NE(current_disposition(), previous_disposition);

  ASSERT_EQ(signal_unregister(SIGUSR1, handler_a), 0);
  EXPECT_EQ(current_disposition(), previous_disposition);
  raise(SIGUSR1);
  EXPECT_EQ(calls, "P");

  // The registry starts over: the next registration takes the signal again.
  calls.clear();
  ASSERT_EQ(signal_register(SIGUSR1, handler_b), 0);
  raise(SIGUSR1);
  EXPECT_EQ(calls, "B");
}

TEST_F(SignalRegistryTest, UnregisteringOneOfTwoKeepsTheOther) {
  ASSERT_EQ(signal_register(SIGUSR1, handler_a), 0);
  ASSERT_EQ(signal_register(SIGUSR1, handler_b), 0);
  ASSERT_EQ(signal_unregister(SIGUSR1, handler_b), 0);
  raise(SIGUSR1);
  EXPECT_EQ(calls, "A");
}

TEST_F(SignalRegistryTest, DeferralHoldsASignalUntilTheOutermostEnd) {
  ASSERT_EQ(signal_register(SIGUSR1, handler_a), 0);
  ASSERT_EQ(signal_register(SIGUSR1, handler_b), 0);

  signals_defer_begin();
  signals_defer_begin();
  EXPECT_FALSE(signals_pending());
  raise(SIGUSR1);
  EXPECT_EQ(calls, "");
  EXPECT_TRUE(signals_pending());  // work under way can see it and stop early
  signals_defer_end();
  EXPECT_EQ(calls, "");
  signals_defer_end();
  EXPECT_EQ(calls, "BA");
  EXPECT_FALSE(signals_pending());

  // Nothing stays pending once it has been delivered.
  calls.clear();
  signals_defer_begin();
  signals_defer_end();
  EXPECT_EQ(calls, "");
}

TEST_F(SignalRegistryTest, RefusesSignalNumbersOutsideTheTable) {
  EXPECT_EQ(signal_register(0, handler_a), -1);
  EXPECT_EQ(signal_register(NSIG, handler_a), -1);
  EXPECT_EQ(signal_unregister(-1, handler_a), -1);
}

}  // namespace
