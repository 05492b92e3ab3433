// The real executable on the demo's Wii disc: booted through the Wii path
// with SYSCONF made in a fresh NAND folder and carrying the command line's
// settings, its title asking IOS for its title, a NAND file, SYSCONF's
// language, its disc and the power event, through the bare runtime and
// through the launcher's data folder; then its Remote with a Nunchuk and its
// Classic Controller read through KPAD as a script presses them, and its
// sound made by Wii AX lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_layout.h"
#include "launcher/launch.h"
#include "tests/audio_analysis.h"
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

// The Nunchuk game's lines besides its readings, up to the Classic game's
// start: a Remote with a Nunchuk is always on channel 0. Then, without video
// (no Classic Controller in the front end) and nothing pressed, the run's last lines.
const std::string kNunchukGame = "demo: wii a Nunchuk game\n"
                                 "demo: wii connect callback: channel 0, result 0\n"
                                 "demo: wii extension callback: channel 0, type 1\n"
                                 "demo: wii probe channel 0 -> 0, type 1\n"
                                 "demo: wii motor on\n"
                                 "demo: wii motor off\n"
                                 "demo: wii a Classic Controller game\n";
const std::string kNoControllerRun = kNunchukGame +
                                     "demo: wii nothing connected on channel 0\n"
                                     "demo: sound 400 AX frames\n"
                                     "demo: done\n";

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
                            "demo: ios power event armed: immediate 0, event 0\n" +
                            kNoControllerRun;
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

    RunResult r = run_program(dir + "/" + k_exe_name, {"--prepare", "--data", data}, env, 120);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(data + "/orig/sys/boot.bin").substr(0, 6), "RPBE01");
    EXPECT_TRUE(fs::exists(data + "/orig/ticket.bin"));

    r = run_program(dir + "/" + k_exe_name, {"--data", data, "--no-video", "--language", "de"}, env, 120);
    expect_wii_run(r, data + "/nand", 2);
    EXPECT_NE(r.err.find("sysconf: 16:9, language 2\n"), std::string::npos) << r.err;
    EXPECT_EQ(sysconf_byte(read_file(data + "/nand/shared2/sys/SYSCONF"), "IPL.LNG"), 2);

    // Asked for the GameCube disc again, the setup builds again.
    r = run_program(dir + "/" + k_exe_name, {"--prepare", "--data", data}, {}, 120);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(data + "/orig/sys/boot.bin").substr(0, 6), "GPBE01");
}

// The lines of text that start with prefix, in order.
std::string lines_starting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::string out;
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, prefix.size(), prefix) == 0) out += l + "\n";
    return out;
}

// The script's presses, as the demo reads them through KPAD. The Remote's
// presses come after the reading has begun however slowly the game starts,
// Home ends that reading, and the Classic Controller's presses come after the
// Classic game's reading has begun, which Home ends too. The keyboard is
// channel 1's Classic Controller, the script's letters its buttons.
TEST(DemoWii, TheScriptsRemoteAndClassicControllerReachTheGameThroughKpad) {
    const std::string nand = test_dir("wii_kpad") + "/nand";
    const std::string script = "1.5:A 1.8:@0.5,-0.25 2.1:B 2.4:X 2.7:AB 3.0:H 3.8:A 4.1:U 4.4:H";
    std::vector<std::string> args{DEMO_WII_DISC, "--module", DEMO_MODULE, "--symbols", DEMO_SYMBOLS,
                                  "--nand",      nand,       "--keys",   test_dir("wii_kpad") + "/keys.txt"};
    RunResult r = run_plumbrook(args, {std::string("SDL_VIDEO_DRIVER=") + test_video_driver(), "SDL_AUDIO_DRIVER=dummy",
                                       "PLUMBROOK_DEMO_SOUND=0", "TOVRIK_PAD=" + script});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_starting(r.out, "demo: kpad "),
              "demo: kpad hold 00000800 trigger 00000800 release 00000000\n"
              "demo: kpad hold 00000000 trigger 00000000 release 00000800\n"
              "demo: kpad pointer 50 -25\n"
              "demo: kpad hold 00000400 trigger 00000400 release 00000000\n"
              "demo: kpad hold 00000000 trigger 00000000 release 00000400\n"
              "demo: kpad shake\n"
              "demo: kpad still\n"
              "demo: kpad hold 00000C00 trigger 00000C00 release 00000000\n"
              "demo: kpad hold 00000000 trigger 00000000 release 00000C00\n"
              "demo: kpad hold 00008000 trigger 00008000 release 00000000\n"
              // A Classic game's Remote holds nothing: its first read lets Home go.
              "demo: kpad hold 00000000 trigger 00000000 release 00008000\n"
              "demo: kpad classic hold 00000010 trigger 00000010 release 00000000\n"
              "demo: kpad classic hold 00000000 trigger 00000000 release 00000010\n"
              "demo: kpad classic hold 00000001 trigger 00000001 release 00000000\n"
              "demo: kpad classic hold 00000000 trigger 00000000 release 00000001\n"
              "demo: kpad classic hold 00000800 trigger 00000800 release 00000000\n")
        << r.out;
    // The announcements and what the callbacks got, each game's before its reading.
    EXPECT_EQ(lines_starting(r.out, "demo: wii "),
              kNunchukGame +
                  "demo: wii connect callback: channel 0, result 0\n"
                  "demo: wii extension callback: channel 0, type 2\n"
                  "demo: wii motor on\n"
                  "demo: wii motor off\n")
        << r.out;
    EXPECT_LT(r.out.find("demo: wii probe"), r.out.find("demo: kpad hold 00000800")) << r.out;
    EXPECT_LT(r.out.find("demo: wii a Classic"), r.out.find("demo: kpad classic")) << r.out;
    EXPECT_EQ(lines_starting(r.err, "wpad: "),
              "wpad: channel 1 connected, a Nunchuk attached\n"
              "wpad: the motor first on (channel 1)\n"
              "wpad: channel 1 connected, a Classic Controller attached\n")
        << r.err;
    EXPECT_NE(r.out.find("demo: done\n"), std::string::npos) << r.out;
}

