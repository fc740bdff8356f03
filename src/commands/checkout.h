#pragma once

// hob checkout / hob export: working directories (or exported trees) from
// module names.
int checkout_command(int argc, char** argv);
int export_command(int argc, char** argv);
