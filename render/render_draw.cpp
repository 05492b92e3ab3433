// One draw record: the renderer's register copies become GL state, uniforms
// and vertices, drawn into the EFB framebuffer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gx/gx_shader.h"
#include "gx/gx_texture.h"
#include "gx/gx_vertex.h"
#include "platform/platform.h"
#include "render/render_gl.h"
#include "render/render_state.h"

namespace {

// Turns one draw record, a run of sub-draws each made of a 4-byte vertex count and that many
// 132-byte vertices, into GL calls. render_draw derives program, viewport, scissor, depth, blend
// and texture state from the register copies in g_rs, uploads the uniforms that changed, and
// passes the record to draw_vertices. That groups or cuts the sub-draws into pieces, draw_piece
// copies each piece into the mapped vertex buffer, and issue makes the GL call. The buffer is used
// as a ring of four quarters, with g_gl.vbo_off as the write position and a fence for each quarter
// left behind. Sampler settings and the pixel uniform block are cached in g_gl, so code that
// changes those GL objects elsewhere must also reset the cache.
float xf_float(uint32_t a) {
    float f;
    std::memcpy(&f, &g_rs.xf[a], 4);
    return f;
}

// Indexed by the three bits above the enable bit of BP_ZMODE.
constexpr GLenum k_depth_func[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Entries 2 and 3 name the destination colour here but the source colour in k_dst_factor, so the
// two tables cannot be merged. The SRC1 factors read the program's second colour output, which
// lets the blend alpha differ from the alpha written.
constexpr GLenum k_src_factor[8] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC1_ALPHA,
                                    GL_ONE_MINUS_SRC1_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
constexpr GLenum k_dst_factor[8] = {GL_ZERO, GL_ONE, GL_SRC1_COLOR, GL_ONE_MINUS_SRC1_COLOR, GL_SRC1_ALPHA,
                                    GL_ONE_MINUS_SRC1_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
// Code 3 wraps the same way as code 1.
constexpr GLenum k_wrap[4] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT, GL_REPEAT};
// The low two bits pick the mipmap mode and the third bit picks linear filtering within a level;
// mode 3 falls back to no mipmapping.
constexpr GLenum k_min[8] = {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST,
                             GL_LINEAR,  GL_LINEAR_MIPMAP_NEAREST,  GL_LINEAR_MIPMAP_LINEAR,  GL_LINEAR};

// An EFB format without alpha counts as having destination alpha 1, so the factor becomes the
// constant that follows from it, whatever the RGBA8 texture holds.
GLenum no_dst_alpha(GLenum f) {
    if (render_efb_has_alpha()) return f;
    if (f == GL_DST_ALPHA) return GL_ONE;
    if (f == GL_ONE_MINUS_DST_ALPHA) return GL_ZERO;
    return f;
}

void set(GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); }

// Blending (bit 0) wins over the logic op (bit 1), and within blending the subtract bit wins over
// the factors. With neither bit set the source colour is written unchanged.
void blend_state() {
    const uint32_t b = g_rs.bp[BP_BLEND_MODE];
    if (b & 1) {
        glDisable(GL_COLOR_LOGIC_OP);
        glEnable(GL_BLEND);
        if (b & 0x800) {
            // Gives destination minus source; the factor fields of the register are ignored in
            // this mode.
            glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
            glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        } else {
            glBlendEquation(GL_FUNC_ADD);
            // For example 0x4A1 has source code 4 and destination code 5, which is GL_SRC1_ALPHA
            // with GL_ONE_MINUS_SRC1_ALPHA.
            const GLenum s = no_dst_alpha(k_src_factor[b >> 8 & 7]), d = no_dst_alpha(k_dst_factor[b >> 5 & 7]);
            glBlendFuncSeparate(s, d, s, d);
        }
    } else {
        glDisable(GL_BLEND);
        set(GL_COLOR_LOGIC_OP, b & 2);
        // GL numbers its sixteen logic ops in sequence from GL_CLEAR, so the 4-bit field can be
        // added; 3 gives GL_COPY.
        if (b & 2) glLogicOp(GL_CLEAR + (b >> 12 & 0xF));
    }
}

void build_ps(GxPsBlock& ps) {
    // Needed for more than tidy defaults: render_draw compares blocks with memcmp, so padding and
    // skipped fields must have fixed bytes.
    std::memset(&ps, 0, sizeof ps);
    const uint32_t* bp = g_rs.bp;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) {
            ps.reg[i][c] = g_rs.tev_reg[i][c];
            ps.konst[i][c] = g_rs.tev_konst[i][c];
        }
    ps.alpha[0] = int32_t(bp[BP_ALPHA_COMPARE] & 0xFF);
    ps.alpha[1] = int32_t(bp[BP_ALPHA_COMPARE] >> 8 & 0xFF);
    ps.alpha[2] = int32_t(bp[BP_CONST_ALPHA] & 0xFF);
    for (int m = 0; m < 8; ++m) {
        const uint32_t size = bp[BP_TEX_IMAGE0 + gx_map_offset(uint32_t(m))];
        // Size fields hold the dimension minus one. The factor 128 is in both the reciprocal sizes
        // and the coordinate scales and cancels in their product: with both fields 63, 8192 * (1 /
        // 8192) = 1.
        ps.texdim[m][0] = 1.0f / float(((size & 0x3FF) + 1) * 128);
        ps.texdim[m][1] = 1.0f / float(((size >> 10 & 0x3FF) + 1) * 128);
        ps.texdim[m][2] = float(((bp[BP_TEX_COORD_S + 2 * m] & 0xFFFF) + 1) * 128);
        ps.texdim[m][3] = float(((bp[BP_TEX_COORD_T + 2 * m] & 0xFFFF) + 1) * 128);
    }
    for (int j = 0; j < 4; ++j) {
        // Each register holds two matrices' scales, 8 bits apart: j = 3 reads the second register
        // from bit 8 up.
        const uint32_t r = bp[BP_IND_SCALE + j / 2] >> (8 * (j & 1));
        ps.indscale[j][0] = int32_t(r & 0xF);
        ps.indscale[j][1] = int32_t(r >> 4 & 0xF);
    }
    for (int m = 0; m < 3; ++m) {
        const uint32_t* r = &bp[BP_IND_MTX + 3 * m];
        // The exponent is split over the top two bits of the three registers, lowest part first:
        // parts 1, 0, 1 give 1 + 16 = 17, which is stored below as 17 - 17 = 0. Larger exponents
        // give negative values.
        const int e = int((r[0] >> 22 & 3) | (r[1] >> 22 & 3) << 2 | (r[2] >> 22 & 3) << 4);
        for (int i = 0; i < 3; ++i) {
            // One register carries an entry of both rows, the first row in the low 11 bits and the
            // second in the next 11.
            ps.indmtx[2 * m][i] = render_sext(r[i], 11);
            ps.indmtx[2 * m + 1][i] = render_sext(r[i] >> 11, 11);
        }
        ps.indmtx[2 * m][3] = ps.indmtx[2 * m + 1][3] = 17 - e;
    }
    // With the fog field at zero the fog values stay zero, so changes to unused fog registers do
    // not force an upload.
    if (bp[BP_FOG_C] >> 21 & 7) {
        auto f20 = [](uint32_t v) {
            // A 20-bit float is the top of an IEEE single with the low 12 mantissa bits cut off:
            // 0x3F800 becomes 0x3F800000, which is 1.0.
            const uint32_t bits = (v & 0xFFFFF) << 12;
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        };
        const int xo = render_sext(bp[BP_SCISSOR_OFFSET] & 0x3FF, 10) * 2;
        ps.fogf[0] = f20(bp[BP_FOG_A]);
        ps.fogf[1] = f20(bp[BP_FOG_C]);
        ps.fogf[2] = float(int(bp[BP_FOG_RANGE] & 0x3FF) - xo);
        ps.fogf[3] = std::fabs(xf_float(0x101A));
        ps.fogi[0] = int32_t(bp[BP_FOG_B_MAG] & 0xFFFFFF);
        ps.fogi[1] = int32_t(bp[BP_FOG_B_EXP] & 0x1F);
        ps.fogi[2] = int32_t(bp[BP_FOG_COLOR] & 0xFFFFFF);
        ps.fogi[3] = g_gl.S;
        float* k = &ps.fogk[0][0];
        for (int i = 0; i < 5; ++i) {
            // Two 12-bit factors to a register with 8 fraction bits each, so 0x100 is 1.0.
            k[2 * i] = float(bp[BP_FOG_RANGE_K + i] & 0xFFF) / 256.0f;
            k[2 * i + 1] = float(bp[BP_FOG_RANGE_K + i] >> 12 & 0xFFF) / 256.0f;
        }
        // Repeats the tenth factor, so a look at the entry after the last one finds the same
        // value.
        k[10] = k[9];
    }
}

