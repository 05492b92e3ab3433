// The inter-processor channel: the IPC and interrupt registers with their
// handshake, the request dispatcher, the descriptor table and the reply queue.
// Requests run at once on the guest thread that posts them; replies are
// offered one at a time, 50 us after they were made.
#include <atomic>
#include <deque>

#include "hw/hw.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"
#include "wii/ios.h"
#include "wii/ios_device.h"

namespace {

// Carries requests from the guest to the emulated devices and their answers back. A control
// register write queues the address in ppc_msg; update() takes a queued request once the channel
// is free, acknowledges it with y2 and runs execute(), which finds the device by descriptor. The
// result goes through ios_reply() into the request block and onto the reply queue, from which a
// later update() announces it with y1. Both directions share one channel, so a step waits until
// the guest has cleared the previous acknowledgement and interrupt flag.
constexpr uint32_t IRQ_IPC = 0x40000000;
constexpr int64_t kReplyDelayNs = 50000;
constexpr int kFds = 32;
// More vectors than any request the system software knows: a count past
// this is a bad block, refused before the table is read.
constexpr uint32_t kMaxVectors = 64;

struct Reply {
    uint32_t block;
    int64_t due;
};

// All under g_hw.
uint32_t ppc_msg = 0, arm_msg = 0;
bool x1 = false, x2 = false, y1 = false, y2 = false, iy1 = false, iy2 = false;
uint32_t irq_flags = 0, irq_mask = 0;
std::deque<uint32_t> requests;
std::deque<Reply> replies;
std::unique_ptr<Device> g_fds[kFds];

Device* fd_device(uint32_t fd) { return fd < kFds ? g_fds[fd].get() : nullptr; }

int32_t do_open(uint32_t path_address, uint32_t mode) {
    // Setting the top bit turns a physical address into its cached mirror: 0x10001000 is read at
    // 0x90001000.
    const std::string path = ios_string(path_address | 0x80000000, 64);
    std::unique_ptr<Device> dev = ios_make_device(path);
    if (!dev) {
        rt_log("ios: open %s: no such device", path.c_str());
        return IOS_ENOENT_DEV;
    }
    const int r = dev->open(mode);
    if (r < 0) {
        if (g_mmio_log) rt_log("ios: open %s -> %d", path.c_str(), r);
        return r;
    }
    // The lowest empty slot becomes the descriptor, so a number is used again after its device is
    // closed.
    for (int fd = 0; fd < kFds; ++fd) {
        if (g_fds[fd]) continue;
        g_fds[fd] = std::move(dev);
        if (g_mmio_log) rt_log("ios: open %s -> fd %d", path.c_str(), fd);
        return fd;
    }
    return IOS_EMAX;
}

// Null stays null, so a device can tell a missing buffer from a real address.
uint32_t guest_pointer(uint32_t a) { return a ? a | 0x80000000 : 0; }

int32_t do_ioctlv(Device& dev, uint32_t fd, uint32_t b, const uint32_t a[5]) {
    // Subtracting keeps the test right for counts whose sum would wrap: 1 and 0xFFFFFFFF add up to
    // 0, but 0xFFFFFFFF > 63 is refused.
    if (a[1] > kMaxVectors || a[2] > kMaxVectors - a[1]) {
        rt_log("ios: fd %u ioctlv %X with %u + %u vectors: refused", fd, a[0], a[1], a[2]);
        return IOS_EINVAL;
    }
    std::vector<Vec> in, io;
    const uint32_t table = a[3] | 0x80000000;
    // An entry is 8 bytes, address then length, inputs first. With a[1] = 2 and a[2] = 1, the
    // entries at table and table + 8 go to in, the one at table + 16 to io.
    for (uint32_t i = 0; i < a[1] + a[2]; ++i) {
        Vec v{guest_pointer(ios_get32(table + 8 * i)), ios_get32(table + 8 * i + 4)};
        (i < a[1] ? in : io).push_back(v);
    }
    const int32_t r = dev.ioctlv(a[0], in, io, b);
    if (g_mmio_log) {
        const std::string text = in.empty() ? std::string() : ios_string(in[0].address, std::min(in[0].length, 64u));
        rt_log("ios: fd %u ioctlv %X (%zu in) %s -> %d", fd, a[0], in.size(), text.c_str(), r);
    }
    return r;
}

// The block b holds the command at 0, the descriptor at 8 and five arguments from 12 on;
// ios_reply() puts the result at 4. ioctl and ioctlv also pass b on, so that a device returning
// IOS_LATER knows which block to answer.
int32_t execute(uint32_t b) {
    const uint32_t command = ios_get32(b);
    const uint32_t fd = ios_get32(b + 8);
    uint32_t a[5];
    for (int i = 0; i < 5; ++i) a[i] = ios_get32(b + 12 + 4 * i);
    // Open goes before the descriptor lookup because it has no descriptor yet.
    if (command == 1) return do_open(a[0], a[1]);
    if (command < 2 || command > 7) {
        rt_log("ios: command %u unknown", command);
        return IOS_EINVAL;
    }
    Device* dev = fd_device(fd);
    if (!dev) return IOS_EINVAL;
    switch (command) {
    case 2:
        dev->close();
        // Destroys the device, so dev is dangling from here on.
        g_fds[fd].reset();
        return 0;
    case 3: return dev->read(a[0] | 0x80000000, a[1]);
    case 4: return dev->write(a[0] | 0x80000000, a[1]);
    case 5: return dev->seek(int32_t(a[0]), a[1]);
    case 6: {
        const uint32_t in = guest_pointer(a[1]);
        const int32_t r = dev->ioctl(a[0], in, a[2], guest_pointer(a[3]), a[4], b);
        if (g_mmio_log) {
            const std::string text = ios_string(in, std::min(a[2], 64u));
            rt_log("ios: fd %u ioctl %X in %s -> %d", fd, a[0], text.c_str(), r);
        }
        return r;
    }
    default: return do_ioctlv(*dev, fd, b, a);
    }
}

bool channel_free() { return !y1 && !y2 && !(irq_flags & IRQ_IPC); }

void update() {
    if (!requests.empty() && channel_free()) {
        const uint32_t b = requests.front() | 0x80000000;
        requests.pop_front();
        // Marks the channel busy before the device runs, so the reply queued below cannot go out
        // until the guest has cleared this acknowledgement.
        y2 = true;
        x1 = false;
        if (iy2 || (y1 && iy1)) irq_flags |= IRQ_IPC;
        os_raise();
        const int32_t r = execute(b);
        if (r != IOS_LATER) ios_reply(b, r);
        return;
    }
    if (!replies.empty() && channel_free() && replies.front().due <= pf_now_ns()) {
        // Undoes the top bit set when the request was taken: block 0x80001000 is announced as
        // 0x00001000.
        arm_msg = replies.front().block & 0x7FFFFFFF;
        replies.pop_front();
        y1 = true;
        if (iy1 || (y2 && iy2)) irq_flags |= IRQ_IPC;
        os_raise();
    }
}

// After the guest freed the channel: the clock thread may be sleeping on a
// deadline it planned while the next reply could not go out.
void update_from_guest() {
    update();
    if (!replies.empty() && channel_free()) os_clock_due(replies.front().due);
}

}  // namespace

