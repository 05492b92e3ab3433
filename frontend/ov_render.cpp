// The panel and the counter as pictures: shapes and text drawn into an RGB
// canvas with the layout, colours and alphas of the menu's design, then RGBA.
#include <algorithm>
#include <cmath>

#include "frontend/ov.h"
#include "frontend/ov_text.h"

namespace {

// Paints the panel or the counter into a canvas of 0xRRGGBB pixels and converts it to RGBA.
// ov_render sizes the canvas, picks counter or panel from the lines' style, and ends with to_rgba.
// Later shapes simply overwrite earlier ones, so the drawing order is the layering. The canvas has
// no alpha: in the counter, magenta marks the pixels that become transparent, so nothing visible
// there may use exactly that colour.
constexpr uint32_t k_magenta = 0xFF00FF, k_black = 0x000000, k_white = 0xFFFFFF;
constexpr uint32_t k_gold = 0xFFD400, k_red = 0xE8112D;

struct Pt {
    double x, y;
};

void fill(OvCanvas& c, uint32_t rgb) { std::fill(c.px.begin(), c.px.end(), rgb); }

// A frame `thickness` pixels wide, inset pixels in from the edges.
void band(OvCanvas& c, int inset, int thickness, uint32_t rgb) {
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            // Distance to the nearest edge, 0 for the outermost pixels; inset 2 with thickness 2
            // paints distances 2 and 3.
            const int edge = std::min(std::min(x, c.w - 1 - x), std::min(y, c.h - 1 - y));
            if (edge >= inset && edge < inset + thickness) c.px[size_t(y) * c.w + x] = rgb;
        }
}

// Whether a pixel centre lies in the rounded rectangle [i, w - i] x [i, h - i] of corner radius r.
bool in_round_rect(double px, double py, int w, int h, double i, double r) {
    if (px < i || py < i || px > w - i || py > h - i) return false;
    // dx and dy are how far the point lies beyond the corner circles' centres, 0 between them.
    // With i = 0 and r = 10, (2.5, 2.5) gives 7.5 twice, and 112.5 > 100 is outside; farther along
    // the top edge dx is 0 and the point is inside.
    const double dx = std::max(0.0, std::max(i + r - px, px - (w - i - r)));
    const double dy = std::max(0.0, std::max(i + r - py, py - (h - i - r)));
    return dx * dx + dy * dy <= r * r;
}

double segment_distance(Pt p, Pt a, Pt b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double len = vx * vx + vy * vy;
    double t = len > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / len : 0;
    // Clamping measures to the nearer end beyond the segment, which rounds the outline's corners.
    // A segment of length zero uses t = 0, its single point.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

bool in_convex(Pt p, const Pt (&q)[4]) {
    for (int i = 0; i < 4; ++i) {
        const Pt a = q[i], b = q[(i + 1) % 4];
        // With y pointing down, a clockwise corner order gives cross products of 0 or more for
        // inside points; the opposite order would reject them. Points on an edge count as inside.
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0) return false;
    }
    return true;
}

// The quadrilateral (clockwise on screen) filled, or its outline with a pen
// `pen` pixels wide centred on the edges.
void polygon(OvCanvas& c, const Pt (&q)[4], uint32_t rgb, int pen) {
    double x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (const Pt& p : q) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    // Widens the bounding box by the pen's outer half and a pixel for rounding; the clamps below
    // keep writes within the canvas.
    const int grow = pen / 2 + 1;
    const int ax = std::max(0, int(x0) - grow), bx = std::min(c.w, int(x1) + grow + 1);
    const int ay = std::max(0, int(y0) - grow), by = std::min(c.h, int(y1) + grow + 1);
    for (int y = ay; y < by; ++y)
        for (int x = ax; x < bx; ++x) {
            const Pt p{x + 0.5, y + 0.5};
            bool on;
            if (pen == 0) {
                on = in_convex(p, q);
            } else {
                double d = 1e9;
                for (int i = 0; i < 4; ++i) d = std::min(d, segment_distance(p, q[i], q[(i + 1) % 4]));
                on = d <= pen / 2.0;
            }
            if (on) c.px[size_t(y) * c.w + x] = rgb;
        }
}

// "label\tvalue" split at the first tab.
void split(const std::string& text, std::string& label, std::string& value) {
    const size_t tab = text.find('\t');
    // Without a tab, substr takes the whole text as the label and the value stays empty.
    label = text.substr(0, tab);
    value = tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

void to_rgba(const OvCanvas& c, std::vector<uint8_t>& px, bool counter) {
    px.resize(size_t(c.w) * size_t(c.h) * 4);
    for (size_t i = 0; i < c.px.size(); ++i) {
        const uint32_t v = c.px[i];
        px[i * 4 + 0] = uint8_t(v >> 16);
        px[i * 4 + 1] = uint8_t(v >> 8);
        px[i * 4 + 2] = uint8_t(v);
        // The counter is see-through outside its rounded box and 215 within; the panel is 240 all
        // over.
        px[i * 4 + 3] = counter ? (v == k_magenta ? 0 : 215) : 240;
    }
}

void counter(OvCanvas& c, const std::string& text, int d, int f) {
    fill(c, k_magenta);
    const double r = (d >= 9 ? d : 8) / 2.0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            if (!in_round_rect(px, py, c.w, c.h, 0, r)) continue;
            // The inner rectangle is one pixel in with a radius one smaller, which leaves an even
            // border one pixel wide.
            c.px[size_t(y) * c.w + x] = in_round_rect(px, py, c.w, c.h, 1, std::max(r - 1, 0.0)) ? 0x303034 : 0x606066;
        }
    ov_text(c, OV_FACE_UI, f, text, {0, 0, c.w, c.h}, OV_CENTRE, k_white);
}

