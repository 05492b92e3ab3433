// The player's entry point in front of kestrun_main: the data folder, the
// setup step that builds the game, the keys file, the run log and the crash report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

// The process entry: a disc folder as the first argument runs the bare
// runtime; anything else is the launcher front.
int launcher_main(int argc, char** argv);

// The executable's own file name, and the host's suffix for programs, which
// the programs beside it (the private interpreter, the graphical launcher)
// carry in their file names.
#ifdef _WIN32
constexpr const char* k_program_suffix = ".exe";
constexpr const char* k_exe_name = "Plumbrook.exe";
#else
constexpr const char* k_program_suffix = "";
constexpr const char* k_exe_name = "plumbrook";
#endif

struct LaunchPaths {
    std::string program;  // the folder holding the executable
    std::string data;     // the player's data folder, absolute
};

// The private interpreter in a program folder.
std::string launch_python(const std::string& program);
// The setup script's command, run by the private interpreter beside the program.
std::vector<std::string> python_cmd(const LaunchPaths& paths, const std::vector<std::string>& extra);
// The setup script says the data folder holds a built game.
bool is_ready(const LaunchPaths& paths);
// Starts the graphical launcher program beside the executable, when there is one.
bool start_launcher(const std::string& program);
// What the setup's output said so far.
struct SetupProgress {
    std::string step = "Starting";
    double fraction = 0;
    bool wrong = false;    // the chosen disc image is not usable
    std::string message;   // from the last WRONG or ERROR line
    std::string log;       // every line, for setup.log
};
// Takes one line of the setup's output, printing a progress line when it moves.
void setup_line(SetupProgress& progress, const std::string& line);
// Runs the setup with progress lines on standard output; returns the exit code.
int prepare(const LaunchPaths& paths, const std::string& game, bool force);
// Play mode; returns the exit code when kestrun_main returns.
int play(const LaunchPaths& paths, bool dump_textures, const std::vector<std::string>& passed_on);

// Sets a keys file without the current version mark aside as keys.old.txt and
// puts the program's own keys file in its place.
void launch_update_keys(const LaunchPaths& paths);
// The settings file's lines for the log: "settings:" and " [line]" each, paths
// left out; empty when there is no file.
std::string launch_settings_line(std::FILE* ini);

// The crash report, the last handler of a host fault.
void crash_filter(const PfCrash& crash);
// A code address as the image's file name plus offset, or the raw pointer.
struct CrashText {
    char text[256];
};
CrashText where(uintptr_t address);
