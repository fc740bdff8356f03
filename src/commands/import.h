#pragma once

class RunContext;

class OptionList;

// hob import [-Qq] [-I ign] [-m msg] [-b branch] [-k kopt] repository
// vendor-tag release-tags...: brings the tree in the current directory onto
// the vendor branch of the archives in the repository directory.
int import_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& import_options();
