// The sample reader: ADPCM frames with their headers and loops, and the PCM
// decoder, from ARAM or main memory.
#include "audio/ax_internal.h"
#include "hw/hw_blocks.h"
#include "runtime/mem.h"

// Decodes one voice's samples one at a time. Loading copies the position, history and format out
// of the parameter block, each sample advances them, and storing puts them back, so a pass must
// load first and store last. The block pointer is kept in between because decoding reads the
// coefficients and loop words from it, and reaching the end writes the running word and the stream
// loop count straight into it.
void Accel::load(uint16_t* words, bool aram, int running_word, int stream_word) {
    pb = words;
    loop = ax_pair(pb, PB_LOOP_HI) & 0x3FFFFFFF;
    end = ax_pair(pb, PB_END_HI) & 0x3FFFFFFF;
    cur = ax_pair(pb, PB_CUR_HI) & 0xBFFFFFFF;
    format = pb[PB_FORMAT];
    pred_scale = pb[PB_PRED_SCALE] & 0x7F;
    hist1 = int16_t(pb[PB_HIST1]);
    hist2 = int16_t(pb[PB_HIST2]);
    gain = int16_t(pb[PB_GAIN]);
    stopped = false;
    from_aram = aram;
    running = running_word;
    stream = stream_word;
}

void Accel::store() const {
    uint32_t c = cur & 0xBFFFFFFF;
    pb[PB_CUR_HI] = uint16_t(c >> 16);
    pb[PB_CUR_HI + 1] = uint16_t(c);
    pb[PB_PRED_SCALE] = pred_scale;
    pb[PB_HIST1] = uint16_t(hist1);
    pb[PB_HIST2] = uint16_t(hist2);
}

uint8_t Accel::byte_at(uint32_t address) const {
    if (from_aram) return aram_read(address);
    uint32_t guest = 0x80000000 | (address & 0x1FFFFFFF);
    return mem_mapped(guest, 1) ? g_mem[guest] : 0;
}

int32_t Accel::sample() {
    if (stopped) return 0;
    uint32_t a = cur;
    int32_t raw;
    switch (format & 3) {
    case 0: {
        uint8_t b = byte_at(a >> 1);
        raw = (a & 1) ? b & 0xF : b >> 4;
        break;
    }
    case 1: raw = byte_at(a); break;
    case 2: raw = int16_t(byte_at(a * 2) << 8 | byte_at(a * 2 + 1)); break;
    default: raw = 0; break;
    }
    int p = (pred_scale >> 4) & 7;
    int32_t c1 = int16_t(pb[PB_ADPCM_COEFS + 2 * p]), c2 = int16_t(pb[PB_ADPCM_COEFS + 2 * p + 1]);
    int32_t r;
    uint32_t next, step = 1;
    if ((format >> 2) & 3) {
        int mode = (format >> 4) & 3;
        int shift = mode == 1 ? 0 : mode == 2 ? 16 : 11;
        // 32-bit sum as the DSP computes it; 64-bit terms keep the host free of overflow.
        r = int32_t(uint32_t(((int64_t(gain) * raw) >> shift) + ((int64_t(c1) * hist1) >> shift) +
                             ((int64_t(c2) * hist2) >> shift)));
        next = a + (((format >> 2) & 3) == 1 ? 0 : 1);
    } else {
        int32_t n = raw >= 8 ? raw - 16 : raw;
        r = ax_clamp16(int64_t(n) * (1 << (pred_scale & 15)) + ((int64_t(c1) * hist1 + int64_t(c2) * hist2 + 0x400) >> 11));
        next = a + 1;
        if (next == end && (end & 15) == 0) {
            next = loop + 1;
        } else if (a == end - 2 && (end & 15) == 1) {
            next = loop;
        } else if ((next & 15) == 0) {
            pred_scale = byte_at(next >> 1) & 0x7F;  // the frame header
            next += 2;
            step = 3;
        }
    }
    hist2 = hist1;
    hist1 = int16_t(r);
    if (next == end + step) {
        next = loop;
        stopped = true;
        if (pb[PB_LOOP_FLAG]) {
            pred_scale = pb[PB_LOOP_PRED_SCALE] & 0x7F;
            // A stream keeps its source: the GameCube's voices read ARAM, the Wii has none.
            if (pb[stream] == 1) {
                ++pb[PB_STREAM_LOOPS];
            } else {
                hist1 = int16_t(pb[PB_LOOP_HIST1]);
                hist2 = int16_t(pb[PB_LOOP_HIST2]);
            }
            stopped = false;
        } else {
            pb[running] = 0;
        }
    }
    cur = next & 0xBFFFFFFF;
    // The DSP's sample is 16 bits: 8-bit PCM at gain 0x100 is signed only so.
    return int16_t(r);
}
