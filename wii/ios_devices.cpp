// The IOS devices besides the NAND: the disc, the title and ticket service,
// the power-button devices and USB HID.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "disc/disc.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "wii/ios.h"
#include "wii/ios_device.h"

namespace {

// Any fixed value: the console this title believes it runs on.
constexpr uint32_t kDeviceId = 0x0403AC68;

// The power event an STMEventHook request waits for, shared by both devices; 0 when none.
uint32_t g_power_event = 0;

// The disc library's results.
constexpr int DI_OK = 1, DI_ERROR = 2;

class DI : public Device {
public:
    using Device::Device;

    int ioctl(uint32_t, uint32_t in, uint32_t, uint32_t out, uint32_t out_length, uint32_t) override {
        const uint32_t command = ios_get32(in) >> 24;
        const uint32_t arg1 = ios_get32(in + 4), arg2 = ios_get32(in + 8);
        switch (command) {
        case 0x12:
            ios_fill(out, 0, out_length);
            ios_put32(out, 0x00000002);
            ios_put32(out + 4, 0x20060526);
            return DI_OK;
        case 0x70: {
            uint8_t header[32] = {};
            const std::vector<uint8_t>& boot = disc_boot();
            std::memcpy(header, boot.data(), std::min(boot.size(), sizeof header));
            ios_copy_out(out, header, sizeof header);
            return DI_OK;
        }
        case 0x71: {
            const uint32_t n = std::min(arg1, out_length);
            if (uint8_t* p = ios_span(out, n)) disc_read(uint64_t(arg2) * 4, p, n);
            return DI_OK;
        }
        case 0x7A: case 0x95: case 0x96: ios_put32(out, 0); return DI_OK;
        case 0x88: ios_put32(out, 2); return DI_OK;
        case 0x86: case 0x8E: case 0xAB: case 0xDB: case 0xE3: case 0xE4: return DI_OK;
        case 0x8D: return unencrypted_read(arg1, uint64_t(arg2) * 4, out, out_length);
        case 0xA4: error_ = 0x53100; return DI_ERROR;
        case 0xE0:
            ios_put32(out, error_);
            error_ = 0;
            return DI_OK;
        default:
            rt_log("ios: /dev/di command %02X unknown", command);
            return DI_ERROR;
        }
    }

    int ioctlv(uint32_t request, const std::vector<Vec>& in, const std::vector<Vec>& io, uint32_t) override {
        if (request != 0x8B || io.empty()) return unknown_ioctlv(request, in, io);
        ios_copy_out(io[0].address, g_tmd.data(), uint32_t(std::min<size_t>(g_tmd.size(), io[0].length)));
        if (io.size() > 1) ios_put32(io[1].address, 0);
        return DI_OK;
    }

private:
    // Only the first 0x50000 bytes of a Wii disc are unencrypted; the header is all this disc holds of them.
    int unencrypted_read(uint32_t length, uint64_t offset, uint32_t out, uint32_t out_length) {
        if (offset + length > 0x50000) {
            error_ = 0x52100;
            return DI_ERROR;
        }
        ios_fill(out, 0, out_length);
        const std::vector<uint8_t>& boot = disc_boot();
        if (offset < 256) {
            size_t n = std::min<size_t>({256 - offset, length, out_length});
            n = std::min(n, boot.size() > offset ? boot.size() - offset : 0);
            ios_copy_out(out, boot.data() + offset, uint32_t(n));
        }
        return DI_OK;
    }

    uint32_t error_ = 0;
};

class ES : public Device {
public:
    using Device::Device;

    int ioctlv(uint32_t request, const std::vector<Vec>& in, const std::vector<Vec>& io, uint32_t) override {
        const uint32_t out = io.empty() ? 0 : io[0].address;
        const uint32_t out_length = io.empty() ? 0 : io[0].length;
        const uint64_t title = ios_title_id();
        switch (request) {
        case 7: if (out) ios_put32(out, kDeviceId); return 0;
        case 8: case 37:
            rt_log("ios: the game launches another title: leaving");
            std::fflush(stdout);
            pf_exit_now(0);
        case 12: case 14: case 18: if (out) ios_put32(out, 1); return 0;
        case 13: case 15: case 32:
            if (out) {
                ios_put32(out, uint32_t(title >> 32));
                ios_put32(out + 4, uint32_t(title));
            }
            return 0;
        case 19: case 27:
            if (out) {
                ios_fill(out, 0, 216);
                if (g_ticket.size() >= 0x1D0 + 212) ios_copy_out(out + 4, g_ticket.data() + 0x1D0, 212);
            }
            return 0;
        case 22: if (io.size() >= 2) ios_put32(io[1].address, 0); return 0;
        case 29:
            if (!in.empty() && out) {
                const std::string path = ios_title_data_path(ios_get32(in[0].address), ios_get32(in[0].address + 4));
                ios_copy_out(out, path.c_str(), uint32_t(path.size() + 1));
            }
            return 0;
        case 46: if (out) ios_put32(out, 4); return 0;
        case 52: case 57: if (out) ios_put32(out, uint32_t(g_tmd.size())); return 0;
        case 53: case 58:
            if (out) ios_copy_out(out, g_tmd.data(), uint32_t(std::min<size_t>(g_tmd.size(), out_length)));
            return 0;
        default:
            unknown_ioctlv(request, in, io);
            return -1017;
        }
    }
};

class STMEventHook : public Device {
public:
    using Device::Device;

    int ioctl(uint32_t request, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t block) override {
        if (request != 0x1000) return IOS_EINVAL;
        g_power_event = block;
        return IOS_LATER;
    }
};

class STMImmediate : public Device {
public:
    using Device::Device;

    int ioctl(uint32_t request, uint32_t, uint32_t, uint32_t out, uint32_t out_length, uint32_t) override {
        if (request == 0x3002 && g_power_event) {
            ios_put32(g_power_event + 4, 0);
            ios_reply(g_power_event, 0);
            g_power_event = 0;
        }
        if (out && out_length) ios_fill(out, 0, out_length);
        return 0;
    }
};

class USBHID : public Device {
public:
    using Device::Device;

    int ioctl(uint32_t request, uint32_t in, uint32_t in_length, uint32_t out, uint32_t out_length,
              uint32_t block) override {
        switch (request) {
        case 0:
            if (answered_) {
                parked_ = block;
                return IOS_LATER;
            }
            answered_ = true;
            if (out && out_length >= 4) ios_put32(out, 0xFFFFFFFF);  // no devices
            return 0;
        case 6: return 0x40001;
        case 7: return 0;
        case 8:
            if (parked_) ios_reply(parked_, -1);
            parked_ = 0;
            return 0;
        default: return unknown_ioctl(request, in, in_length, out, out_length);
        }
    }

private:
    bool answered_ = false;
    uint32_t parked_ = 0;
};

}  // namespace

std::unique_ptr<Device> ios_make_device(const std::string& path) {
    if (path == "/dev/di") return std::make_unique<DI>(path);
    if (path == "/dev/fs") return ios_make_fs(path);
    if (path == "/dev/es") return std::make_unique<ES>(path);
    if (path == "/dev/usb/hid") return std::make_unique<USBHID>(path);
    if (path == "/dev/stm/immediate") return std::make_unique<STMImmediate>(path);
    if (path == "/dev/stm/eventhook") return std::make_unique<STMEventHook>(path);
    if (path.empty() || path.rfind("/dev/", 0) == 0) return nullptr;
    return ios_make_nand_file(path);
}

void ios_forget_power_event() { g_power_event = 0; }
