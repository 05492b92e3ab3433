// The real executable on a Wii disc: IOS starts after the hardware, needs the
// title's ticket and metadata, and prepares the NAND folder it is given.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/ios_support.h"

using namespace ios_test;
namespace fs = std::filesystem;

namespace {

// Runs the real executable on a small Wii disc and checks its exit code, its error output and the
// NAND folder it leaves behind. wii_game builds the disc by adding a main.dol to the usual IOS
// world, in a directory named by the caller so that cases do not share files. One test plants
// files in the NAND folder before the run and looks for them afterwards; the other removes a
// required disc file and expects the start to fail.
IosWorld wii_game(const std::string& name) {
    IosWorld w = ios_world(test_dir(name));
    write_file(w.disc + "/sys/main.dol", small_dol(0x80004000, std::string(0x100, '\0'), 0x80004000));
    return w;
}

TEST(IosEndToEnd, StartPreparesTheNandFolder) {
    struct Case {
        const char* what;
        bool nand_option;
    };
    for (const Case c : {Case{"beside the disc", false}, Case{"given with --nand", true}}) {
        SCOPED_TRACE(c.what);
        IosWorld w = wii_game(c.nand_option ? "given" : "beside");
        const std::string nand = c.nand_option ? w.root + "/elsewhere/nand" : w.root + "/nand";
        // The stale file must be gone after the run and the save below must survive, so the start
        // may empty /tmp but not the title folders.
        write_file(nand + "/tmp/stale.bin", "x");
        write_file(nand + "/title/00010000/52504245/data/save.bin", "mine");
        std::vector<std::string> args = {w.disc, "--module", THREAD_MODULE, "--no-video", "--no-audio",
                                         "--quit-after", "0.1"};
        if (c.nand_option) args.insert(args.end(), {"--nand", nand});
        RunResult r = run_plumbrook(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // The files planted above account for only /tmp and the title's data folder, not for the
        // two sys folders.
        for (const char* folder : {"/shared2/sys", "/tmp", "/sys", "/title/00010000/52504245/data"})
            EXPECT_TRUE(fs::is_directory(nand + folder)) << folder;
        EXPECT_FALSE(fs::exists(nand + "/tmp/stale.bin"));
        EXPECT_EQ(read_file(nand + "/title/00010000/52504245/data/save.bin"), "mine");
    }
}

TEST(IosEndToEnd, AWiiDiscNeedsItsTicketAndMetadata) {
    for (const char* missing : {"ticket.bin", "tmd.bin"}) {
        SCOPED_TRACE(missing);
        IosWorld w = wii_game(missing);
        fs::remove(w.disc + "/" + missing);
        // There is no --quit-after here, because the run has to end by itself with the error,
        // whichever of the two files is missing.
        RunResult r = run_plumbrook({w.disc, "--module", THREAD_MODULE, "--no-video", "--no-audio"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("tovrik: " + w.disc + " needs ticket.bin and tmd.bin (python -m tovrik.disc GAME --extract)\n"),
                  std::string::npos)
            << r.err;
    }
}

}  // namespace
