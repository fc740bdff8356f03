#pragma once

// hob checkout / hob export: working directories (or exported trees) from
// module names. One entry for both; the command name tells them apart.
int checkout_command(int argc, char** argv);
