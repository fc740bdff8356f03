/*
 * Each new run gets its own shared Output and history flag, which copies of it share.
 */
#include "base/run_context.h"

RunContext::RunContext() : shared_(std::make_shared<Shared>()) {}
