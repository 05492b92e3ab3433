// The test context is what the renderer needs: OpenGL 4.5 core with GLSL 4.50.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/gl_test_context.h"

TEST(GlTestContext, IsOpenGl45CoreWithGlsl450) {
    const char* why = nullptr;
    ASSERT_TRUE(test_gl_context(&why)) << (why ? why : "");
    auto get_integer = test_gl<PFNGLGETINTEGERVPROC>("glGetIntegerv");
    auto get_string = test_gl<PFNGLGETSTRINGPROC>("glGetString");
    ASSERT_NE(get_integer, nullptr);
    GLint major = 0, minor = 0, profile = 0;
    get_integer(GL_MAJOR_VERSION, &major);
    get_integer(GL_MINOR_VERSION, &minor);
    get_integer(GL_CONTEXT_PROFILE_MASK, &profile);
    // Version 4.5 gives 45; a newer context such as 4.6 gives 46 and passes as well.
    EXPECT_GE(major * 10 + minor, 45);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    std::string glsl = reinterpret_cast<const char*>(get_string(GL_SHADING_LANGUAGE_VERSION));
    // Searching from position 0 matches only a prefix, so "4.50" followed by vendor text passes,
    // while "4.60" fails even though the version check above would accept its context.
    EXPECT_EQ(glsl.rfind("4.50", 0), 0u) << glsl;
}
