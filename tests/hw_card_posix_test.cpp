// The memory card's cases that only POSIX can watch: its pages reaching the
// device, from the kernel's page flags under /proc, and images a process
// without the right to write them opens, in a child made with fork that
// drops to an unprivileged user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "hw/hw_card.h"
#include "platform/platform.h"
#include "tests/card_fixture.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Pages of a file that the page cache holds changed but not yet on the device,
// from the kernel's own page flags (reading them takes root); -1 when they
// cannot be read here.
long unflushed_pages(const std::string& path) {
    const long page = sysconf(_SC_PAGESIZE);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int map = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const int flags = open("/proc/kpageflags", O_RDONLY | O_CLOEXEC);
    const size_t bytes = size_t(fs::file_size(path));
    void* view = fd >= 0 && bytes ? mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    long dirty = map >= 0 && flags >= 0 && view != MAP_FAILED ? 0 : -1;
    for (size_t at = 0; dirty >= 0 && at < bytes; at += size_t(page)) {
        const volatile uint8_t* p = static_cast<const uint8_t*>(view) + at;
        (void)*p;  // the file's page, mapped in
        uint64_t entry = 0, page_flags = 0;
        const off_t slot = off_t(reinterpret_cast<uintptr_t>(p) / uintptr_t(page) * 8);
        if (pread(map, &entry, 8, slot) != 8 || !(entry >> 63)) {
            dirty = -1;
            break;
        }
        const uint64_t frame = entry & ((1ull << 55) - 1);  // 0: frames are hidden from this process
        if (frame == 0 || pread(flags, &page_flags, 8, off_t(frame * 8)) != 8) {
            dirty = -1;
            break;
        }
        dirty += (page_flags >> 4 & 1) | (page_flags >> 8 & 1);  // dirty, or on its way to the device
    }
    if (view != MAP_FAILED) munmap(view, bytes);
    for (int f : {fd, map, flags})
        if (f >= 0) close(f);
    return dirty;
}

// A power cut must not cost a save the game completed: the page cache may
// keep a write for many minutes before the kernel writes it back.
TEST_F(Card, ANewImageIsOnTheDeviceBeforeItIsUsed) {
    const long unflushed = unflushed_pages(path);
    if (unflushed < 0) GTEST_SKIP() << "the kernel's page flags cannot be read here";
    EXPECT_EQ(unflushed, 0) << "pages of the new image only in the page cache";
}

TEST_F(Card, WritesReachTheDeviceSoonAfterTheyPause) {
    if (unflushed_pages(path) < 0) GTEST_SKIP() << "the kernel's page flags cannot be read here";
    for (const Writes& c : save_writes()) {
        send(c);
        // Well past the flush's own bound, and far below the kernel's own writeback.
        long unflushed = 0;
        for (int i = 0; i < 2000 && (unflushed = unflushed_pages(path)) > 0; ++i) pf_sleep_ns(10000000);
        EXPECT_EQ(unflushed, 0) << c.what;
        EXPECT_EQ(file_bytes(path), data()) << c.what;
    }
}

// Read-only and unreadable images, opened by a process without the right to
// write them (root ignores file modes, so a child drops to "nobody"): the card
// is refused with its reason and the image is not touched.
TEST(CardImage, ReadOnlyAndUnreadableImagesAreRefusedAndLeftAlone) {
    std::string dir = test_dir("card_read_only");
    fs::permissions(dir, fs::perms::all);
    struct Case {
        const char* name;
        fs::perms mode;
    } cases[] = {{"read_only.raw", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read},
                 {"unreadable.raw", fs::perms::none}};
    const std::vector<uint8_t> image = card_format(CARD_MIN_SIZE, false);
    for (const auto& c : cases) {
        const std::string p = dir + "/" + c.name;
        write_file(p, std::string(image.begin(), image.end()));
        fs::permissions(p, c.mode);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
            // The read-only image must be reachable and readable, or the refusal proves nothing.
            if (c.mode != fs::perms::none && access(p.c_str(), R_OK) != 0) _exit(3);
            try {
                MemCard card(p, false);
                _exit(1);  // opened for writing without the right to
            } catch (const std::runtime_error& e) {
                _exit(std::string(e.what()) == "cannot open the memory card " + p ? 0 : 2);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop to an unprivileged user here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << ": 1 = accepted, 2 = another reason, 3 = not readable at all";
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(file_bytes(p), image) << c.name << " was changed";
        EXPECT_FALSE(fs::exists(p + ".new")) << c.name;
    }
}

}  // namespace
