// The demo title's save on a real memory-card image through the real
// executable: created when missing, loaded after a restart, refused images
// left alone, an image another process has attached left to it, the default
// image beside a disc folder given through a link, writes the card refuses
// reported by the game, and kills at random moments during repeated saves
// that never cost a save whose writing had completed.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>

#include "hw/hw_card.h"
#include "tests/card_image.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

RunResult run_demo_card(const std::vector<std::string>& card_args, const std::vector<std::string>& env = {},
                        double timeout_s = 60, const std::string& timeout_after = "") {
    std::vector<std::string> args{DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--no-video"};
    args.insert(args.end(), card_args.begin(), card_args.end());
    return run_program(PLUMBROOK_EXE, args, env, timeout_s, false, timeout_after);
}

uint16_t be16(const std::string& d, size_t at) { return uint16_t(uint8_t(d[at]) << 8 | uint8_t(d[at + 1])); }
uint32_t be32(const std::string& d, size_t at) { return uint32_t(be16(d, at)) << 16 | be16(d, at + 2); }

bool checksums_hold(const std::string& d, size_t from, size_t to, size_t at) {
    return card_checksums_hold(reinterpret_cast<const uint8_t*>(d.data()), from, to, at);
}

// The current one of two copies: valid checksums, the later update counter. -1: neither.
long current_copy(const std::string& d, size_t a, size_t b, size_t from, size_t to, size_t sums, size_t counter) {
    bool va = checksums_hold(d, a + from, a + to, a + sums), vb = checksums_hold(d, b + from, b + to, b + sums);
    if (va && vb) return int16_t(be16(d, b + counter) - be16(d, a + counter)) > 0 ? long(b) : long(a);
    return va ? long(a) : vb ? long(b) : -1;
}

// What an image holds, read as the console's card library would.
struct ImageSave {
    std::string problem;  // empty when the image is sound
    uint32_t number = 0;  // the demo's save number; 0 when there is no save
};

ImageSave read_image(const std::string& path) {
    std::string d = read_file(path);
    if (d.size() != 0x200000) return {"size " + std::to_string(d.size())};
    if (!checksums_hold(d, 0, 0x1FC, 0x1FC)) return {"header checksums"};
    long dir = current_copy(d, 0x2000, 0x4000, 0, 0x1FFC, 0x1FFC, 0x1FFA);
    long bat = current_copy(d, 0x6000, 0x8000, 4, 0x2000, 0, 4);
    if (dir < 0) return {"no valid directory"};
    if (bat < 0) return {"no valid allocation table"};
    uint32_t used = 0;
    for (size_t b = 5; b < 256; ++b) used += be16(d, size_t(bat) + 0xA + 2 * (b - 5)) != 0;
    if (be16(d, size_t(bat) + 6) != 251 - used) return {"free block count"};
    for (size_t e = size_t(dir); e < size_t(dir) + 127 * 64; e += 64) {
        if (d.compare(e, 6, "GPBE01") != 0 || d.compare(e + 8, 20, std::string("plumbrook demo save\0", 20)) != 0)
            continue;
        uint16_t block = be16(d, e + 0x36);
        if (block < 5 || block >= 256 || be16(d, e + 0x38) != 1) return {"entry's blocks"};
        size_t at = size_t(block) * 0x2000;
        if (be32(d, at) != 0x50425356) return {"save magic"};
        uint32_t h = 0x811C9DC5;
        for (size_t i = 0; i < 12; ++i) h = (h ^ uint8_t(d[at + i])) * 0x01000193;
        if (h != be32(d, at + 12)) return {"save checksum"};
        return {"", be32(d, at + 4)};
    }
    return {};
}

// The demo's first save, made by a run on a card image that did not exist.
void make_first_save(const std::string& card) {
    RunResult first = run_demo_card({"--card", card});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(read_image(card).number, 1u);
}

// The last number a line "<prefix>N" carries in the output; -1 when none.
long last_number(const std::string& out, const std::string& prefix) {
    std::regex re(prefix + "([0-9]+)\n");
    long n = -1;
    for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) n = std::stol((*it)[1]);
    return n;
}

