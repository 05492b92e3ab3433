// The NAND through the real channel: the file-system device, NAND files, the
// folders start-up makes, and paths that try to leave the NAND folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/ios_support.h"

using namespace ios_test;
namespace fs = std::filesystem;

namespace {

// Sends file-system and NAND file requests through the channel and checks both the guest's results
// and the host folder behind them. The fixture starts IOS on a fresh world and keeps descriptor
// fs_fd on /dev/fs; fs_op and list lay out the inputs in guest memory and return the result word,
// while host_exists looks at the host side. The step tables run in order on one folder tree, so a
// step often relies on what earlier steps made or removed. The last test tries paths and links
// that lead out of the NAND folder with nine operations.
class IosNand : public testing::Test {
public:
    void SetUp() override {
        world = ios_world(test_dir("world"));
        ios_start(world);
        fs_fd = ios_open("/dev/fs");
        ASSERT_EQ(fs_fd, 0);
    }
    void TearDown() override { hw_run_locked(ios_reset); }

    bool host_exists(const std::string& guest) const {
        std::error_code ec;
        // symlink_status does not follow a link, so a dangling link still counts as present, and
        // the error code keeps a failed lookup from throwing.
        return fs::exists(fs::symlink_status(world.nand + guest, ec));
    }

    // One file-system request on paths; the result.
    int32_t fs_op(uint32_t request, const std::string& a, const std::string& b = "") {
        // Clears the buffer first, so no tail of an earlier path is left. Requests 3 and 9 take
        // their path at +6, the others at the start, and a rename takes its second path 64 bytes
        // on. The input length 0x80 covers both 64-byte paths.
        mem_write(kIn, std::string(0x100, '\0').data(), 0x100);
        put_string(request == 3 || request == 9 ? kIn + 6 : kIn, a);
        if (request == 8) put_string(kIn + 64, b);
        return ios_ioctl(fs_fd, request, 0x80, 0x100);
    }
    int32_t list(const std::string& path, std::optional<uint32_t> max, uint32_t names_length = 0x100) {
        put_string(kIn, path);
        // Without a maximum the request has one input and one output, and the count comes back in
        // kOut. With one it has two of each: the names go to kOut and the count to kOut2.
        if (!max) return ios_ioctlv(fs_fd, 4, {{kIn, 64}}, {{kOut, 4}});
        mem_w32(kIn2, *max);
        return ios_ioctlv(fs_fd, 4, {{kIn, 64}, {kIn2, 4}}, {{kOut, names_length}, {kOut2, 4}});
    }

