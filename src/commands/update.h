// The update command: brings a working tree up to date with the repository
// (or a tag, branch or date) by the update walk.
#pragma once

class RunContext;

class OptionList;

// hob update [-APQdflRpq] [-k kopt] [-r rev|-D date] [-j rev] [-I ign] [files...]
int update_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& update_options();
