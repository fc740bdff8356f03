/*
 * Keeps, for each signal number below NSIG, up to 16 handler pointers in registration order. The
 * first registration installs one dispatcher through sigaction and saves the earlier disposition,
 * and removing the last handler restores it. On delivery, signal_dispatch runs the handlers newest
 * first. While a deferral is open it only marks the signal pending, and the outermost
 * signals_defer_end delivers each pending signal once, in ascending signal-number order.
 */
#include "base/signals.h"

#include <signal.h>

#include <array>
#include <csignal>

namespace {

constexpr int kMaxHandlers = 16;

struct SignalSlot {
  std::array<SignalHandler, kMaxHandlers> handlers{};  // oldest first
  int count = 0;
  struct sigaction saved {};
};

// Process-wide on purpose: the handlers themselves read these.
std::array<SignalSlot, NSIG> slots;
int critical_nesting = 0;
volatile sig_atomic_t defer_depth = 0;
volatile sig_atomic_t pending[NSIG];

extern "C" void dispatcher(int signal_number) { signal_dispatch(signal_number); }

}  // namespace

int signal_register(int signal_number, SignalHandler handler) {
  if (signal_number <= 0 || signal_number >= NSIG) return -1;
  SignalSlot& slot = slots[signal_number];
  // A duplicate is accepted without a second entry, so it runs once.
  for (int i = 0; i < slot.count; ++i)
    if (slot.handlers[i] == handler) return 0;
  if (slot.count == kMaxHandlers) return -1;
  if (slot.count == 0) {
    struct sigaction action {};
    action.sa_handler = dispatcher;
    sigemptyset(&action.sa_mask);
    // Only the first handler swaps the disposition, keeping the earlier one to restore.
    if (sigaction(signal_number, &action, &slot.saved) != 0) return -1;
  }
  slot.handlers[slot.count++] = handler;
  return 0;
}

int signal_unregister(int signal_number, SignalHandler handler) {
  if (signal_number <= 0 || signal_number >= NSIG) return -1;
  SignalSlot& slot = slots[signal_number];
  for (int i = 0; i < slot.count; ++i) {
    if (slot.handlers[i] != handler) continue;
    // Shifting down keeps the oldest-first order for the remaining handlers.
    for (int j = i + 1; j < slot.count; ++j) slot.handlers[j - 1] = slot.handlers[j];
    --slot.count;
    if (slot.count == 0 && sigaction(signal_number, &slot.saved, nullptr) != 0)
      return -1;
    return 0;
  }
  return 0;
}

void signal_dispatch(int signal_number) {
  if (signal_number <= 0 || signal_number >= NSIG) return;
  // Repeated arrivals collapse into one pending mark.
  if (defer_depth > 0) {
    pending[signal_number] = 1;
    return;
  }
  const SignalSlot& slot = slots[signal_number];
  for (int i = slot.count - 1; i >= 0; --i) slot.handlers[i](signal_number);
}

void critical_begin() { ++critical_nesting; }
void critical_end() {
  if (critical_nesting > 0) --critical_nesting;
}
int critical_depth() { return critical_nesting; }

void signals_defer_begin() { defer_depth = defer_depth + 1; }

void signals_defer_end() {
  if (defer_depth == 0) return;
  defer_depth = defer_depth - 1;
  if (defer_depth != 0) return;
  // The pending flag is cleared before dispatch, so a signal is delivered once.
  for (int s = 1; s < NSIG; ++s) {
    if (!pending[s]) continue;
    pending[s] = 0;
    signal_dispatch(s);
  }
}

bool signals_pending() {
  if (defer_depth == 0) return false;
  for (int s = 1; s < NSIG; ++s)
    if (pending[s]) return true;
  return false;
}

void register_for_termination(SignalHandler handler) {
  for (int s : kTerminationSignals) signal_register(s, handler);
}
