/*
 * Hands the command line to korb::run_program and returns its result as the exit status.
 */
#include "driver.h"

int main(int argc, char** argv) { return korb::run_program(argc, argv); }
