// Start-up: environment, global options, repository checks, command lookup.
#pragma once

int hob_main(int argc, char** argv);