uint32_t ios_ipc_read(uint32_t index) {
    switch (index) {
    case 0: return ppc_msg;
    case 1:
        // With both interrupts enabled and a request just acknowledged, y2, iy1 and iy2 read as
        // 0x02 + 0x10 + 0x20 = 0x32.
        return uint32_t(x1) | uint32_t(y2) << 1 | uint32_t(y1) << 2 | uint32_t(x2) << 3 | uint32_t(iy1) << 4 |
               uint32_t(iy2) << 5;
    case 2: return arm_msg;
    default: return 0;
    }
}

void ios_ipc_write(uint32_t index, uint32_t value) {
    switch (index) {
    case 0: ppc_msg = value; break;
    case 1:
        x1 = value & 0x01;
        x2 = value & 0x08;
        // The y bits are cleared by writing one; a zero leaves them set. The x and iy bits simply
        // take the written value.
        if (value & 0x04) y1 = false;
        if (value & 0x02) y2 = false;
        iy1 = value & 0x10;
        iy2 = value & 0x20;
        // An acknowledgement written together with its interrupt enable sets the flag, so the
        // channel stays busy until ios_irq_flag_clear().
        if ((value & 0x22) == 0x22 || (value & 0x14) == 0x14) irq_flags |= IRQ_IPC;
        // The message register must be written before this bit. Queuing its value lets the guest
        // post again while the channel is busy.
        if (value & 0x01) requests.push_back(ppc_msg);
        update_from_guest();
        break;
    case 2: arm_msg = value; break;
    default: break;
    }
    os_raise();
}