// Sub-draws issued by one multi-draw call at most.
constexpr uint32_t k_max_subs = 4096;

// Binds texture and sampler for the maps the current configuration uses; the other units keep what
// they had.
void bind_textures() {
    const uint8_t used = gx_used_maps(g_rs.bp);
    for (int i = 0; i < 8; ++i) {
        if (!(used >> i & 1)) continue;
        const uint64_t src = g_rs.map_src[i];
        GLuint name = 0;
        // A nonzero upper half marks an EFB copy, looked up by address; otherwise the lower half
        // is the id given to texture_upload. If neither map knows the key, name stays 0 and the
        // unit is left without a texture.
        if (src >> 32) {
            auto it = g_gl.efb_copies.find(uint32_t(src));
            if (it != g_gl.efb_copies.end()) name = it->second.name;
        } else {
            auto it = g_gl.texs.find(uint32_t(src));
            if (it != g_gl.texs.end()) name = it->second.name;
        }
        glBindTextureUnit(GLuint(i), name);
        const uint32_t mode = g_rs.bp[BP_TEX_MODE0 + gx_map_offset(uint32_t(i))];
        const uint32_t lod = g_rs.bp[BP_TEX_MODE1 + gx_map_offset(uint32_t(i))];
        const GLuint smp = g_gl.samplers[i];
        // Sampler parameters are set again only when a register changed. The known flag covers the
        // first use, when registers of zero would match the zeroed cache.
        if (!g_gl.sampler_known[i] || g_gl.sampler_mode[i] != mode || g_gl.sampler_set[i] != lod) {
            g_gl.sampler_known[i] = true;
            g_gl.sampler_mode[i] = mode;
            g_gl.sampler_set[i] = lod;
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, GLint(k_wrap[mode & 3]));
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, GLint(k_wrap[mode >> 2 & 3]));
            glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, mode & 0x10 ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, GLint(k_min[mode >> 5 & 7]));
            // The bias has 5 fraction bits: 16 is half a level.
            glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, float(render_sext(mode >> 9, 8)) / 32.0f);
            glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY, float(g_gl.aniso));
            // The limits have 4 fraction bits: 0x20 is level 2.
            glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, float(lod & 0xFF) / 16.0f);
            glSamplerParameterf(smp, GL_TEXTURE_MAX_LOD, float(lod >> 8 & 0xFF) / 16.0f);
        }
        // Done even when the cached settings match, because texture_copy takes the samplers off
        // units 0 and 1.
        glBindSampler(GLuint(i), smp);
    }
}

