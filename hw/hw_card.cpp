// The memory card: opening or creating its image under a lock, the command
// bytes, erase and program written through to the file, and the busy time
// after each.
#include "hw/hw_card.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "hw/hw_internal.h"
#include "runtime/core.h"
#include "runtime/core_path.h"
#include "runtime/mem.h"
#include "runtime/os.h"

// Keeps a whole flash card in memory and mirrors its changes to a raw image file. The bus brackets
// a command with select() and passes its bytes through byte(), which gathers the command, address
// and program data. Erase and program run only on release: commit() changes data_, persist()
// writes that range to the file, and start_busy() opens a busy period that poll() later ends,
// latching the interrupt. The free functions lay out a fresh card and derive the identifier for
// SRAM.
std::unique_ptr<MemCard> g_card;

namespace {

constexpr int64_t kEraseCardNs = 5000000, kEraseSectorNs = 500000, kProgramNs = 100000;
// The time-base ticks per second of the format time.
constexpr uint64_t kFormatTicks = 40500000;

void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }

void put_checksums(uint8_t* card, uint32_t from, uint32_t to, uint32_t at) {
    uint16_t sum, inverse;
    card_checksums(card + from, to - from, sum, inverse);
    put16(card + at, sum);
    put16(card + at + 2, inverse);
}

// Erases, programs and reads wrap addresses with size - 1, which works only for a power of two.
bool power_of_two_size(uint64_t n) {
    return n >= CARD_MIN_SIZE && n <= CARD_MAX_SIZE && (n & (n - 1)) == 0;
}

CardInUse in_use(const std::string& shown) { return CardInUse(shown + " is in use by another program"); }

// Writes a new image beside the path and renames it there, both on the device
// before the image counts as made. It is locked from the start and stays open
// as the card: a second runtime making the same card at the same moment finds
// it in use instead of formatting it again under this one. PF_NO_FILE when an
// image appeared at the path meanwhile (the caller opens that one).
PfFile create_image(const std::string& host, const std::string& shown, bool japanese, std::vector<uint8_t>& image) {
    const std::string temp = host + ".new";
    const std::runtime_error failed("cannot create the memory card " + shown + ".new");
    PfFile f = pf_file_open(temp, true);
    if (f == PF_NO_FILE) throw failed;
    if (!pf_file_lock(f)) {
        pf_file_close(f);
        throw in_use(shown);
    }
    image = card_format(CARD_NEW_SIZE, japanese);
    bool ok = pf_file_resize(f, 0) && pf_file_write_at(f, 0, image.data(), image.size()) && pf_file_sync(f);
    if (ok && pf_rename_new(temp, host)) {
        std::string folder = rt_fs_text(rt_fs_path(host).parent_path());
        if (!pf_folder_sync(folder.empty() ? "." : folder))
            rt_log("card: the folder of %s may not keep it after a power cut", shown.c_str());
        return f;
    }
    std::error_code ec;
    bool appeared = ok && std::filesystem::exists(rt_fs_path(host), ec);
    std::remove(temp.c_str());
    pf_file_close(f);
    if (appeared) return PF_NO_FILE;
    throw failed;
}

}  // namespace

void card_checksums(const uint8_t* p, size_t bytes, uint16_t& sum, uint16_t& inverse) {
    // Only the low 16 bits of each total matter. The words 0x0001 and 0x0002 give sum 0x0003 and
    // inverse 0xFFFE + 0xFFFD = 0x1FFFB, kept as 0xFFFB.
    uint32_t s = 0, i = 0;
    for (size_t k = 0; k + 1 < bytes; k += 2) {
        uint16_t w = mem_be16(p + k);
        s += w;
        i += uint16_t(~w);
    }
    sum = uint16_t(s) == 0xFFFF ? 0 : uint16_t(s);
    inverse = uint16_t(i) == 0xFFFF ? 0 : uint16_t(i);
}

