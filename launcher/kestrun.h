#pragma once

// The runtime's own main function. Returns the process exit code when it
// returns at all (2 for command-line errors, 1 when the game module cannot be loaded).
int kestrun_main(int argc, char** argv);