// Vertices one piece of a draw holds: the fewest that fit any quarter from
// its first multiple of 132, so a piece always fits the quarter it moves to.
constexpr uint64_t quarter_vertices(uint64_t q) {
    return ((q + 1) * k_vbo_quarter - (q * k_vbo_quarter + 131) / 132 * 132) / 132;
}
// Quarter 0 holds 127100 vertices; the others lose a little to rounding their start up to a
// multiple of 132 and hold 127099, which is the value here.
constexpr uint32_t k_piece_vertices = uint32_t(
    std::min(std::min(quarter_vertices(0), quarter_vertices(1)), std::min(quarter_vertices(2), quarter_vertices(3))));

// Room for `bytes` (at most a piece) in the persistent buffer, moving to the
// next quarter (waiting for the GPU to be done with it) when they would
// straddle one.
void reserve_vertices(uint64_t bytes) {
    // The offset is always a multiple of 132, and no quarter boundary above 0 is, so it cannot sit
    // exactly on one and the division names the quarter being filled.
    const uint64_t quarter = g_gl.vbo_off / k_vbo_quarter;
    if (g_gl.vbo_off + bytes <= (quarter + 1) * k_vbo_quarter) return;
    if (g_gl.vbo_fence[quarter]) glDeleteSync(g_gl.vbo_fence[quarter]);
    // draw_piece reserves before it copies, so the draws that read this quarter have been issued
    // by now and the fence comes after them.
    g_gl.vbo_fence[quarter] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    const uint64_t next = (quarter + 1) % 4;
    // Rounded up because draws address the buffer in whole vertices: quarter 1 starts at 127101 *
    // 132 = 16777332, not at 16777216.
    g_gl.vbo_off = (next * k_vbo_quarter + 131) / 132 * 132;
    if (GLsync f = g_gl.vbo_fence[next]) {
        // The flush bit sends the fence to the GPU; otherwise it could still sit in the command
        // queue while the CPU waits for it. The timeout is in nanoseconds, one second.
        glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
        glDeleteSync(f);
        g_gl.vbo_fence[next] = nullptr;
    }
}

