// The runtime's start hooks the Wii Remote library for Wii titles only: the
// real executable boots a Wii and a GameCube disc whose game asks the library
// for its status and prints what it got.
#include <gtest/gtest.h>

#include <string>

#include "tests/disc_fixture.h"
#include "tests/test_support.h"

namespace {

TEST(WpadStartup, OnlyAWiiTitleGetsTheLibrary) {
    struct Case {
        const char* label;
        bool gamecube;
        const char* printed;
    } cases[] = {
        {"Wii", false, "wpad status 00000003\n"},
        {"GameCube", true, "wpad status BAD0BAD0\n"},  // the game's own code answered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string root = test_dir(std::string("wpad_startup_") + c.label);
        DiscHeader h;
        h.gamecube = c.gamecube;
        write_disc(root + "/disc", boot_header(h), fst_table({}),
                   {{"sys/main.dol", small_dol(0x80006000, std::string(0x100, '\0'), 0x80006000)},
                    {"ticket.bin", std::string(676, '\0')},
                    {"tmd.bin", std::string(484, '\0')}});
        const RunResult r = run_plumbrook({root + "/disc", "--module", WPAD_MODULE, "--no-video", "--no-audio",
                                           "--quit-after", "30"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.printed) << r.err;
        EXPECT_NE(r.err.find("the game asked to leave"), std::string::npos) << r.err;
    }
}

}  // namespace
