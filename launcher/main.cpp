/*
 * Hands the process arguments straight to kestrun_main and returns its code.
 */
#include "launcher/kestrun.h"

int main(int argc, char** argv) { return kestrun_main(argc, argv); }