// One line per draw of the dump frame, for comparing a frame's draws by eye.
void draw_log(uint8_t primitive, uint64_t n, const uint8_t* subs) {
    static const bool on = pf_getenv("TOVRIK_DRAWLOG") != nullptr;
    if (!on || long(g_gl.cnt[CNT_FRAMES]) != g_efb_dump_frame) return;
    static std::FILE* f = [] {
        // Binary: "\n" line ends on every host, so that traces from two machines diff.
        std::FILE* file = std::fopen("drawlog.txt", "wb");
        // The process ends by an immediate exit: a line must not wait in a buffer.
        if (file) std::setvbuf(file, nullptr, _IOLBF, 0);
        return file;
    }();
    if (!f) return;
    GVtx v{};
    uint32_t count;
    std::memcpy(&count, subs, 4);
    // Only the first vertex of the first sub-draw is logged; when that one is empty, the zeroed
    // vertex stands in.
    if (count) std::memcpy(&v, subs + 4, sizeof v);
    // The index counts rows of four floats: index 3 starts at word 12, with rows at 12, 16 and 20,
    // wrapping at 0x100.
    const uint32_t m = uint32_t(v.pos_mtx) * 4;
    float eye[3];
    for (int r = 0; r < 3; ++r) {
        const uint32_t row = (m + 4 * r) % 0x100;
        eye[r] = xf_float(row) * v.pos[0] + xf_float(row + 1) * v.pos[1] + xf_float(row + 2) * v.pos[2] + xf_float(row + 3);
    }
    const bool ortho = g_rs.xf[0x1026] != 0;
    float p[6];
    for (int i = 0; i < 6; ++i) p[i] = xf_float(0x1020 + uint32_t(i));
    // The perspective divide is by -z in eye space; an orthographic projection has no divide.
    const float w = ortho ? 1.0f : -eye[2];
    const float nx = ortho ? p[0] * eye[0] + p[1] : (p[0] * eye[0] + p[1] * eye[2]) / w;
    const float ny = ortho ? p[2] * eye[1] + p[3] : (p[2] * eye[1] + p[3] * eye[2]) / w;
    const uint32_t* bp = g_rs.bp;
    std::fprintf(f,
                 "%ld prim %02X n %u zm %X cm %X pix %X at %X ztex %X fog %X | vp %g %g %g %g %g %g | proj%u %g %g %g %g "
                 "%g %g | mtx %u obj %g %g %g eye %g %g %g ndc %g %g w %g | tev %u chans %u\n",
                 long(g_gl.cnt[CNT_DRAWS]), primitive, unsigned(n), bp[BP_ZMODE], bp[BP_BLEND_MODE], bp[BP_PE_CONTROL],
                 bp[BP_ALPHA_COMPARE], bp[BP_TEV_Z_ENV], bp[BP_FOG_C], xf_float(0x101A), xf_float(0x101B), xf_float(0x101C), xf_float(0x101D), xf_float(0x101E),
                 xf_float(0x101F), g_rs.xf[0x1026], p[0], p[1], p[2], p[3], p[4], p[5], unsigned(v.pos_mtx), v.pos[0],
                 v.pos[1], v.pos[2], eye[0], eye[1], eye[2], nx, ny, w, unsigned((bp[BP_GENMODE] >> 10 & 0xF) + 1),
                 g_rs.xf[0x1009] & 3);
    std::fflush(f);  // the process ends without flushing
}