    IosWorld world;
    int32_t fs_fd = -1;
};

TEST_F(IosNand, StartMakesTheFoldersAndEmptiesTmp) {
    // SetUp has started IOS once already, so this second ios_init finds an existing NAND folder
    // with content to empty or keep. The title folder is kTitle split into its two halves,
    // 00010000 and 52504245.
    write_file(world.nand + "/tmp/old/left.bin", "x");
    write_file(world.nand + "/shared2/kept.bin", "x");
    ios_init(world.disc, world.nand);
    for (const char* folder : {"/shared2/sys", "/tmp", "/sys", "/title/00010000/52504245/data"})
        EXPECT_TRUE(fs::is_directory(world.nand + folder)) << folder;
    EXPECT_FALSE(fs::exists(world.nand + "/tmp/old"));
    EXPECT_TRUE(fs::exists(world.nand + "/shared2/kept.bin"));
}

TEST_F(IosNand, FileSystemRequests) {
    struct Step {
        const char* what;
        uint32_t request;
        std::string a, b;
        int32_t result;
        std::vector<std::string> there, gone;  // guest paths on the host afterwards
    };
    // Run in order on one tree. The rename of /tmp/a onto /tmp/b needs the file x in the target:
    // afterwards g is there and x is gone, which shows a replacement and not a merge. A folder
    // renamed into its own subtree, or a file onto the folder holding it, gives -101 and leaves g
    // in place.
    const Step steps[] = {
        {"a file in a missing folder", 9, "/tmp/a/f", "", -106, {}, {"/tmp/a", "/tmp/a/f"}},
        {"the folder", 3, "/tmp/a", "", 0, {"/tmp/a"}, {}},
        {"then the file", 9, "/tmp/a/f", "", 0, {"/tmp/a/f"}, {}},
        {"the file again", 9, "/tmp/a/f", "", -105, {"/tmp/a/f"}, {}},
        {"the folder again", 3, "/tmp/a", "", -105, {}, {}},
        {"a folder over a file", 3, "/tmp/a/f", "", -105, {}, {}},
        {"attributes of a file", 6, "/tmp/a/f", "", 0, {}, {}},
        {"attributes of nothing", 6, "/tmp/none", "", -106, {}, {}},
        {"rename a file", 8, "/tmp/a/f", "/tmp/a/g", 0, {"/tmp/a/g"}, {"/tmp/a/f"}},
        {"rename nothing", 8, "/tmp/a/f", "/tmp/a/h", -106, {}, {"/tmp/a/h"}},
        {"a second folder", 3, "/tmp/b", "", 0, {}, {}},
        {"with a file", 9, "/tmp/b/x", "", 0, {"/tmp/b/x"}, {}},
        {"rename onto a folder replaces it", 8, "/tmp/a", "/tmp/b", 0, {"/tmp/b/g"}, {"/tmp/a", "/tmp/b/x"}},
        {"rename onto itself", 8, "/tmp/b", "/tmp/b", 0, {"/tmp/b/g"}, {}},
        {"rename into itself", 8, "/tmp/b", "/tmp/b/g/c", -101, {"/tmp/b/g"}, {}},
        {"rename onto what holds it", 8, "/tmp/b/g", "/tmp/b", -101, {"/tmp/b/g"}, {}},
        {"delete a folder and all in it", 7, "/tmp/b", "", 0, {}, {"/tmp/b"}},
        {"delete again", 7, "/tmp/b", "", -106, {}, {}},
        {"delete the NAND folder itself", 7, "/", "", -101, {"/shared2/sys"}, {}},
        {"a path without its first slash stays inside", 9, "tmp/plain", "", 0, {"/tmp/plain"}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(fs_op(s.request, s.a, s.b), s.result);
        for (const std::string& p : s.there) EXPECT_TRUE(host_exists(p)) << p;
        for (const std::string& p : s.gone) EXPECT_FALSE(host_exists(p)) << p;
    }
    EXPECT_FALSE(fs::exists(world.root + "/nandtmp"));
}

TEST_F(IosNand, AttributesAndStatistics) {
    ASSERT_EQ(fs_op(9, "/tmp/attr.bin"), 0);
    // Filled with 0xEE so that a byte the device leaves alone can be told from one it writes as
    // zero.
    mem_write(kOut, std::string(0x100, '\xEE').data(), 0x100);
    ASSERT_EQ(fs_op(6, "/tmp/attr.bin"), 0);
    std::string expect = be32_bytes(0x1000) + std::string("\0\1", 2) + "/tmp/attr.bin";
    // The path field starts at +6 and is 64 bytes long, so the three bytes after it sit at 6 + 64
    // = 70.
    expect.resize(70, '\0');
    expect += "\3\3\1";
    expect.resize(0x100, '\0');  // the rest of the output buffer is zeroed
    EXPECT_EQ(guest_bytes(kOut, 0x100), expect);

    mem_write(kOut, std::string(0x100, '\xEE').data(), 0x100);
    EXPECT_EQ(ios_ioctl(fs_fd, 2, 0, 0x1C), 0);
    // Seven words make 0x1C bytes, the output length given; the 0xEE tail shows that nothing past
    // it is written.
    std::string stats = be32_bytes(0x4000) + be32_bytes(0x5DEC) + be32_bytes(0x1DD4) + std::string(8, '\0') +
                        be32_bytes(0x146B) + std::string(4, '\0') + std::string(0x100 - 0x1C, '\xEE');
    EXPECT_EQ(guest_bytes(kOut, 0x100), stats);
    for (uint32_t r : {1u, 5u, 13u}) EXPECT_EQ(ios_ioctl(fs_fd, r), 0) << r;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ios_ioctl(fs_fd, 99), -4);
    EXPECT_EQ(ios_ioctlv(fs_fd, 4, {}, {{kOut, 4}}), -4);
    EXPECT_EQ(ios_ioctlv(fs_fd, 12, {}, {{kOut, 4}}), -4);
    EXPECT_EQ(ios_ioctlv(fs_fd, 5, {{kIn, 4}}, {}), -4);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ios: /dev/fs ioctl 63 (in 80200000/64, out 80300000/256) unknown"), std::string::npos) << log;
    EXPECT_NE(log.find("ios: /dev/fs ioctlv 4 (0 in, 1 out) unknown"), std::string::npos) << log;
    EXPECT_NE(log.find("ios: /dev/fs ioctlv C (0 in, 1 out) unknown"), std::string::npos) << log;
    // Usage: 0 and 1.
    mem_w32(kOut, 0xEEEEEEEE);
    mem_w32(kOut2, 0xEEEEEEEE);
    put_string(kIn, "/title");
    EXPECT_EQ(ios_ioctlv(fs_fd, 12, {{kIn, 64}}, {{kOut, 4}, {kOut2, 4}}), 0);
    EXPECT_EQ(mem_r32(kOut), 0u);
    EXPECT_EQ(mem_r32(kOut2), 1u);
}

TEST_F(IosNand, ListingAFolder) {
    for (const char* name : {"/tmp/l", "/tmp/l/one", "/tmp/l/two"}) ASSERT_EQ(fs_op(3, name), 0);
    ASSERT_EQ(fs_op(9, "/tmp/l/three.bin"), 0);
    std::vector<std::string> host;
    // The names are expected in the order the host lists them, so the expected bytes are built
    // from the host's own listing rather than from a fixed order.
    for (const auto& e : fs::directory_iterator(world.nand + "/tmp/l")) host.push_back(e.path().filename().string());
    ASSERT_EQ(host.size(), 3u);
    struct Case {
        const char* what;
        std::string path;
        std::optional<uint32_t> max;
        uint32_t names_length;
        int32_t result;
        uint32_t count;
        size_t names;  // how many of the host's names are written
    };
    // In the row for a small buffer the length is that of the first name and its terminating zero,
    // so the second name finds no room and the count is 1. Where the listing fails, the count word
    // keeps its 0xEEEEEEEE.
    const Case cases[] = {
        {"count only", "/tmp/l", std::nullopt, 0x100, 0, 3, 0},
        {"all names", "/tmp/l", 10, 0x100, 0, 3, 3},
        {"a maximum of 0", "/tmp/l", 0, 0x100, 0, 0, 0},
        {"a maximum of 2", "/tmp/l", 2, 0x100, 0, 2, 2},
        {"names no more than the buffer holds", "/tmp/l", 10, uint32_t(host[0].size() + 1), 0, 1, 1},
        {"an empty folder", "/tmp/l/one", 10, 0x100, 0, 0, 0},
        {"a file", "/tmp/l/three.bin", 10, 0x100, -101, 0xEEEEEEEE, 0},
        {"nothing", "/tmp/none", 10, 0x100, -106, 0xEEEEEEEE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mem_write(kOut, std::string(0x100, '\xEE').data(), 0x100);
        mem_w32(kOut2, 0xEEEEEEEE);
        EXPECT_EQ(list(c.path, c.max, c.names_length), c.result);
        std::string names;
        for (size_t i = 0; i < c.names; ++i) names += host[i] + '\0';
        if (c.max) {
            // One byte more than the names is compared: it must still be 0xEE, so nothing was
            // written after the last terminator.
            EXPECT_EQ(guest_bytes(kOut, names.size() + 1), names + '\xEE');
        }
        EXPECT_EQ(mem_r32(c.max ? kOut2 : kOut), c.count);
    }
}

TEST_F(IosNand, NandFiles) {
    ASSERT_EQ(fs_op(9, "/tmp/file.bin"), 0);
    for (uint32_t mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(ios_open("/tmp/missing.bin", mode), -106);
        EXPECT_EQ(ios_open("/tmp", mode), -106);  // a folder is no file
    }
    EXPECT_FALSE(host_exists("/tmp/missing.bin"));

    const int32_t fd = ios_open("/tmp/file.bin", 3);
    ASSERT_GT(fd, 0);
    put_string(kIn, "0123456789");
    EXPECT_EQ(ios_rw(4, fd, kIn, 10), 10);
    EXPECT_EQ(read_file(world.nand + "/tmp/file.bin"), "0123456789");  // flushed at once
    struct Step {
        const char* what;
        uint32_t command;  // 3 read, 5 seek, 11 sizes
        int32_t a;
        uint32_t b;
        int32_t result;
        std::string bytes;  // read: the bytes; sizes: length and position
    };
    // Each step starts at the position the one before left. After the ten bytes are written:
    // rewind to 0, read to 4, sizes 10 and 4, read to 6, end - 2 = 8, 8 + 1 = 9, and a read of 8
    // there returns the one byte left. A seek before the start gives -101.
    const Step steps[] = {
        {"rewind", 5, 0, 0, 0, ""},
        {"read 4", 3, 4, 0, 4, "0123"},
        {"sizes", 11, 0, 0, 0, be32_bytes(10) + be32_bytes(4)},
        {"sizes leave the position", 3, 2, 0, 2, "45"},
        {"from the end", 5, -2, 2, 8, ""},
        {"from here", 5, 1, 1, 9, ""},
        {"read past the end", 3, 8, 0, 1, "9"},
        {"whence 7 counts from the end", 5, -10, 7, 0, ""},
        {"before the start", 5, -100, 0, -101, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        mem_write(kOut, std::string(16, '\xEE').data(), 16);
        if (s.command == 3) {
            EXPECT_EQ(ios_rw(3, fd, kOut, uint32_t(s.a)), s.result);
        } else if (s.command == 5) {
            EXPECT_EQ(ios_seek(fd, s.a, s.b), s.result);
        } else {
            EXPECT_EQ(ios_ioctl(fd, 11, 0, 8), s.result);
        }
        EXPECT_EQ(guest_bytes(kOut, s.bytes.size()), s.bytes);
    }
    // Write after a read, in the middle.
    EXPECT_EQ(ios_seek(fd, 2, 0), 2);
    EXPECT_EQ(ios_rw(3, fd, kOut, 1), 1);
    // The read of one byte leaves the position at 3, so the two bytes 01 replace 3 and 4:
    // 0123456789 becomes 0120156789.
    EXPECT_EQ(ios_rw(4, fd, kIn, 2), 2);
    EXPECT_EQ(read_file(world.nand + "/tmp/file.bin"), "0120156789");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ios_ioctl(fd, 12), -4);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ios: /tmp/file.bin ioctl C"), std::string::npos);
    EXPECT_EQ(ios_close(fd), 0);
    EXPECT_EQ(ios_rw(3, fd, kOut, 1), -4);

    // Read only: writes change nothing.
    const int32_t ro = ios_open("/tmp/file.bin", 1);
    ASSERT_GT(ro, 0);
    EXPECT_EQ(ios_rw(4, ro, kIn, 4), 0);
    EXPECT_EQ(ios_rw(3, ro, kOut, 3), 3);
    EXPECT_EQ(guest_bytes(kOut, 3), "012");
    EXPECT_EQ(read_file(world.nand + "/tmp/file.bin"), "0120156789");
}

TEST_F(IosNand, PathsThatLeaveTheNandFolderAreRefused) {
    const std::string outside = world.root + "/outside";
    write_file(outside + "/secret", "keep");
    fs::create_symlink("../outside", world.nand + "/link_dir");
    fs::create_symlink(outside + "/secret", world.nand + "/link_file");
    // The target does not exist, so a check that looks at existing files alone would miss it, and
    // a create through the link would put a new file in the outside folder.
    fs::create_symlink(outside + "/missing", world.nand + "/broken");
    fs::create_symlink(world.nand + "/shared2", world.nand + "/inner");
    write_file(world.nand + "/tmp/victim", "mine");
    const char* paths[] = {
        "/../outside/secret", "/shared2/../../outside/secret", "/..", "/tmp/..", "..",
        "/link_dir/secret",   "/link_dir",                     "/link_dir/new", "/link_file",
        "/broken",            "/broken/x",
    };
    // The operations take the fixture by its base type, through which a derived test could not
    // reach protected members; this is why those of IosNand are public.
    struct Op {
        const char* what;
        std::function<int32_t(IosNand&, const std::string&)> run;
    };
    const Op ops[] = {
        {"open to write", [](IosNand&, const std::string& p) { return ios_open(p, 3); }},
        {"open to read", [](IosNand&, const std::string& p) { return ios_open(p, 1); }},
        {"make a file", [](IosNand& t, const std::string& p) { return t.fs_op(9, p); }},
        {"make a folder", [](IosNand& t, const std::string& p) { return t.fs_op(3, p); }},
        {"attributes", [](IosNand& t, const std::string& p) { return t.fs_op(6, p); }},
        {"delete", [](IosNand& t, const std::string& p) { return t.fs_op(7, p); }},
        {"rename from", [](IosNand& t, const std::string& p) { return t.fs_op(8, p, "/tmp/taken"); }},
        {"rename onto", [](IosNand& t, const std::string& p) { return t.fs_op(8, "/tmp/victim", p); }},
        {"list", [](IosNand& t, const std::string& p) { return t.list(p, 10); }},
    };
    for (const Op& op : ops) {
        for (const char* path : paths) {
            SCOPED_TRACE(std::string(op.what) + " " + path);
            testing::internal::CaptureStderr();
            // The guest gets the same -106 as for a missing file; the log line tells the two
            // apart.
            EXPECT_EQ(op.run(*this, path), -106);
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find("ios: NAND path "), std::string::npos) << log;
            EXPECT_EQ(read_file(outside + "/secret"), "keep");
            // The outside folder must still hold just the secret file; an entry made through
            // /link_dir/new or /broken would raise the count to 2.
            EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
            EXPECT_EQ(read_file(world.nand + "/tmp/victim"), "mine");
            EXPECT_FALSE(host_exists("/tmp/taken"));
            EXPECT_TRUE(fs::exists(world.nand + "/shared2/sys"));
        }
    }
    // A link that stays inside the NAND folder is followed.
    EXPECT_EQ(fs_op(6, "/inner/sys"), 0);
    EXPECT_EQ(fs_op(9, "/inner/sys/through.bin"), 0);
    EXPECT_TRUE(host_exists("/shared2/sys/through.bin"));
}

}  // namespace
