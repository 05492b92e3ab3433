// Presentation: once per retrace, the picture the video interface scans is
// scaled into the window with the console's aspect, dumped when asked, swapped.
#include "render/render_present.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/ov.h"
#include "frontend/video.h"
#include "platform/platform.h"
#include "render/png.h"
#include "render/render_gl.h"
#include "runtime/ppc_contract.h"

namespace {

// Counts each retrace and, unless the frame cap drops it, clears the window, blits one picture
// into a centred rectangle, draws the overlay, dumps if asked and swaps. The picture is a texture
// from g_gl.xfbs or guest memory decoded through present_yuv_to_rgba and uploaded. The present
// counter is shared state: it ages the copies, picks the frames to dump and names their files, so
// render_present raises it before anything else reads it.
uint8_t clamp_byte(double v) { return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v); }

// The guest-memory XFB at r when it holds anything; null otherwise.
const Tex* cpu_picture(uint32_t r) {
    const uint32_t stride = video_xfb_stride();
    uint32_t lines = video_lines();
    lines = lines < 240 ? 240 : lines > 576 ? 576 : lines;
    const int width = int(stride / 2);
    const uint64_t bytes = uint64_t(stride) * lines;
    // The picture must end inside the first 0x1800000 bytes, and the 64-bit sum keeps a high
    // address from wrapping. With a stride of 1280 and 480 lines it takes 0x96000 bytes, so the
    // highest r that passes is 0x176A000.
    if (uint64_t(r) + bytes > 0x1800000) return nullptr;
    const uint8_t* m = g_mem + 0x80000000u + r;
    bool any = false;
    // Stops at the first word that is not zero; an all-zero picture, or a stride of 0, counts as
    // nothing there.
    for (uint64_t i = 0; i + 8 <= bytes && !any; i += 8) {
        uint64_t w;
        std::memcpy(&w, m + i, 8);
        any = w != 0;
    }
    if (!any) return nullptr;
    static std::vector<uint8_t> rgba;
    rgba.resize(size_t(width) * lines * 4);
    present_yuv_to_rgba(m, width, int(lines), stride, rgba.data());
    render_tex_storage(g_gl.cpu_xfb, width, int(lines), 1);
    glTextureSubImage2D(g_gl.cpu_xfb.name, 0, 0, 0, width, int(lines), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return &g_gl.cpu_xfb;
}

const Tex* choose_picture() {
    const uint32_t r = video_xfb_addr();
    const Tex* copy = nullptr;
    auto it = g_gl.xfbs.find(r);
    if (it == g_gl.xfbs.end()) it = g_gl.xfbs.find(g_gl.last_xfb);
    if (it != g_gl.xfbs.end()) copy = &it->second;
    if (r < 0x1000 || r > 0x17FFFFF) return copy;
    auto at = g_gl.xfb_copied_at.find(r);
    // A recent copy to this very address wins without a look at memory: with 100 stored, it is
    // returned up to present 108, and from 109 guest memory is tried first.
    if (at != g_gl.xfb_copied_at.end() && g_gl.cnt[CNT_PRESENTS] - at->second < 9) return copy;
    const Tex* cpu = cpu_picture(r);
    return cpu ? cpu : copy;
}

void dump_frame(int w, int h) {
    const VideoOptions& o = video_options();
    // Values below 1 mean every present, which also keeps the modulus from dividing by zero.
    const int every = o.dump_every < 1 ? 1 : o.dump_every;
    if (g_gl.cnt[CNT_PRESENTS] % uint64_t(every) != 0) return;
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4), flipped(px.size());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const size_t row = size_t(w) * 4;
    // glReadPixels gives the bottom row first, while the PNG is written from the top.
    for (int y = 0; y < h; ++y) std::memcpy(&flipped[size_t(y) * row], &px[size_t(h - 1 - y) * row], row);
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%06llu.png", (unsigned long long)g_gl.cnt[CNT_PRESENTS]);
    write_png((std::string(o.dump_dir) + name).c_str(), w, h, flipped.data());
}

}  // namespace

PresentRect present_rect(int w, int h, bool widescreen) {
    const double a = widescreen ? 16.0 / 9.0 : 4.0 / 3.0;
    double cw, ch;
    // The window is wider than the picture, so height limits it: 1920x1080 at 4:3 gives 1440x1080
    // with x = 240.
    if (h < w / a) {
        cw = a * h;
        ch = h;
    } else {
        cw = w;
        ch = w / a;
    }
    const int x = int(std::lround((w - cw) / 2)), y = int(std::lround((h - ch) / 2));
    return {x, y, int(std::lround(cw)), int(std::lround(ch))};
}

void present_yuv_to_rgba(const uint8_t* xfb, int width, int lines, uint32_t stride, uint8_t* rgba) {
    for (int y = 0; y < lines; ++y) {
        const uint8_t* s = xfb + size_t(y) * stride;
        uint8_t* d = rgba + size_t(y) * width * 4;
        for (int x = 0; x < width; x += 2, s += 4) {
            const double u = s[1] - 128.0, v = s[3] - 128.0;
            // The second pixel of a pair is dropped at the end of an odd width, so nothing is
            // written past the row.
            for (int k = 0; k < 2 && x + k < width; ++k) {
                // Luma 16 becomes 0 and, with neutral chroma (128), 235 becomes 254.9, cut to 254.
                const double yy = 1.164 * ((k ? s[2] : s[0]) - 16.0);
                uint8_t* p = d + size_t(x + k) * 4;
                p[0] = clamp_byte(yy + 1.596 * v);
                p[1] = clamp_byte(yy - 0.392 * u - 0.813 * v);
                p[2] = clamp_byte(yy + 2.017 * u);
                p[3] = 255;
            }
        }
    }
}

void render_present() {
    static int64_t last_shown = pf_now_ns() - 1000000000;
    ++g_gl.cnt[CNT_PRESENTS];
    const VideoOptions& o = video_options();
    const int64_t now = pf_now_ns();
    // The 0.92 leaves slack for a retrace that comes a little early. At a cap of 30 the limit is
    // 30.7 ms: a retrace after 16.7 ms is dropped, the next at 33.3 ms is shown.
    if (o.fps_cap > 0 && double(now - last_shown) / 1e9 < 0.92 / o.fps_cap) return;
    last_shown = now;
    const int w = g_gl.window_w, h = g_gl.window_h;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Scissor and colour mask left over from draws would otherwise limit the clear.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const Tex* pic = choose_picture();
    if (pic && w > 0 && h > 0) {
        const PresentRect r = present_rect(w, h, o.widescreen);
        glNamedFramebufferTexture(g_gl.copy_fbo, GL_COLOR_ATTACHMENT0, pic->name, 0);
        // The texture's first row is the top of the picture: flip it onto GL's bottom-up rows.
        glBlitNamedFramebuffer(g_gl.copy_fbo, 0, 0, 0, pic->width, pic->height, r.x, r.y + r.h, r.x + r.w, r.y,
                               GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    // Over the picture, and before the dump so that dumps show it.
    if (ov_open || ov_info) ov_present(w, h);
    if (o.dump_dir && w > 0 && h > 0) dump_frame(w, h);
    if (g_gl.swap) g_gl.swap();
}