// One draw call for one sub-draw, a multi-draw for several, by primitive.
void issue(uint8_t primitive, const GLint* first, const GLsizei* count, uint32_t m) {
    // draw_piece ends with a call for what is left, which can be nothing.
    if (m == 0) return;
    switch (primitive) {
    case 0x80:
    case 0x88:
        if (m == 1) {
            // Quads share one index buffer that starts at vertex 0; the base vertex moves it to
            // the sub-draw. The count is in indices, six to a quad.
            glDrawElementsBaseVertex(GL_TRIANGLES, count[0], GL_UNSIGNED_INT, nullptr, first[0]);
        } else {
            // Each sub-draw starts at index 0, so the offsets are all null. The array's length is
            // why m must not exceed k_max_subs.
            static const void* const offsets[k_max_subs] = {};
            glMultiDrawElementsBaseVertex(GL_TRIANGLES, count, GL_UNSIGNED_INT, offsets, GLsizei(m), first);
        }
        break;
    case 0x90:
    case 0x98:
    case 0xA0:
    case 0xA8:
    case 0xB0: {
        constexpr GLenum k_mode[5] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_LINES, GL_LINE_STRIP};
        // The codes step by 8: 0xA0 gives index 2, a fan.
        const GLenum mode = k_mode[(primitive - 0x90) >> 3];
        if (m == 1)
            glDrawArrays(mode, first[0], count[0]);
        else
            glMultiDrawArrays(mode, first, count, GLsizei(m));
        break;
    }
    default: break;  // points take buffer space but are not drawn
    }
}

// A sub-draw's vertices in one piece of a draw: `count` vertices from `from`,
// behind a fan's centre (`lead`) when it goes on with a fan cut before.
struct Part {
    // lead and from point into the caller's record and own nothing, so the record must stay in
    // place until the piece is drawn.
    const uint8_t* lead;
    const uint8_t* from;
    uint32_t count;
    uint32_t size() const { return (lead ? 1 : 0) + count; }
};

// How a sub-draw too long for one piece is cut: a part takes a whole number
// of units, and the next part starts again with its last `overlap` vertices
// (a fan also with its centre), so every primitive is drawn once, whole.
struct Cut {
    uint32_t unit, overlap;
    bool fan;
};

Cut cut_of(uint8_t primitive) {
    switch (primitive) {
    case 0x80:
    case 0x88: return {4, 0, false};
    case 0x90: return {3, 0, false};
    case 0x98: return {2, 2, false};  // an even cut keeps the winding of the triangles after it
    case 0xA0: return {1, 1, true};
    case 0xA8: return {2, 0, false};
    case 0xB0: return {1, 1, false};
    default: return {1, 0, false};
    }
}

bool is_quads(uint8_t primitive) { return primitive == 0x80 || primitive == 0x88; }

// Copies the parts one after another into the vertex buffer and draws them.
void draw_piece(uint8_t primitive, const std::vector<Part>& parts, uint64_t vertices) {
    // Has to precede the reads of vbo_off, since it may move to another quarter. `vertices` must
    // be the sum of the part sizes and at most k_piece_vertices.
    reserve_vertices(vertices * 132);
    GLint first[k_max_subs];
    GLsizei count[k_max_subs];
    uint32_t m = 0;
    uint64_t base = g_gl.vbo_off / 132;
    for (const Part& part : parts) {
        uint8_t* at = g_gl.vbo_ptr + g_gl.vbo_off;
        if (part.lead) std::memcpy(at, part.lead, 132);
        // The mapping is coherent, so the copied vertices are visible to draws issued afterwards
        // without a flush or unmap.
        std::memcpy(at + (part.lead ? 132 : 0), part.from, size_t(part.count) * 132);
        g_gl.vbo_off += uint64_t(part.size()) * 132;
        GLsizei c = GLsizei(part.size());
        // The integer division drops an incomplete last quad: 7 vertices give 6 indices.
        if (is_quads(primitive)) c = c / 4 * 6;
        if (c > 0) {
            first[m] = GLint(base);
            count[m] = c;
            if (++m == k_max_subs) {
                issue(primitive, first, count, m);
                m = 0;
            }
        }
        // Moves by the part's full size even if nothing of it is drawn, to stay in step with the
        // bytes copied.
        base += part.size();
    }
    issue(primitive, first, count, m);
}

