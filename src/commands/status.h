#pragma once

class RunContext;

// hob status [-vlR] [files...]
int status_command(const RunContext& context, int argc, char** argv);
