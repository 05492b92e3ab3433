// The NAND: the file-system device /dev/fs and plain NAND files, both kept
// inside the host folder given at start-up.
#include <algorithm>
#include <cstdio>

#include "platform/platform.h"
#include "runtime/core.h"
#include "wii/ios_device.h"

namespace {

constexpr size_t kPathMax = 64;

bool exists(const std::string& host) { return pf_path_kind(host) != PfPathKind::none; }

std::string parent_of(const std::string& host) { return host.substr(0, host.rfind('/')); }

bool inside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || path[root.size()] == '/'));
}

std::string refuse(const std::string& guest_path, const char* why) {
    rt_log("ios: NAND path %s %s: refused", guest_path.c_str(), why);
    return std::string();
}

class FS : public Device {
public:
    using Device::Device;

    int ioctl(uint32_t request, uint32_t in, uint32_t in_length, uint32_t out, uint32_t out_length,
              uint32_t) override {
        switch (request) {
        case 1: case 5: case 13: return 0;
        case 2:
            ios_fill(out, 0, out_length);
            ios_put32(out, 0x4000);
            ios_put32(out + 4, 0x5DEC);
            ios_put32(out + 8, 0x1DD4);
            ios_put32(out + 20, 0x146B);
            return 0;
        case 3: case 9: return make(ios_string(in + 6, kPathMax), request == 3);
        case 6: return attributes(ios_string(in, kPathMax), out, out_length);
        case 7: return remove(ios_string(in, kPathMax));
        case 8: return rename(ios_string(in, kPathMax), ios_string(in + 64, kPathMax));
        default: return unknown_ioctl(request, in, in_length, out, out_length);
        }
    }

    int ioctlv(uint32_t request, const std::vector<Vec>& in, const std::vector<Vec>& io, uint32_t) override {
        if (in.empty() || (request != 4 && request != 12)) return unknown_ioctlv(request, in, io);
        if (request == 12) {
            if (io.size() > 0) ios_put32(io[0].address, 0);
            if (io.size() > 1) ios_put32(io[1].address, 1);
            return 0;
        }
        return list(in, io);
    }

private:
    static int make(const std::string& path, bool folder) {
        const std::string host = ios_nand_path(path);
        if (host.empty()) return FS_ENOENT;
        if (exists(host)) return FS_EEXIST;
        if (pf_path_kind(parent_of(host)) != PfPathKind::folder) return FS_ENOENT;
        if (folder ? pf_make_dir(host) : pf_create_file(host)) return 0;
        rt_log("ios: cannot create %s", host.c_str());
        return FS_EACCESS;
    }

    static int attributes(const std::string& path, uint32_t out, uint32_t out_length) {
        const std::string host = ios_nand_path(path);
        if (host.empty() || !exists(host)) return FS_ENOENT;
        ios_fill(out, 0, out_length);
        ios_put32(out, 0x1000);
        ios_put16(out + 4, 1);
        ios_copy_out(out + 6, path.data(), uint32_t(std::min<size_t>(path.size(), 63)));
        ios_put8(out + 70, 3);
        ios_put8(out + 71, 3);
        ios_put8(out + 72, 1);
        return 0;
    }

    static int remove(const std::string& path) {
        const std::string host = ios_nand_path(path);
        if (host.empty() || !exists(host)) return FS_ENOENT;
        // The NAND folder itself holds every title's saves.
        if (host == ios_nand_path("/")) return FS_EACCESS;
        pf_remove_all(host);
        return 0;
    }

    static int rename(const std::string& from, const std::string& to) {
        const std::string source = ios_nand_path(from), target = ios_nand_path(to);
        if (source.empty() || target.empty() || !exists(source)) return FS_ENOENT;
        if (source == target) return 0;
        // Clearing the target first would destroy the source when it holds either.
        if (inside(target, source) || inside(source, target)) return FS_EACCESS;
        pf_remove_all(target);
        return pf_rename(source, target) ? 0 : FS_EACCESS;
    }

