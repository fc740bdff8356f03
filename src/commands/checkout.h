#pragma once

class RunContext;

class OptionList;

// hob checkout / hob export: working directories (or exported trees) from
// module names.
int checkout_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& checkout_options();
int export_command(const RunContext& context, int argc, char** argv);
const OptionList& export_options();
