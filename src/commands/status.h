#pragma once

// hob status [-vlR] [files...]
int status_command(int argc, char** argv);