std::vector<uint8_t> card_format(uint32_t size, bool japanese) {
    std::vector<uint8_t> card(size, 0xFF);
    uint8_t* c = card.data();
    if (!pf_random_bytes(c, 12)) {
        // Still a serial of its own, if a weaker one.
        uint64_t t = uint64_t(pf_now_ns()) * 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < 12; ++i) c[i] = uint8_t(t >> (8 * (i % 8)) ^ i * 0x5B);
    }
    uint64_t when = uint64_t(pf_wall_seconds() - kEpoch2000) * kFormatTicks;
    for (int i = 0; i < 8; ++i) c[0x0C + i] = uint8_t(when >> (56 - 8 * i));
    std::memset(c + 0x14, 0, 0x0F);
    c[0x23] = uint8_t(size >> 17);  // size in Mbit
    c[0x24] = 0;
    c[0x25] = japanese ? 1 : 0;
    put_checksums(c, 0x0000, 0x01FC, 0x01FC);
    for (uint32_t dir : {0x2000u, 0x4000u}) {
        put16(c + dir + 0x1FFA, 0);
        put_checksums(c, dir, dir + 0x1FFC, dir + 0x1FFC);
    }
    uint16_t blocks = uint16_t(size / CARD_SECTOR);
    // Five sectors are taken: the header, two directories and two of these maps. A 2 MiB card has
    // 256 sectors, so 251 are free and 4 is the last in use. The checksum leads the map, so it
    // covers byte 4 onwards.
    for (uint32_t bat : {0x6000u, 0x8000u}) {
        std::memset(c + bat, 0, CARD_SECTOR);
        put16(c + bat + 6, uint16_t(blocks - 5));  // free blocks
        put16(c + bat + 8, 4);                     // last allocated
        put_checksums(c, bat + 4, bat + CARD_SECTOR, bat);
    }
    return card;
}

// Subtracts a generator's low byte from each of the first 12 card bytes, seeded by the eight
// format-time bytes at 0x0C. Each round steps the generator twice, the second time cutting it to
// 15 bits; changing the width of either step gives another identifier.
std::array<uint8_t, 12> card_flash_id(const uint8_t* card) {
    uint64_t s = 0;
    for (int i = 0; i < 8; ++i) s = s << 8 | card[0x0C + i];
    std::array<uint8_t, 12> id{};
    for (int i = 0; i < 12; ++i) {
        s = (s * 1103515245ull + 12345) >> 16;
        id[i] = uint8_t(card[i] - uint8_t(s));
        s = ((uint32_t(s) * 1103515245u + 12345u) >> 16) & 0x7FFF;
    }
    return id;
}

MemCard::MemCard(const std::string& path, bool japanese) : path_(path) {
    namespace fs = std::filesystem;
    // Messages show the path as given; the file is found as the other default paths are.
    const std::string host = rt_host_path(path);
    std::error_code ec;
    const std::string parent = rt_fs_text(rt_fs_path(host).parent_path());
    if (!parent.empty()) pf_make_dirs(parent);
    if (!fs::exists(rt_fs_path(host), ec) && !ec) file_ = create_image(host, path, japanese, data_);
    if (file_ == PF_NO_FILE) {
        uint64_t size = fs::file_size(rt_fs_path(host), ec);
        if (ec) throw std::runtime_error("cannot open the memory card " + path);
        if (!power_of_two_size(size))
            throw std::runtime_error(path + ": not a raw GameCube memory card (" + std::to_string(size) + " bytes)");
        file_ = pf_file_open(host, false);
        if (file_ == PF_NO_FILE) throw std::runtime_error("cannot open the memory card " + path);
        // Locked before it is read: a copy of its own is only safe while no one else writes.
        if (!pf_file_lock(file_)) {
            pf_file_close(file_);
            throw in_use(path);
        }
        data_.resize(size);
        if (!pf_file_read_at(file_, 0, data_.data(), size)) {
            pf_file_close(file_);
            throw std::runtime_error("cannot read " + path);
        }
    }
    flusher_ = std::make_unique<CardFlusher>(file_);
}

MemCard::~MemCard() {
    flusher_.reset();
    pf_file_close(file_);
}

bool MemCard::holds(const std::string& path) const {
    std::error_code ec;
    return std::filesystem::equivalent(rt_fs_path(rt_host_path(path_)), rt_fs_path(rt_host_path(path)), ec);
}

std::array<uint8_t, 12> MemCard::sram_flash_id() const { return card_flash_id(data_.data()); }

void MemCard::persist(uint32_t offset, uint32_t length) {
    bool ok = pf_file_write_at(file_, offset, data_.data() + offset, length);
    flusher_->written();  // a failed write may still have changed part of the file
    if (ok) return;
    std::fprintf(stderr, "card: cannot write %u bytes at 0x%X to %s\n", length, offset, path_.c_str());
    status_ |= command_ == 0xF2 ? CARD_PROGRAM_ERROR : CARD_ERASE_ERROR;
}