    static int list(const std::vector<Vec>& in, const std::vector<Vec>& io) {
        const std::string host = ios_nand_path(ios_string(in[0].address, std::min<size_t>(in[0].length, kPathMax)));
        if (host.empty()) return FS_ENOENT;
        const PfPathKind kind = pf_path_kind(host);
        if (kind == PfPathKind::file) return FS_EACCESS;
        std::vector<std::string> names;
        if (kind != PfPathKind::folder || !pf_list_dir(host, names)) return FS_ENOENT;
        if (in.size() == 1) {
            if (!io.empty()) ios_put32(io[0].address, uint32_t(names.size()));
            return 0;
        }
        const uint32_t max = ios_get32(in[1].address);
        uint32_t written = 0, used = 0;
        if (!io.empty()) {
            for (const std::string& name : names) {
                // The names stay inside the guest's buffer.
                if (written >= max || io[0].length - used < name.size() + 1) break;
                ios_copy_out(io[0].address + used, name.c_str(), uint32_t(name.size() + 1));
                used += uint32_t(name.size() + 1);
                ++written;
            }
        }
        if (io.size() > 1) ios_put32(io[1].address, written);
        return 0;
    }
};

class NandFile : public Device {
public:
    using Device::Device;
    ~NandFile() override { close(); }

    int open(uint32_t mode) override {
        const std::string host = ios_nand_path(path());
        if (host.empty() || pf_path_kind(host) != PfPathKind::file) return FS_ENOENT;
        file_ = std::fopen(host.c_str(), (mode & 2) ? "r+b" : "rb");
        return file_ ? 0 : FS_ENOENT;
    }

    void close() override {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

    int read(uint32_t address, uint32_t length) override {
        uint8_t* p = ios_span(address, length);
        if (!file_ || !p) return IOS_EINVAL;
        // A read after a write must pass a seek.
        std::fseek(file_, 0, SEEK_CUR);
        return int(std::fread(p, 1, length, file_));
    }

    int write(uint32_t address, uint32_t length) override {
        const uint8_t* p = ios_span(address, length);
        if (!file_ || !p) return IOS_EINVAL;
        std::fseek(file_, 0, SEEK_CUR);
        const size_t n = std::fwrite(p, 1, length, file_);
        std::fflush(file_);
        return int(n);
    }

    int seek(int32_t offset, uint32_t whence) override {
        if (!file_) return FS_EACCESS;
        const int origin = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
        if (std::fseek(file_, offset, origin) != 0) return FS_EACCESS;
        return int(std::ftell(file_));
    }

    int ioctl(uint32_t request, uint32_t in, uint32_t in_length, uint32_t out, uint32_t out_length,
              uint32_t) override {
        if (request != 11 || !file_) return unknown_ioctl(request, in, in_length, out, out_length);
        const long position = std::ftell(file_);
        std::fseek(file_, 0, SEEK_END);
        const long length = std::ftell(file_);
        std::fseek(file_, position, SEEK_SET);
        ios_put32(out, uint32_t(length));
        ios_put32(out + 4, uint32_t(position));
        return 0;
    }

private:
    std::FILE* file_ = nullptr;
};

}  // namespace

std::string ios_nand_path(const std::string& guest_path) {
    if (g_nand.empty()) return refuse(guest_path, "with no NAND folder");
    const std::string root = pf_resolve_path(g_nand);
    if (root.empty()) return refuse(guest_path, "with no NAND folder");
    std::string host = root;
    for (size_t start = 0; start <= guest_path.size();) {
        size_t end = guest_path.find('/', start);
        if (end == std::string::npos) end = guest_path.size();
        const std::string part = guest_path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return refuse(guest_path, "climbs out of the NAND folder");
        host += "/" + part;
        // A link that names nothing cannot be checked, so it is not followed either.
        if (pf_path_is_link(host) && !exists(host)) return refuse(guest_path, "goes through a broken link");
    }
    if (!inside(pf_resolve_path(host), root)) return refuse(guest_path, "leads out of the NAND folder");
    return host;
}

std::unique_ptr<Device> ios_make_fs(const std::string& path) { return std::make_unique<FS>(path); }
std::unique_ptr<Device> ios_make_nand_file(const std::string& path) { return std::make_unique<NandFile>(path); }
