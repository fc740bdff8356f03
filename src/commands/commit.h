// The commit command: puts a working tree's changes into the repository in
// three walks. The first collects every repository directory involved and
// write-locks them all; the second classifies every file and refuses the
// whole commit when any file is out of date, in conflict or breaks a rule (or
// a commitinfo filter objects); the third gets one log message per directory
// and checks modified files in, creates archives for added files, retires
// removed ones, feeds the loginfo filters and runs the directory's check-in
// program. Either every file passes the checks or nothing changes.
#pragma once

class RunContext;

class OptionList;

// hob commit [-nRl] [-m msg | -f logfile] [-r rev] [files...]
int commit_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& commit_options();
