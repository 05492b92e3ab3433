/*
 * Copies the arguments pf_args returns into a null-terminated pointer array, keeping the strings
 * alive while launcher_main runs.
 */
#include <string>
#include <vector>

#include "launcher/launch.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = pf_args(argc, argv);
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return launcher_main(int(args.size()), pointers.data());
}
