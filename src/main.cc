/*
 * Entry point that hands all start-up to hob_main.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return hob_main(argc, argv); }
