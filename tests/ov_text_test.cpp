// Where the overlay's faces come from: real font files (and a file that is no
// font) laid out in a scratch system font folder and program folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/ov_text.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "tests/test_support.h"

namespace {

const char* const k_open_sans = "/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf";
const char* const k_roboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf";

std::string font_bytes(const char* file) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(rt_read_file(file, bytes)) << file;
    return std::string(bytes.begin(), bytes.end());
}

struct FaceCase {
    const char* name;
    OvFace face;
    const char* system_file;   // under the system folder, or null
    bool system_is_font;       // else it holds text
    bool shipped;              // the program folder's fonts/ holds the stand-in
    const char* expect;        // "system", "shipped", or a file outside both folders
};

const FaceCase k_cases[] = {
    {"ui_system_first", OV_FACE_UI, "seguisb.ttf", true, true, "system"},
    {"impact_system_first", OV_FACE_IMPACT, "impact.ttf", true, true, "system"},
    {"ui_system_not_a_font", OV_FACE_UI, "seguisb.ttf", false, true, "shipped"},
    {"impact_other_face_in_system", OV_FACE_IMPACT, "seguisb.ttf", true, true, "shipped"},
    {"ui_only_shipped", OV_FACE_UI, nullptr, false, true, "shipped"},
    {"impact_only_shipped", OV_FACE_IMPACT, nullptr, false, true, "shipped"},
    {"ui_neither", OV_FACE_UI, nullptr, false, false, k_open_sans},
    {"impact_neither", OV_FACE_IMPACT, "impact.ttf", false, false, k_roboto},
};

class OverlayFaces : public testing::TestWithParam<FaceCase> {};

TEST_P(OverlayFaces, TheFirstFileThatOpensAsAFaceIsTaken) {
    const FaceCase& c = GetParam();
    const std::string dir = test_dir(std::string("ov_faces_") + c.name);
    const std::string system = dir + "/Fonts", program = dir + "/program";
    const std::string shipped = program + "/fonts/" +
                                (c.face == OV_FACE_UI ? "OpenSans-Semibold.ttf" : "RobotoCondensed-Bold.ttf");
    ASSERT_TRUE(pf_make_dirs(system));
    ASSERT_TRUE(pf_make_dirs(program + "/fonts"));
    if (c.system_file)
        write_file(system + "/" + c.system_file,
                   c.system_is_font ? font_bytes(c.face == OV_FACE_UI ? k_roboto : k_open_sans) : "not a font\n");
    if (c.shipped) write_file(shipped, font_bytes(c.face == OV_FACE_UI ? k_open_sans : k_roboto));

    const std::string expect = std::string(c.expect) == "system"    ? system + "/" + c.system_file
                               : std::string(c.expect) == "shipped" ? shipped
                                                                    : std::string(c.expect);
    EXPECT_EQ(ov_face_file(c.face, system, program), expect);
    // The program folder as the system names it, with its separator at the end.
    EXPECT_EQ(ov_face_file(c.face, system, program + "/"), expect);
}

INSTANTIATE_TEST_SUITE_P(Folders, OverlayFaces, testing::ValuesIn(k_cases),
                         [](const testing::TestParamInfo<FaceCase>& i) { return std::string(i.param.name); });

}  // namespace
