// The memory card's flushes to the device: a thread of their own, so that the
// guest never waits for the device and the card's busy times stay as modelled.
#include <algorithm>
#include <chrono>

#include "hw/hw_card.h"
#include "runtime/core.h"

namespace {
constexpr size_t kStackBytes = 256 * 1024;
}  // namespace

CardFlusher::~CardFlusher() {
    std::unique_lock<std::mutex> lock(mx_);
    stop_ = true;
    cv_.notify_all();
    // What is still unflushed is flushed before the file closes.
    cv_.wait(lock, [this] { return !running_; });
}

void CardFlusher::written() {
    const int64_t now = pf_now_ns();
    std::lock_guard<std::mutex> lock(mx_);
    last_ns_ = now;
    if (first_ns_) return;
    first_ns_ = now;
    // Most cards a process opens are never written: no thread for those.
    if (!started_) {
        started_ = true;
        running_ = pf_thread_start(run, this, kStackBytes);
        if (!running_) rt_log("card: no thread for the device flushes: a power cut may lose the card's writes");
    }
    cv_.notify_all();
}

CardFlushStats CardFlusher::stats() {
    std::lock_guard<std::mutex> lock(mx_);
    return stats_;
}

void CardFlusher::run(void* self) {
    CardFlusher& f = *static_cast<CardFlusher*>(self);
    std::unique_lock<std::mutex> lock(f.mx_);
    for (;;) {
        f.cv_.wait(lock, [&f] { return f.stop_ || f.first_ns_ != 0; });
        if (!f.first_ns_) break;
        // A save is many erases and programs a millisecond or two apart: one
        // flush once they pause, unless the first has waited long enough.
        while (!f.stop_) {
            const int64_t due = std::min(f.last_ns_ + kPauseNs, f.first_ns_ + kLatestNs), now = pf_now_ns();
            if (now >= due) break;
            f.cv_.wait_for(lock, std::chrono::nanoseconds(due - now));
        }
        const int64_t first = f.first_ns_;
        f.first_ns_ = f.last_ns_ = 0;  // writes from here on wait for the next flush
        lock.unlock();
        const int64_t start = pf_now_ns();
        const bool ok = pf_file_sync(f.file_);
        const int64_t end = pf_now_ns();
        lock.lock();
        if (!ok && !f.failed_) rt_log("card: the device does not confirm the card's writes: a power cut may lose them");
        f.failed_ = !ok;
        ++(ok ? f.stats_.flushes : f.stats_.failures);
        f.stats_.flush_ns += end - start;
        f.stats_.longest_flush_ns = std::max(f.stats_.longest_flush_ns, end - start);
        f.stats_.longest_unflushed_ns = std::max(f.stats_.longest_unflushed_ns, end - first);
    }
    // The owner may be destroyed as soon as this is seen: nothing of it is touched after.
    f.running_ = false;
    f.cv_.notify_all();
}
