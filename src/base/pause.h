// Short randomised pauses for processes that wait for one another: waiters
// that started together spread out instead of retrying in step.
#pragma once

#include <chrono>

// Sleeps a random time from `low` to `high` (both included).
void pause_between(std::chrono::milliseconds low, std::chrono::milliseconds high);

// The pause before attempt `attempt` (0 first) of a retry loop: doubling from
// `first`, capped at `cap`, randomised over its upper half.
void pause_before_retry(int attempt, std::chrono::milliseconds first,
                        std::chrono::milliseconds cap);
