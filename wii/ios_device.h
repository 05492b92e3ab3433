// The IOS device model shared by the IPC dispatcher and the device classes:
// the base class, I/O vectors, guest buffers and the NAND folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Results a device gives back to the guest.
constexpr int32_t IOS_LATER = int32_t(0x80000000);  // answered later through ios_reply
constexpr int32_t IOS_EINVAL = -4, IOS_EMAX = -5, IOS_ENOENT_DEV = -6;
constexpr int32_t FS_EACCESS = -101, FS_EEXIST = -105, FS_ENOENT = -106;

// One I/O vector of an ioctlv: a guest buffer (0x80000000 added when non-zero).
struct Vec {
    uint32_t address;
    uint32_t length;
};

class Device {
public:
    explicit Device(std::string path) : path_(std::move(path)) {}
    virtual ~Device() = default;
    virtual int open(uint32_t mode);
    virtual void close();
    virtual int read(uint32_t address, uint32_t length);
    virtual int write(uint32_t address, uint32_t length);
    virtual int seek(int32_t offset, uint32_t whence);
    virtual int ioctl(uint32_t request, uint32_t in, uint32_t in_length, uint32_t out, uint32_t out_length,
                      uint32_t block);
    virtual int ioctlv(uint32_t request, const std::vector<Vec>& in, const std::vector<Vec>& io, uint32_t block);
    const std::string& path() const { return path_; }

protected:
    // The unknown-request lines of the base class, for devices that answer some requests.
    int unknown_ioctl(uint32_t request, uint32_t in, uint32_t in_length, uint32_t out, uint32_t out_length);
    int unknown_ioctlv(uint32_t request, const std::vector<Vec>& in, const std::vector<Vec>& io);

private:
    std::string path_;
};

// The device class a path names: one of the six "/dev/" devices or a NAND
// file; null for an empty path or any other "/dev/" path.
std::unique_ptr<Device> ios_make_device(const std::string& path);
std::unique_ptr<Device> ios_make_fs(const std::string& path);
std::unique_ptr<Device> ios_make_nand_file(const std::string& path);

// Guest buffers as the devices see them: 0xC0000000-0xDFFFFFFF folded onto
// RAM; above that only the locked cache is memory. A buffer that is not all
// guest memory is left alone (reads give zeros) with one log line: a bad
// pointer from the guest must not fault the host.
void ios_put32(uint32_t address, uint32_t value);
void ios_put16(uint32_t address, uint16_t value);
void ios_put8(uint32_t address, uint8_t value);
uint32_t ios_get32(uint32_t address);
void ios_fill(uint32_t address, uint8_t value, uint32_t length);
void ios_copy_out(uint32_t address, const void* bytes, uint32_t length);
std::string ios_string(uint32_t address, size_t max_length);
// The host bytes of a whole guest buffer, null when it is not all memory.
uint8_t* ios_span(uint32_t address, uint32_t length);

// The title's files and the NAND folder, set by ios_init.
extern std::vector<uint8_t> g_ticket, g_tmd;
extern std::string g_nand;
// Drops the parked power event (ios_reset).
void ios_forget_power_event();

uint64_t ios_title_id();   // from the ticket
std::string ios_title_data_path(uint32_t high, uint32_t low);  // "/title/%08x/%08x/data"
// The host path of a guest NAND path, or "" (with one "ios: " line) when the
// path would leave the NAND folder: ".." components, or a symbolic link
// inside the folder that resolves outside it.
std::string ios_nand_path(const std::string& guest_path);