// The vertices of a record, drawn in pieces that each fit a quarter of the
// buffer: whole sub-draws where they fit, cut between primitives where one
// does not fit even an empty piece.
void draw_vertices(uint8_t primitive, const uint8_t* subs, uint32_t s) {
    // Static to keep its memory from draw to draw, so this function must not be entered again
    // while it runs.
    static std::vector<Part> parts;
    parts.clear();
    uint64_t used = 0;
    auto flush = [&] {
        if (used) draw_piece(primitive, parts, used);
        parts.clear();
        used = 0;
    };
    const Cut cut = cut_of(primitive);
    // Quads also stay within the quad index buffer.
    const uint32_t most = is_quads(primitive) ? std::min<uint32_t>(k_piece_vertices, k_quads * 4) : k_piece_vertices;
    const uint8_t* p = subs;
    for (uint32_t i = 0; i < s; ++i) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        Part part{nullptr, p + 4, v};
        p += 4 + size_t(v) * 132;
        while (part.size() > 0) {
            // `most` limits a single sub-draw, while the second term is the room left in the
            // piece. `used` does not pass k_piece_vertices, so the subtraction cannot wrap.
            if (part.size() <= std::min<uint64_t>(most, k_piece_vertices - used)) {
                parts.push_back(part);
                used += part.size();
                break;
            }
            // Tries again with an empty piece before cutting, so a sub-draw is cut only if it is
            // too long by itself.
            if (used) {
                flush();
                continue;
            }
            // A repeated fan centre uses one of the places. Rounding down to whole units makes a
            // triangle list take 127098 of 127099, which is 42366 triangles.
            uint32_t take = most - (part.lead ? 1 : 0);
            take -= take % cut.unit;
            parts.push_back({part.lead, part.from, take});
            used = parts.back().size();
            flush();
            const uint32_t next = take - cut.overlap;
            const uint8_t* centre = part.lead ? part.lead : part.from;
            // A fan of 200000 first takes vertices 0 to 127098; the rest is the centre plus 72902
            // vertices from 127098 on, which repeats the shared edge.
            part = {cut.fan ? centre : nullptr, part.from + size_t(next) * 132, part.count - next};
        }
    }
    flush();
}

}  // namespace

