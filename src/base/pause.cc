/*
 * Random sleeps drawn from one engine per process. It is seeded from the process id and the clock,
 * so processes started together draw different pauses. pause_before_retry picks an upper bound and
 * hands the range to pause_between.
 */
#include "base/pause.h"

#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

namespace {

std::minstd_rand& generator() {
  static std::minstd_rand engine(static_cast<unsigned>(
      ::getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count()));
  return engine;
}

}  // namespace

void pause_between(std::chrono::milliseconds low, std::chrono::milliseconds high) {
  // A reversed range collapses to `low`, since uniform_int_distribution needs low <= high.
  if (high < low) high = low;
  std::uniform_int_distribution<long long> pick(low.count(), high.count());
  std::this_thread::sleep_for(std::chrono::milliseconds(pick(generator())));
}

void pause_before_retry(int attempt, std::chrono::milliseconds first,
                        std::chrono::milliseconds cap) {
  std::chrono::milliseconds upper = first;
  // With first 50 ms, cap 1000 ms and attempt 3, the bound goes 50, 100, 200, 400, and the sleep
  // falls between 200 and 400 ms.
  for (int i = 0; i < attempt && upper < cap; ++i) upper *= 2;
  upper = std::min(upper, cap);
  pause_between(upper / 2, upper);
}
