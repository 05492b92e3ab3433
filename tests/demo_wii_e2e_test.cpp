// The real executable on the demo's Wii disc: booted through the Wii path
// with SYSCONF made in a fresh NAND folder and carrying the command line's
// settings, its title asking IOS for its title, a NAND file, SYSCONF's
// language, its disc and the power event, through the bare runtime and
// through the launcher's data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// The one-byte value of a SYSCONF item, found by its name in the file.
int sysconf_byte(const std::string& file, const std::string& name) {
    const char header = char(3 << 5 | (name.size() - 1));
    const size_t at = file.find(header + name);
    return at == std::string::npos ? -1 : uint8_t(file[at + 1 + name.size()]);
}

RunResult run_wii(const std::string& nand, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{DEMO_WII_DISC, "--module", DEMO_MODULE, "--symbols", DEMO_SYMBOLS,
                                  "--no-video",  "--nand",   nand};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_plumbrook(args, {"SDL_AUDIO_DRIVER=dummy"});
}

// The checksum the demo prints, computed here from the file in the disc folder.
std::string level_line(const std::string& disc) {
    const std::string level = read_file(disc + "/files/data/levels/level1.bin");
    uint32_t h = 0x811C9DC5;
    for (char c : level) h = (h ^ uint8_t(c)) * 0x01000193;
    char line[80];
    std::snprintf(line, sizeof line, "demo: level1.bin %zu bytes, checksum %08X\n", level.size(), h);
    return line;
}

// A whole run: the threads, then each IOS request's answer in order, the
// language being the one SYSCONF holds; the save file is on the host's NAND folder.
void expect_wii_run(const RunResult& r, const std::string& nand, int language) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("os: disc RPBE01, 6 file system entries\n"), std::string::npos) << r.out;
    const std::string data = "/title/00010000/52504245/data";
    const std::string text = "Plumbrook keeps this line in the NAND.";
    const std::string ios = "demo: ios es title 00010000 52504245 -> 0\n"
                            "demo: ios es data " + data + " -> 0\n"
                            "demo: ios nand make " + data + "/save.bin -> 0\n"
                            "demo: ios nand wrote 38, read 38, length 38 at 38: " + text + "\n"
                            "demo: ios nand list 1: save.bin -> 0\n"
                            "demo: ios sysconf 16384 bytes, language " + std::to_string(language) + "\n"
                            "demo: ios di disc id RPBE01 -> 1\n"
                            "demo: ios di read 1024 -> 1\n" +
                            level_line(DEMO_WII_DISC) +
                            "demo: ios power event armed: immediate 0, event 0\n"
                            "demo: done\n";
    EXPECT_NE(r.out.find("main: spinner exited\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(ios), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("main: spinner exited\n"), r.out.find(ios)) << r.out;
    EXPECT_EQ(r.err.find("ios: "), std::string::npos) << "no request went unanswered: " << r.err;
    EXPECT_EQ(read_file(nand + data + "/save.bin"), text);
}

TEST(DemoWii, BootsWithSysconfMadeInAFreshNandFolder) {
    // Not even the NAND folder exists yet.
    const std::string nand = test_dir("wii") + "/first/nand";
    const std::string sysconf = nand + "/shared2/sys/SYSCONF";
    RunResult r = run_wii(nand, {"--language", "fr"});
    expect_wii_run(r, nand, 3);
    EXPECT_NE(r.err.find("sysconf: " + sysconf + " is not a SYSCONF: writing a new one\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("sysconf: 16:9, language 3\n"), std::string::npos) << r.err;
    // SYSCONF comes before the boot, the boot before the guest.
    EXPECT_LT(r.err.find("sysconf: 16:9"), r.err.find("kestrun: Plumbrook, entry 80004000")) << r.err;
    std::string file = read_file(sysconf);
    ASSERT_EQ(file.size(), 16384u);
    EXPECT_EQ(file.substr(0, 4), "SCv0");
    EXPECT_EQ(sysconf_byte(file, "IPL.LNG"), 3);
    EXPECT_EQ(sysconf_byte(file, "IPL.AR"), 1);

    // The next start keeps the language and takes the new aspect.
    // The save file it finds is made anew.
    r = run_wii(nand, {"--aspect", "4:3"});
    expect_wii_run(r, nand, 3);
    EXPECT_EQ(r.err.find("is not a SYSCONF"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sysconf: 4:3, language 3\n"), std::string::npos) << r.err;
    file = read_file(sysconf);
    EXPECT_EQ(sysconf_byte(file, "IPL.AR"), 0);
    EXPECT_EQ(sysconf_byte(file, "IPL.LNG"), 3);
}

TEST(DemoWii, TheGameCubeDiscHasNoSysconf) {
    const std::string nand = test_dir("gamecube") + "/nand";
    RunResult r = run_plumbrook({DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--no-video", "--no-card", "--nand", nand,
                                 "--language", "fr"},
                                {"SDL_AUDIO_DRIVER=dummy", "PLUMBROOK_DEMO_SOUND=0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("sysconf: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(nand));
}

// The launcher's setup lays out the Wii disc when asked, and play mode runs
// it with the data folder's own NAND folder.
TEST(DemoWii, TheLauncherPlaysTheWiiDisc) {
    const std::string dir = test_dir("program");
    test_program_folder(dir);
    const std::string data = dir + "/data";
    const std::vector<std::string> env{"PLUMBROOK_DEMO_DISC=wii", "SDL_AUDIO_DRIVER=dummy"};

    RunResult r = run_program(dir + "/plumbrook", {"--prepare", "--data", data}, env, 120);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(data + "/orig/sys/boot.bin").substr(0, 6), "RPBE01");
    EXPECT_TRUE(fs::exists(data + "/orig/ticket.bin"));

    r = run_program(dir + "/plumbrook", {"--data", data, "--no-video", "--language", "de"}, env, 120);
    expect_wii_run(r, data + "/nand", 2);
    EXPECT_NE(r.err.find("sysconf: 16:9, language 2\n"), std::string::npos) << r.err;
    EXPECT_EQ(sysconf_byte(read_file(data + "/nand/shared2/sys/SYSCONF"), "IPL.LNG"), 2);

    // Asked for the GameCube disc again, the setup builds again.
    r = run_program(dir + "/plumbrook", {"--prepare", "--data", data}, {}, 120);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(data + "/orig/sys/boot.bin").substr(0, 6), "GPBE01");
}

}  // namespace
