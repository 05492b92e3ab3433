// The disc's reads under a low open-file limit, which only POSIX lets a
// process lower for itself.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

#include "disc/disc.h"
#include "tests/disc_fixture.h"

namespace {

// A disc holds more files than a process may keep open: every file still
// reads whole under a low descriptor limit, however many there are.
TEST(DiscReadDeathTest, ManyFilesReadUnderALowDescriptorLimit) {
    const std::string dir = test_dir("disc_many_limited");
    const auto files = write_many_files_disc(dir, 200);
    EXPECT_EXIT(
        {
            rlimit limit;
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 24;
            setrlimit(RLIMIT_NOFILE, &limit);
            if (!disc_open(dir)) std::_Exit(2);
            std::_Exit(many_files_read_wrong(files) ? 3 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