void panel(OvCanvas& c, const std::vector<OvLine>& lines, int L, int f, int d) {
    fill(c, 0x140006);
    // Diagonal stripes: lines x + y = s for s = 0, step, 2 step ...
    const int pen = d >= 7 ? d : 6;
    const int step = std::max(L + L / 2, 24);
    // Across a stripe, x + y changes by the square root of 2 per pixel of distance, so half the
    // pen width is scaled by it. For L = 53 and d = 26, stripes are 79 apart in x + y and half is
    // about 18.4.
    const double half = pen / 2.0 * std::sqrt(2.0);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            // The sum of the pixel centre's coordinates, (x + 0.5) + (y + 0.5).
            const double t = x + y + 1.0;
            const double s = std::round(t / step) * step;
            if (std::fabs(t - s) <= half) c.px[size_t(y) * c.w + x] = 0x30000C;
        }
    band(c, 0, 2, k_gold);
    band(c, 2, 2, k_black);
    band(c, 4, 2, k_red);

    const int r = std::max(f / 14, 1);
    const int m = L / 4;
    // Starts text to the right of the bars' slanted ends: L = 53, d = 26 and f = 33 give 55, while
    // the bar's left side runs from 26 at the top to 13 at the bottom.
    const int inset = d + f / 2 + L / 4;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int y = d + int(i) * L;
        const OvRect text{inset, y, c.w - inset, y + L};
        // A slanted bar, 3 pixels short of the row at top and bottom. The widest pen, 5, reaches
        // 2.5 pixels out and so stays within its own row.
        const Pt q[4] = {{double(2 * m), y + 3.0}, {double(c.w - m), y + 3.0}, {double(c.w - 2 * m), double(y + L - 3)},
                         {double(m), double(y + L - 3)}};
        std::string label, value;
        split(lines[i].text, label, value);
        switch (lines[i].style) {
        case OV_SELECTED:
            // The gold fill covers the inner half of the white outline and the black line its
            // middle, leaving a white rim outside.
            polygon(c, q, k_white, 5);
            polygon(c, q, k_gold, 0);
            polygon(c, q, k_black, 2);
            ov_text(c, OV_FACE_IMPACT, f, label, text, OV_LEFT, k_black);
            ov_text(c, OV_FACE_IMPACT, f, value, text, OV_RIGHT, k_black);
            break;
        case OV_TITLE:
            polygon(c, q, k_red, 0);
            polygon(c, q, k_black, 1);
            ov_outlined(c, OV_FACE_IMPACT, f + f / 2, label, text, OV_LEFT, k_white, r);
            break;
        case OV_HINT: ov_text(c, OV_FACE_UI, f * 4 / 5, label, text, OV_LEFT, 0xFFBE96); break;
        // Plain rows, and also an OV_COUNTER line that is not alone.
        default:
            ov_outlined(c, OV_FACE_IMPACT, f, label, text, OV_LEFT, k_white, 1);
            ov_outlined(c, OV_FACE_IMPACT, f, value, text, OV_RIGHT, k_gold, 1);
            break;
        }
    }
}

}  // namespace

// The limits meet the slope without a jump: 448 / 32 = 14 and 1280 / 32 = 40. A height of 1080
// gives 33.
int ov_font_size(int h) { return h < 448 ? 14 : h < 1280 ? h / 32 : 40; }

int ov_render(const std::vector<OvLine>& lines, int width, int line_height, int font, std::vector<uint8_t>& px) {
    const int d = line_height / 2;
    // Half a line of margin above and below the rows, matching the y that panel starts from: 14
    // lines of 53 give 52 + 742 = 794.
    const int height = d * 2 + line_height * int(lines.size());
    // Returns before px is touched, so after a 0 it still holds the previous picture.
    if (width <= 15 || lines.empty() || height > 4096) return 0;
    OvCanvas c;
    c.w = width;
    c.h = height;
    c.px.assign(size_t(width) * size_t(height), 0);
    const bool is_counter = lines.size() == 1 && lines[0].style == OV_COUNTER;
    if (is_counter) counter(c, lines[0].text, d, font);
    else panel(c, lines, line_height, font, d);
    to_rgba(c, px, is_counter);
    return height;
}
