// The render loop's OpenGL start-up on a real context (llvmpipe, offscreen):
// the debug context and its message log under TOVRIK_GLDEBUG, and a driver
// that cannot give the entry points. Each case opens its one window in a
// process of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/video_gl.h"
#include "frontend/video_window.h"
#include "platform/platform.h"
#include "tests/gl_test_context.h"
#include "tests/test_support.h"

namespace {

constexpr GLenum k_bad_cap = 0x1234;  // no capability: glEnable raises GL_INVALID_ENUM

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool debug_context() {
    GLint flags = 0;
    test_gl<PFNGLGETINTEGERVPROC>("glGetIntegerv")(GL_CONTEXT_FLAGS, &flags);
    return flags & GL_CONTEXT_FLAG_DEBUG_BIT;
}

void insert(GLenum type, GLenum severity, const char* text) {
    test_gl<PFNGLDEBUGMESSAGEINSERTPROC>("glDebugMessageInsert")(GL_DEBUG_SOURCE_APPLICATION, type, 1, severity, -1,
                                                                 text);
}

int notes_seen = 0;
void APIENTRY count_notes(GLenum, GLenum, GLuint, GLenum severity, GLsizei, const GLchar*, const void*) {
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) ++notes_seen;
}

class VideoGl : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(VideoGl, WithoutTheDebugVariableTheContextIsPlainAndErrorsAreQuiet) {
    EXPECT_EXIT(
        {
            pf_setenv("SDL_VIDEO_DRIVER", test_video_driver());
            pf_unsetenv("TOVRIK_GLDEBUG");
            video_open_window("plain");
            if (debug_context()) std::_Exit(3);
            glEnable(k_bad_cap);
            if (glGetError() != GL_INVALID_ENUM) std::_Exit(4);
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), testing::Truly([](const std::string& err) {
            EXPECT_NE(err.find("video: llvmpipe"), std::string::npos) << err;
            EXPECT_EQ(err.find("gl: "), std::string::npos) << err;
            return true;
        }));
}

TEST_F(VideoGl, UnderTheDebugVariableErrorsAreLoggedAndNotificationsDropped) {
    EXPECT_EXIT(
        {
            pf_setenv("SDL_VIDEO_DRIVER", test_video_driver());
            pf_setenv("TOVRIK_GLDEBUG", "1");
            video_open_window("debug");
            if (!debug_context()) std::_Exit(3);
            glEnable(k_bad_cap);
            // The driver does deliver notifications: a callback of the test's own sees one.
            glDebugMessageCallback(count_notes, nullptr);
            insert(GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_NOTIFICATION, "plumbrook quiet note");
            if (notes_seen != 1) std::_Exit(4);
            video_gl_debug_on();
            insert(GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_NOTIFICATION, "plumbrook quiet note");
            insert(GL_DEBUG_TYPE_MARKER, GL_DEBUG_SEVERITY_MEDIUM, "plumbrook loud note");
            insert(GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH, "plumbrook made-up error");
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), testing::Truly([](const std::string& err) {
            // The driver's own words for the bad enum are its business; the prefix is ours.
            EXPECT_EQ(count(err, "gl: error: "), 2) << err;
            EXPECT_NE(err.find("gl: error: plumbrook made-up error\n"), std::string::npos) << err;
            EXPECT_NE(err.find("gl: plumbrook loud note\n"), std::string::npos) << err;
            EXPECT_EQ(err.find("quiet note"), std::string::npos) << err;
            return true;
        }));
}

// Before any window asks for OpenGL, SDL has no driver loaded and every lookup
// fails: each entry point is named once, in the table's order, then the run ends.
TEST_F(VideoGl, EveryMissingEntryPointIsNamedThenTheRunEnds) {
    std::vector<std::string> names;
#define VIDEO_GL_NAME(type, name) names.push_back(#name);
    VIDEO_GL_FUNCTIONS(VIDEO_GL_NAME)
#undef VIDEO_GL_NAME
    ASSERT_EQ(names.size(), 78u);
    std::string expected;
    for (const std::string& n : names) expected += "video: no " + n + "\n";
    expected += "tovrik: video: OpenGL functions missing\n";
    EXPECT_EXIT(
        {
            pf_setenv("SDL_VIDEO_DRIVER", test_video_driver());
            if (!SDL_Init(SDL_INIT_VIDEO)) std::_Exit(3);
            video_gl_require(test_gl_proc);
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), testing::Truly([&](const std::string& err) {
            EXPECT_NE(err.find(expected), std::string::npos) << err;
            EXPECT_EQ(count(err, "video: no "), 78) << err;
            return true;
        }));
}

}  // namespace
