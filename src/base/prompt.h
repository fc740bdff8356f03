// Questions on the terminal.
#pragma once

// Flushes stderr (where the question stands), reads a line from stdin and
// answers true when it starts with 'y' or 'Y'.
bool ask_yes_no();
