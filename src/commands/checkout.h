#pragma once

class RunContext;

// hob checkout / hob export: working directories (or exported trees) from
// module names.
int checkout_command(const RunContext& context, int argc, char** argv);
int export_command(const RunContext& context, int argc, char** argv);