void MemCard::start_busy(int64_t duration_ns) {
    busy_ = true;
    // 0x7E drops ready and busy and keeps the rest: 0x41 becomes 0xC0 here and 0x41 again in
    // poll().
    status_ = uint8_t((status_ & 0x7E) | CARD_BUSY);
    busy_until_ = pf_now_ns() + duration_ns;
    os_clock_due(busy_until_);
}

void MemCard::poll() {
    if (!busy_ || pf_now_ns() < busy_until_) return;
    status_ = uint8_t((status_ & 0x7E) | CARD_READY);
    busy_ = false;
    // Latched even while interrupts are disabled, and held until command 0x89.
    irq_pending_ = true;
}

bool MemCard::interrupt() {
    poll();
    return irq_enabled_ && irq_pending_;
}

int64_t MemCard::next_event() { return busy_ ? busy_until_ : pf_now_ns() + kIdleNs; }

void MemCard::select(bool selected) {
    if (selected) {
        count_ = 0;
        write_buffer_.clear();
        return;
    }
    commit();
    command_ = 0xFF;
}

void MemCard::commit() {
    uint32_t size = uint32_t(data_.size());
    switch (command_) {
    case 0xF4:  // erase card
        if (count_ < 3) return;
        std::memset(data_.data(), 0xFF, size);
        persist(0, size);
        start_busy(kEraseCardNs);
        return;
    case 0xF1: {  // erase sector
        if (count_ < 3) return;
        uint32_t sector = address_ & (size - 1) & ~(CARD_SECTOR - 1);
        std::memset(data_.data() + sector, 0xFF, CARD_SECTOR);
        persist(sector, CARD_SECTOR);
        start_busy(kEraseSectorNs);
        return;
    }
    case 0xF2: {  // program page
        if (write_buffer_.empty()) return;
        // Data wraps inside its 128-byte page: 32 bytes at 0x2070 fill 0x2070-0x207F, then
        // 0x2000-0x200F.
        uint32_t page = address_ & (size - 1) & ~(CARD_PAGE - 1);
        for (size_t i = 0; i < write_buffer_.size(); ++i)
            data_[page + ((address_ + i) & (CARD_PAGE - 1))] = write_buffer_[i];
        persist(page, CARD_PAGE);
        start_busy(kProgramNs);
        return;
    }
    default: return;
    }
}

uint8_t MemCard::byte(uint8_t out) {
    uint32_t d = count_++;
    if (d == 0) {
        command_ = out;
        address_ = 0;
        if (out == 0x89) {  // clear status
            // A period already over is ended first; otherwise a later poll() would latch its
            // interrupt after this clear.
            poll();
            status_ &= uint8_t(~(CARD_PROGRAM_ERROR | CARD_ERASE_ERROR));
            irq_pending_ = false;
        }
        return 0xFF;
    }
    switch (command_) {
    case 0x00:  // identify
        return d == 5 ? uint8_t(data_.size() >> 17) : 0;
    case 0x52:
    case 0xF1:
    case 0xF2:
    case 0xF4:
        switch (d) {
        // Bytes 0x01, 0x12, 0x02, 0x05 build 0x20000 + 0x2400 + 0x100 + 5 = 0x22505.
        case 1: address_ = uint32_t(out & 0x7F) << 17; return 0xFF;
        case 2: address_ |= uint32_t(out) << 9; return 0xFF;
        case 3: address_ |= uint32_t(out & 3) << 7; return 0xFF;
        case 4: address_ |= out & 0x7F; return 0xFF;
        default: break;
        }
        if (command_ == 0xF2 && write_buffer_.size() < CARD_PAGE) write_buffer_.push_back(out);
        // Bytes 5 to 8 are padding answered with 0xFF; data starts at 9 and runs on across pages,
        // wrapping at the card's end.
        if (command_ == 0x52 && d >= 9) return data_[(address_ + d - 9) & (data_.size() - 1)];
        return 0xFF;
    case 0x81:  // interrupt enable
        if (d == 1) irq_enabled_ = out != 0;
        return 0xFF;
    case 0x83:  // read status
        poll();
        return status_;
    case 0x85:  // read identifier
        return (d & 1) ? 0xC2 : 0x22;
    default: return 0xFF;
    }
}
