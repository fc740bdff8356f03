// Signal registry: several clean-up handlers per signal, run newest first by
// one dispatcher. Handlers must be async-signal-safe.
#pragma once

using SignalHandler = void (*)(int signal_number);

// 0 on success, -1 when the platform refuses the dispatcher or the table is full.
int signal_register(int signal_number, SignalHandler handler);
int signal_unregister(int signal_number, SignalHandler handler);
void signal_dispatch(int signal_number);

// Critical sections only count their nesting.
void critical_begin();
void critical_end();
int critical_depth();

// While deferred, arriving signals are remembered and dispatched when the
// outermost deferral ends. Used while a child runs (its own clean-up comes
// first) and around taking ownership of a lock directory.
void signals_defer_begin();
void signals_defer_end();
// Whether a signal arrived during the deferral now in force: work that may
// stop half-way should stop at the next point where it can.
bool signals_pending();

// The termination signals that end the program through the registry.
inline constexpr int kTerminationSignals[] = {2 /*SIGINT*/, 15 /*SIGTERM*/,
                                              1 /*SIGHUP*/, 3 /*SIGQUIT*/};

// Registers `handler` for every termination signal.
void register_for_termination(SignalHandler handler);
