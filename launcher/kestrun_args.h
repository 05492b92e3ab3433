// Shared by the launcher's files: the settings merge and the option record of
// kestrun_main. Argument lists hold the program name first and the disc folder
// second, as argv does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/video_options.h"
#include "wii/sysconf_options.h"

// Everything the command line decides.
struct KestrunOptions {
    std::string disc_dir;
    std::string nand_dir;
    std::string fonts_dir;    // boot-ROM fonts and dsp_coef.bin
    std::string card_path;    // empty: no memory card
    std::string module_path;
    bool audio = true;
    int32_t watch_seconds = 0;  // 0: no watchdog; a negative --watch reads as 0
    SysconfOptions sysconf;
    VideoOptions video;       // video.dump_dir points into the parsed argument list
};

// The settings file: the default beside the disc folder, or the word after the last --ini.
std::string kestrun_ini_path(const std::vector<std::string>& args);
// The whole file as text; a file that cannot be read is empty.
std::string kestrun_read_settings(const std::string& path);
// The working argument list: program name, disc folder, the options the
// settings text injects, then the rest of the command line.
std::vector<std::string> kestrun_merge_settings(const std::vector<std::string>& args,
                                                const std::string& settings_text);

// Parses the working list into options. Returns 0, or 2 after printing the
// error to standard error. Loads --symbols files and sets the MMIO log as it goes.
int kestrun_parse_options(const std::vector<std::string>& work, KestrunOptions& options);
