// The memory card in slot A (EXI channel 0, device 0), backed by a raw image
// file that every erase and program reaches at once, locked while the card
// is attached, and flushed to the device soon after the game's writes pause.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

// Card geometry and the status byte.
constexpr uint32_t CARD_NEW_SIZE = 0x200000, CARD_MIN_SIZE = 0x80000, CARD_MAX_SIZE = 0x1000000;
constexpr uint32_t CARD_SECTOR = 0x2000, CARD_PAGE = 0x80;
constexpr uint8_t CARD_READY = 0x01, CARD_PROGRAM_ERROR = 0x08, CARD_ERASE_ERROR = 0x10, CARD_BUSY = 0x80;

// The image is attached elsewhere: by another runtime, or by another card here.
struct CardInUse : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the device flushes of one image cost and how long writes waited for them.
struct CardFlushStats {
    uint64_t flushes = 0, failures = 0;
    int64_t flush_ns = 0, longest_flush_ns = 0;  // all flushes together, and the longest one
    int64_t longest_unflushed_ns = 0;            // from a write until the flush that covers it ended
};

// Makes the writes to an image durable off the guest thread: one device flush
// once the writes pause for kPauseNs, and at the latest kLatestNs after the
// first write it covers. The thread starts at the first write; at the end,
// what is still unflushed is flushed.
class CardFlusher {
public:
    static constexpr int64_t kPauseNs = 10000000, kLatestNs = 100000000;
    explicit CardFlusher(PfFile file) : file_(file) {}
    ~CardFlusher();
    CardFlusher(const CardFlusher&) = delete;
    CardFlusher& operator=(const CardFlusher&) = delete;

    void written();  // a write reached the file; never waits for a flush
    CardFlushStats stats();

private:
    static void run(void* self);

    const PfFile file_;
    std::mutex mx_;
    std::condition_variable cv_;
    int64_t first_ns_ = 0, last_ns_ = 0;  // the first and last unflushed write; 0 when none
    bool started_ = false, running_ = false, stop_ = false, failed_ = false;
    CardFlushStats stats_;
};

class MemCard {
public:
    // Opens the image and locks it, or creates it formatted when it does not
    // exist; throws std::runtime_error with the reason when the image cannot be
    // used, and CardInUse when another holds it.
    MemCard(const std::string& path, bool japanese);
    ~MemCard();
    MemCard(const MemCard&) = delete;
    MemCard& operator=(const MemCard&) = delete;

    void select(bool selected);   // chip select asserted or released
    uint8_t byte(uint8_t out);    // one byte exchanged while selected

    bool interrupt();             // a busy period ended and interrupts are enabled
    int64_t next_event();         // monotonic ns of the next change; now + 100 ms when idle
    void poll();                  // ends a busy period that is over
    void start_busy(int64_t duration_ns);
    void persist(uint32_t offset, uint32_t length);

    std::array<uint8_t, 12> sram_flash_id() const;
    const std::vector<uint8_t>& contents() const { return data_; }
    uint8_t status() const { return status_; }
    // The image is the file at path (however that path names it).
    bool holds(const std::string& path) const;
    CardFlushStats flush_stats() { return flusher_->stats(); }

private:
    void commit();

    std::string path_;
    PfFile file_ = PF_NO_FILE;
    std::unique_ptr<CardFlusher> flusher_;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> write_buffer_;
    uint32_t address_ = 0;
    uint32_t count_ = 0;
    uint8_t command_ = 0xFF;
    uint8_t status_ = 0x41;
    bool irq_enabled_ = false, irq_pending_ = false;
    bool busy_ = false;
    int64_t busy_until_ = 0;
};

// The card in slot A; null when there is none. Under g_hw.
extern std::unique_ptr<MemCard> g_card;

// A freshly formatted card: serial from the random source, the format time now.
std::vector<uint8_t> card_format(uint32_t size, bool japanese);
// Sum and inverse sum of the big-endian u16 words of [p, p + bytes); 0xFFFF reads as 0.
void card_checksums(const uint8_t* p, size_t bytes, uint16_t& sum, uint16_t& inverse);
// The identifier the console's card library expects in SRAM for this card.
std::array<uint8_t, 12> card_flash_id(const uint8_t* card);
