// The memory card attached in slot A at a fresh image path, driven through the
// bus as the guest drives it. Shared by the card's tests on every host and
// its POSIX-only ones.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_card.h"
#include "platform/platform.h"
#include "tests/exi_support.h"
#include "tests/test_support.h"

inline std::vector<uint8_t> file_bytes(const std::string& path) {
    std::string s = read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The card attached in slot A at a fresh path, removed again afterwards.
class Card : public testing::Test {
protected:
    void SetUp() override {
        test_guest_memory();
        dir = test_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "/saves/MemoryCardA.USA.raw";
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        exi_init();
        hw_attach_card(path, false);
    }
    void TearDown() override {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        g_card.reset();
        exi_init();
        ppc_mmio_write(0xCC003004, 0, 4);
    }
    std::vector<uint8_t> card(const std::vector<uint8_t>& out) { return exi_command(EXI_CS_CARD, out); }
    const std::vector<uint8_t>& data() { return g_card->contents(); }
    std::vector<uint8_t> address(uint32_t a) {
        return {uint8_t(a >> 17 & 0x7F), uint8_t(a >> 9), uint8_t(a >> 7 & 3), uint8_t(a & 0x7F)};
    }
    std::vector<uint8_t> with(uint8_t command, uint32_t a, std::vector<uint8_t> rest = {}) {
        std::vector<uint8_t> out{command};
        for (uint8_t b : address(a)) out.push_back(b);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
    // Writes a save is made of, each case's commands sent one after another,
    // each waited for.
    struct Writes {
        const char* what;
        std::vector<std::vector<uint8_t>> commands;
    };
    std::vector<Writes> save_writes() {
        return {{"program a page", {with(0xF2, 0xA000, {1, 2, 3})}},
                {"erase a sector", {with(0xF1, 0xC000)}},
                {"program pages in two sectors", {with(0xF2, 0xE000, {4}), with(0xF2, 0x10000, {5})}}};
    }
    void send(const Writes& w) {
        for (const auto& command : w.commands) {
            card(command);
            wait_ready();
        }
    }
    void wait_ready() {
        for (int i = 0; i < 1000 && g_card->status() & CARD_BUSY; ++i) {
            pf_sleep_ns(100000);
            g_card->poll();
        }
    }
    std::string dir, path;
};