TEST(CardRun, SaveIsCreatedThenLoadedAfterARestart) {
    std::string dir = test_dir("card_restart");
    std::string card = dir + "/saves/MemoryCardA.USA.raw";
    RunResult first = run_demo_card({"--card", card});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_NE(first.err.find("card: slot A is " + card + "\n"), std::string::npos) << first.err;
    EXPECT_NE(first.out.find("card: Mbit 16\ncard: no save\ncard: saved 1\ncard: clock "), std::string::npos)
        << first.out;
    EXPECT_FALSE(fs::exists(card + ".new"));
    EXPECT_EQ(first.err.find("no boot ROM fonts"), std::string::npos) << "the demo's fonts folder has them";
    EXPECT_EQ(read_image(card).problem, "");
    EXPECT_EQ(read_image(card).number, 1u);

    RunResult second = run_demo_card({"--card", card}, {"PLUMBROOK_DEMO_SAVES=2"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_NE(second.out.find("card: loaded save 1\ncard: saved 2\ncard: saved 3\n"), std::string::npos)
        << second.out;
    EXPECT_EQ(read_image(card).number, 3u);
    // The clock line: seconds since 2000, within the run.
    long clock = last_number(second.out, "card: clock ");
    EXPECT_GT(clock, 850000000);
}

TEST(CardRun, NoCardAndRefusedImagesStartWithoutACardAndTouchNothing) {
    RunResult none = run_demo_card({"--no-card"});
    ASSERT_EQ(none.exit_code, 0) << none.err;
    EXPECT_NE(none.out.find("card: no card in slot A\ncard: clock "), std::string::npos) << none.out;

    std::string dir = test_dir("card_refused");
    std::string bad = dir + "/odd.raw";
    std::string bytes(3000000, '\x5A');
    write_file(bad, bytes);
    RunResult refused = run_demo_card({"--card", bad});
    ASSERT_EQ(refused.exit_code, 0) << refused.err;
    EXPECT_NE(refused.err.find("kestrun: no memory card: " + bad +
                               ": not a raw GameCube memory card (3000000 bytes)\n"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.out.find("card: no card in slot A\n"), std::string::npos);
    EXPECT_EQ(read_file(bad), bytes);

    // A card-sized image that was never formatted: the demo formats nothing.
    std::string blank = dir + "/blank.raw";
    write_file(blank, std::string(0x80000, '\0'));
    RunResult unformatted = run_demo_card({"--card", blank});
    ASSERT_EQ(unformatted.exit_code, 0) << unformatted.err;
    EXPECT_NE(unformatted.out.find("card: Mbit 4\ncard: the card is not formatted\n"), std::string::npos)
        << unformatted.out;
    EXPECT_EQ(read_file(blank), std::string(0x80000, '\0'));
}

// A kill between a first save's table and its directory leaves a table with
// the save's block taken and a directory without the save; the next save must
// not count that block as taken a second time.
TEST(CardRun, ASaveAfterOneCutShortKeepsTheFreeBlockCount) {
    std::string dir = test_dir("card_cut_short");
    std::string card = dir + "/MemoryCardA.USA.raw";
    ASSERT_NO_FATAL_FAILURE(make_first_save(card));

    // The directory as it was before that save: no entry.
    std::string d = read_file(card);
    long current = current_copy(d, 0x2000, 0x4000, 0, 0x1FFC, 0x1FFC, 0x1FFA);
    ASSERT_GE(current, 0);
    for (size_t e = size_t(current); e < size_t(current) + 127 * 64; e += 64)
        if (d.compare(e, 6, "GPBE01") == 0) d.replace(e, 64, 64, '\xFF');
    card_set_checksums(reinterpret_cast<uint8_t*>(d.data()), size_t(current), size_t(current) + 0x1FFC,
                       size_t(current) + 0x1FFC);
    write_file(card, d);
    ASSERT_EQ(read_image(card).problem, "");
    ASSERT_EQ(read_image(card).number, 0u);

    RunResult second = run_demo_card({"--card", card});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_NE(second.out.find("card: no save\ncard: saved 1\n"), std::string::npos) << second.out;
    EXPECT_EQ(read_image(card).problem, "");
    EXPECT_EQ(read_image(card).number, 1u);
}

// Each runtime holds the whole card in memory: a second one on the same image
// would erase and program from a stale copy over what the first completed.
TEST(CardRun, AnImageAttachedInAnotherProcessIsLeftToIt) {
    std::string dir = test_dir("card_in_use");
    std::string card = dir + "/MemoryCardA.USA.raw";
    ASSERT_NO_FATAL_FAILURE(make_first_save(card));
    const std::string kept = read_file(card);
    {
        MemCard attached(card, false);  // this process has it in slot A
        RunResult second = run_demo_card({"--card", card});
        ASSERT_EQ(second.exit_code, 0) << second.err;
        EXPECT_NE(second.out.find("card: no card in slot A\n"), std::string::npos) << second.out;
        EXPECT_NE(second.err.find("card: " + card + " is in use by another program: slot A stays empty\n"),
                  std::string::npos)
            << second.err;
        EXPECT_EQ(second.err.find("card: slot A is"), std::string::npos) << second.err;
        EXPECT_TRUE(read_file(card) == kept) << "the second runtime wrote to the image";
    }
    // Let go, the image is the next runtime's, with the save as it was.
    RunResult third = run_demo_card({"--card", card});
    ASSERT_EQ(third.exit_code, 0) << third.err;
    EXPECT_NE(third.out.find("card: loaded save 1\ncard: saved 2\n"), std::string::npos) << third.out;
    EXPECT_EQ(read_image(card).number, 2u);
}

// "disc/../saves/..." names the sibling of the disc folder as it was given,
// as the other default paths do, not the sibling of the folder a link leads to.
TEST(CardRun, TheDefaultImageSitsBesideADiscFolderGivenThroughALink) {
    std::string dir = test_dir("card_linked_disc");
    fs::create_directories(dir + "/elsewhere/disc");
    for (const char* part : {"sys", "files"})
        fs::create_directory_symlink(fs::path(DEMO_DISC) / part, dir + "/elsewhere/disc/" + part);
    fs::create_directories(dir + "/game");
    fs::create_directory_symlink(dir + "/elsewhere/disc", dir + "/game/disc");
    RunResult r = run_program(PLUMBROOK_EXE, {dir + "/game/disc", "--symbols", DEMO_SYMBOLS, "--module",
                                              DEMO_DISC "/../plumbrook.dll", "--fonts", DEMO_DISC "/../fonts",
                                              "--no-video"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("card: no save\ncard: saved 1\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_directory(dir + "/game/cache")) << "the other default paths resolve beside the link";
    EXPECT_EQ(read_image(dir + "/game/saves/MemoryCardA.USA.raw").number, 1u);
    EXPECT_FALSE(fs::exists(dir + "/elsewhere/saves"));
}

// A write the card refuses (here: past a file-size limit the runtime runs
// under, as on a full disk) sets the card's error status; the game must not
// report the save as made, nor make the tables and directory that point to
// it current, or the save before it is lost as well.
TEST(CardRun, ASaveTheCardRefusesIsReportedAndCostsNoEarlierSave) {
    std::string dir = test_dir("card_refused_write");
    std::string card = dir + "/MemoryCardA.USA.raw";
    ASSERT_NO_FATAL_FAILURE(make_first_save(card));

    // Save 1 is in block 5; save 2 goes to block 6 at 0xC000, past a limit of
    // 80 blocks of 512 bytes (0xA000), while the tables and directories lie below it.
    std::vector<std::string> args{"-c", "trap '' XFSZ; ulimit -f 80; exec \"$0\" \"$@\"", PLUMBROOK_EXE,
                                  DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--no-video", "--card", card};
    RunResult limited = run_program("/bin/sh", args);
    ASSERT_EQ(limited.exit_code, 0) << limited.err;
    EXPECT_NE(limited.err.find("card: cannot write 8192 bytes at 0xC000 to " + card + "\n"), std::string::npos)
        << limited.err;
    EXPECT_NE(limited.out.find("card: loaded save 1\ncard: failed to save 2\n"), std::string::npos)
        << limited.out;
    EXPECT_EQ(limited.out.find("card: saved 2\n"), std::string::npos) << limited.out;
    EXPECT_EQ(read_image(card).problem, "");
    EXPECT_EQ(read_image(card).number, 1u);

    RunResult after = run_demo_card({"--card", card});
    ASSERT_EQ(after.exit_code, 0) << after.err;
    EXPECT_NE(after.out.find("card: loaded save 1\ncard: saved 2\n"), std::string::npos) << after.out;
}

TEST(CardRun, KillsDuringRepeatedSavesLoseNoCompletedSave) {
    std::string dir = test_dir("card_kill");
    std::string card = dir + "/MemoryCardA.USA.raw";
    std::mt19937 rng(std::random_device{}());
    // From just before the card stage to a few saves into it, counted from the
    // line the demo writes right before that stage: the stages before it take
    // longer in the sanitizer builds.
    std::uniform_real_distribution<double> when(0.0, 2.5);
    const int kRuns = 12;
    uint32_t confirmed = 0;  // the last save the game reported complete
    int images = 0, invalid = 0, killed = 0, restored = 0;
    for (int run = 0; run < kRuns; ++run) {
        double at = when(rng);
        RunResult r = run_demo_card({"--card", card}, {"PLUMBROOK_DEMO_SAVES=1000"}, at, "demo: level1.bin ");
        killed += r.signal == 9;
        long loaded = last_number(r.out, "card: loaded save ");
        if (loaded >= 0) {
            EXPECT_GE(loaded, long(confirmed)) << "run " << run << " started from an older save";
            ++restored;
        }
        if (confirmed > 0) {
            EXPECT_EQ(r.out.find("card: no save\n"), std::string::npos) << "run " << run << " lost the save";
        }
        long saved = last_number(r.out, "card: saved ");
        if (saved > 0) confirmed = uint32_t(saved);
        if (!fs::exists(card)) continue;  // killed before the card was created
        ImageSave s = read_image(card);
        ++images;
        if (!s.problem.empty()) {
            // Kept for a look, with what the run said last.
            ++invalid;
            fs::copy_file(card, dir + "/invalid-run-" + std::to_string(run) + ".raw", fs::copy_options::overwrite_existing);
            const size_t tail = r.out.size() > 600 ? r.out.size() - 600 : 0;
            ADD_FAILURE() << "run " << run << " left an invalid image (" << s.problem << "); its output ended:\n"
                          << r.out.substr(tail) << "\nstandard error: " << r.err;
        }
        EXPECT_EQ(s.problem, "") << "run " << run << " killed " << at << " s after the level line";
        EXPECT_GE(s.number, confirmed) << "run " << run << " killed " << at << " s after the level line";
        EXPECT_LE(s.number, confirmed + 1) << "only the save being written when killed may be ahead";
        confirmed = std::max(confirmed, s.number);
        EXPECT_FALSE(fs::exists(card + ".new") && s.number > 0);
    }
    std::printf("card kill test: %d runs, %d killed, %d images checked, %d invalid, %d loaded the save, last save %u\n",
                kRuns, killed, images, invalid, restored, confirmed);
    EXPECT_EQ(invalid, 0);
    EXPECT_GT(confirmed, 0u) << "no save completed in any run";
}

}  // namespace