void render_draw(uint8_t primitive, uint8_t mask, const uint8_t* subs, uint32_t s) {
    const uint32_t* bp = g_rs.bp;
    uint64_t n = 0;
    {
        // The counts sit between the vertices, so the total needs a walk from header to header.
        const uint8_t* p = subs;
        for (uint32_t i = 0; i < s; ++i) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            n += v;
            p += 4 + size_t(v) * 132;
        }
    }
    // Codes below 0xA8 are quads, triangles, strips and fans; lines and points are not subject to
    // culling.
    const bool triangles = primitive < 0xA8;
    const uint32_t cull = bp[BP_GENMODE] >> 14 & 3;
    // Culling both faces leaves nothing to draw, so this returns before a program is looked up or
    // the draw is counted.
    if (triangles && cull == 3) return;
    const GLuint prog = render_program(g_rs.bp, g_rs.xf, mask);
    if (!prog) return;
    ++g_gl.cnt[CNT_DRAWS];
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.efb_fbo);
    glUseProgram(prog);

    const float S = float(g_gl.S);
    // The offset registers hold half the pixel value.
    const int xo = int(bp[BP_SCISSOR_OFFSET] & 0x3FF) * 2, yo = int(bp[BP_SCISSOR_OFFSET] >> 10 & 0x3FF) * 2;
    const float wd = std::fabs(xf_float(0x101A)), ht = std::fabs(xf_float(0x101B));
    // The registers give half sizes and a centre: half width 320, centre 662 and offset 342 put
    // the left edge at 0 and the width at 640, times S. fabs is needed because a GL viewport
    // cannot have a negative size.
    glViewportIndexedf(0, (xf_float(0x101D) - wd - float(xo)) * S, (xf_float(0x101E) - ht - float(yo)) * S,
                       2 * wd * S, 2 * ht * S);
    const int top = std::max(int(bp[BP_SCISSOR_TL] & 0x7FF) - yo, 0);
    const int left = std::max(int(bp[BP_SCISSOR_TL] >> 12 & 0x7FF) - xo, 0);
    // The corners are inclusive, hence the limits of size minus one here and the + 1 in glScissor.
    const int bottom = std::min(int(bp[BP_SCISSOR_BR] & 0x7FF) - yo, k_efb_h - 1);
    const int right = std::min(int(bp[BP_SCISSOR_BR] >> 12 & 0x7FF) - xo, k_efb_w - 1);
    // An empty rectangle would give glScissor a zero or negative size. The changed register range
    // has not been touched yet, so a later draw still uploads it.
    if (right < left || bottom < top) return;
    glEnable(GL_SCISSOR_TEST);
    glScissor(left * g_gl.S, top * g_gl.S, (right - left + 1) * g_gl.S, (bottom - top + 1) * g_gl.S);

    const uint32_t z = bp[BP_ZMODE];
    set(GL_DEPTH_TEST, z & 1);
    if (z & 1) glDepthFunc(k_depth_func[z >> 1 & 7]);
    // GL writes no depth while the depth test is off, so this matters only with bit 0 of the
    // register set.
    glDepthMask(z & 0x10 ? GL_TRUE : GL_FALSE);
    const uint32_t cm = bp[BP_BLEND_MODE];
    const GLboolean rgb = cm & 8 ? GL_TRUE : GL_FALSE;
    // Alpha stays closed for formats without it, keeping the 1.0 that copy_clear writes.
    glColorMask(rgb, rgb, rgb, (cm & 0x10) && render_efb_has_alpha() ? GL_TRUE : GL_FALSE);
    blend_state();
    if (triangles && (cull == 1 || cull == 2)) {
        glEnable(GL_CULL_FACE);
        glCullFace(cull == 1 ? GL_BACK : GL_FRONT);
    } else {
        glDisable(GL_CULL_FACE);
    }

    // xf_lo and xf_hi bound the words changed since the last upload, the end not included.
    // Resetting them to the block size and 0 makes the range empty, ready to grow by minimum and
    // maximum.
    if (g_rs.xf_lo < g_rs.xf_hi) {
        glNamedBufferSubData(g_gl.xf_ubo, GLintptr(g_rs.xf_lo) * 4, GLsizeiptr(g_rs.xf_hi - g_rs.xf_lo) * 4,
                             &g_rs.xf[g_rs.xf_lo]);
        g_rs.xf_lo = 0x1058;
        g_rs.xf_hi = 0;
    }
    GxPsBlock ps;
    build_ps(ps);
    render_log_uniforms(ps);
    // ps_valid makes the first draw upload whatever ps_last holds; after that an unchanged block
    // costs only the comparison.
    if (!g_gl.ps_valid || std::memcmp(&ps, g_gl.ps_last, sizeof ps) != 0) {
        glNamedBufferSubData(g_gl.ps_ubo, 0, sizeof ps, &ps);
        std::memcpy(g_gl.ps_last, &ps, sizeof ps);
        g_gl.ps_valid = true;
    }
    bind_textures();
    draw_log(primitive, n, subs);

    if (n == 0) return;
    draw_vertices(primitive, subs, s);
    if (g_efb_dump_every > 0 && long(g_gl.cnt[CNT_FRAMES]) == g_efb_dump_frame) {
        static long draw_in_frame = 0;
        // Counts only draws of the dump frame: with an interval of 10 the first image is
        // draw00010, taken after the tenth draw.
        if (++draw_in_frame % g_efb_dump_every == 0) {
            char name[32];
            std::snprintf(name, sizeof name, "draw%05ld", draw_in_frame);
            efb_dump(name);
        }
    }
}