// The Wii's sound, played through the audio DMA as the Wii lists wrote it:
// the looped ADPCM tone throughout, the click at its start, the PCM effect
// from its frame on; the list's end counted every frame, up to the last one
// the stage sends; the voice on the Remote's speaker said once.
TEST(DemoWii, TheSoundIsMadeByWiiListsAndPlayed) {
    const std::string dir = test_dir("wii_sound"), wav = dir + "/dump.wav";
    RunResult r = run_program(PLUMBROOK_EXE,
                              {DEMO_WII_DISC, "--module", DEMO_MODULE, "--symbols", DEMO_SYMBOLS, "--no-video",
                               "--nand", dir + "/nand"},
                              {"SDL_AUDIO_DRIVER=dummy", "TOVRIK_AUDIODUMP=" + wav,
                               "TOVRIK_AXTRACE=" + std::to_string(DEMO_WII_SOUND_FRAMES - 1) + ":1"},
                              60, false, "", dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("demo: sound 400 AX frames\n"), std::string::npos) << r.out;
    const size_t remote = r.err.find("ax: a voice plays on a Remote's speaker\n");
    EXPECT_NE(remote, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ax: a voice plays on a Remote's speaker", remote + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ax: the Wii's command"), std::string::npos) << r.err;

    // The last frame's voices were traced: the count reached it.
    const std::string trace = read_file(dir + "/axtrace.txt");
    std::string last = std::to_string(DEMO_WII_SOUND_FRAMES - 1);
    last.insert(last.begin(), ' ');
    last.push_back(' ');
    EXPECT_EQ(trace.compare(0, last.size(), last), 0) << trace;
    EXPECT_EQ(lines_starting(trace, last).size(), trace.size()) << trace;

    const std::string w = read_file(wav);
    ASSERT_GE(w.size(), 44u);
    EXPECT_EQ(le32(w, 24), uint32_t(kAudioRate));
    const std::vector<int16_t> s = left_channel(w, 44);
    constexpr size_t kBlock = 96;
    ASSERT_GE(s.size(), kBlock * (DEMO_WII_SOUND_FRAMES - 10)) << "blocks played: " << s.size() / kBlock;
    // The tone: 500 Hz at 0x5000 direct and 0x2000 through aux A of its 12000.
    const double tone = 12000.0 * (0x5000 + 0x2000) / 0x8000;
    EXPECT_NEAR(amplitude_at(s, kBlock * 20, kBlock * 140, 500), tone, tone * 0.05);
    EXPECT_NEAR(frequency(s, kBlock * 200, kBlock * 380), 500, 5);
    // The click (the tone at half speed) only at the start; the effect (2 kHz)
    // only from its frame on.
    EXPECT_GT(amplitude_at(s, 0, kBlock * 8, 250), 2000);
    EXPECT_LT(amplitude_at(s, kBlock * 20, kBlock * 140, 250), 1000);
    EXPECT_LT(amplitude_at(s, kBlock * 100, kBlock * DEMO_WII_SOUND_EFFECT_FRAME, 2000), 300);
    EXPECT_GT(amplitude_at(s, kBlock * (DEMO_WII_SOUND_EFFECT_FRAME + 1), kBlock * (DEMO_WII_SOUND_EFFECT_FRAME + 6), 2000),
              2000);
}

}  // namespace