uint32_t ios_irq_flags() { return irq_flags; }

void ios_irq_flag_clear(uint32_t value) {
    irq_flags &= ~value;
    update_from_guest();
    os_raise();
}

uint32_t ios_irq_mask() { return irq_mask; }

void ios_irq_mask_write(uint32_t value) {
    irq_mask = value;
    os_raise();
}

void ios_reply(uint32_t block, int32_t result) {
    // Read first, since the next write replaces it; it ends up at 8, where the descriptor was.
    const uint32_t command = ios_get32(block);
    ios_put32(block, 8);
    ios_put32(block + 4, uint32_t(result));
    ios_put32(block + 8, command);
    const int64_t due = pf_now_ns() + kReplyDelayNs;
    replies.push_back({block, due});
    os_clock_due(due);
}

int64_t ios_tick() {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    update();
    // A reply that waits for the guest to free the channel is no deadline:
    // the register write that frees it moves the channel on itself.
    if (replies.empty() || !channel_free()) return INT64_MAX;
    return replies.front().due;
}

void ios_idle() {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    const int64_t now = pf_now_ns();
    // Makes waiting replies due at once and keeps their order; they still go out singly as the
    // guest frees the channel.
    for (Reply& r : replies) r.due = std::min(r.due, now);
    update();
}

void ios_reset() {
    for (auto& fd : g_fds) fd.reset();
    requests.clear();
    replies.clear();
    ppc_msg = arm_msg = 0;
    x1 = x2 = y1 = y2 = iy1 = iy2 = false;
    irq_flags = irq_mask = 0;
    ios_forget_power_event();
}

// The base class: a device answers nothing it does not override.
int Device::open(uint32_t) { return 0; }
void Device::close() {}
int Device::read(uint32_t, uint32_t) { return IOS_EINVAL; }
int Device::write(uint32_t, uint32_t) { return IOS_EINVAL; }
int Device::seek(int32_t, uint32_t) { return IOS_EINVAL; }

int Device::ioctl(uint32_t request, uint32_t in, uint32_t in_length, uint32_t out, uint32_t out_length, uint32_t) {
    return unknown_ioctl(request, in, in_length, out, out_length);
}

int Device::ioctlv(uint32_t request, const std::vector<Vec>& in, const std::vector<Vec>& io, uint32_t) {
    return unknown_ioctlv(request, in, io);
}

int Device::unknown_ioctl(uint32_t request, uint32_t in, uint32_t in_length, uint32_t out, uint32_t out_length) {
    rt_log("ios: %s ioctl %X (in %X/%u, out %X/%u) unknown", path_.c_str(), request, in, in_length, out,
           out_length);
    return IOS_EINVAL;
}

int Device::unknown_ioctlv(uint32_t request, const std::vector<Vec>& in, const std::vector<Vec>& io) {
    rt_log("ios: %s ioctlv %X (%zu in, %zu out) unknown", path_.c_str(), request, in.size(), io.size());
    return IOS_EINVAL;
}
