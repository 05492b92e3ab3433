// symbols.tsv, address names, guest backtraces and the fatal report.
#include <gtest/gtest.h>

#include "runtime/core.h"
#include "runtime/mem.h"
#include "tests/test_support.h"

namespace {

// Checks the path from a symbols table to a fatal message: rows become entries in g_names, rt_name
// looks addresses up there, and rt_backtrace prints a named line per return address. The table is
// global, so each test clears it first. The Symbols fixture fills it by loading a file; Backtrace
// puts in one entry by hand and builds a stack in guest memory, so its tests do not depend on the
// loader. The fatal-error tests then expect the process to exit with code 1 and the same trace on
// stderr.
const std::string kLongName(100, 'n');

// Fields: address, size, (unread), type, (unread), name, demangled name.
std::string symbols_file() {
    // Sizes are decimal and addresses hex: foo's 256 bytes end at 0x800040FF, right before bar.
    // The seventh field wins when filled, so bar_mangled loads as bar(int). The crlf row's seventh
    // field holds only a carriage return, which must count as empty, or it would replace the name.
    return "address\tsize\tsection\ttype\tbind\tname\tdemangled\n"
           "80004000\t256\t.text\t2\tg\tfoo\t\n"
           "80004100\t16\t.text\t2\tg\tbar_mangled\tbar(int)\n"
           "80005000\t8\t.text\t1\tg\tnot_code\t\n"               // type other than 2
           "80006000\t8\t.text\t2\tg\n"                           // fewer than 7 fields
           "00000000\t8\t.text\t2\tg\tzero_address\t\n"
           "80007000\t0\t.text\t2\tg\tzero_size\t\n"
           "8000G000\t8\t.text\t2\tg\tbad_hex\t\n"
           "80008000\t1x\t.text\t2\tg\tbad_size\t\n"
           "80009000\t16\t.text\t2\tg\tfirst\t\n"
           "80009000\t32\t.text\t2\tg\tsecond\t\n"                // same address: the later line wins
           "8000A000\t64\t.text\t2\tg\t" + kLongName + "\t\n"
           "8000B000\t4\t.text\t2\tg\tcrlf\t\r\n"
           "8000C000\t4\t.text\t2\tg\tno_newline\t";
}

class Symbols : public testing::Test {
protected:
    void SetUp() override {
        g_names.clear();
        std::string path = test_dir("symbols") + "/symbols.tsv";
        write_file(path, symbols_file());
        rt_load_symbols(path.c_str());
    }
    void TearDown() override { g_names.clear(); }
};

TEST_F(Symbols, FileLinesFollowTheFormatRules) {
    // Comparing whole maps also catches a row that should have been rejected, which looking up the
    // expected addresses one by one would miss.
    std::map<uint32_t, std::pair<uint32_t, std::string>> got;
    for (auto& [a, s] : g_names) got[a] = {s.size, s.name};
    std::map<uint32_t, std::pair<uint32_t, std::string>> want = {
        {0x80004000, {256, "foo"}},     {0x80004100, {16, "bar(int)"}},
        {0x80009000, {32, "second"}},   {0x8000A000, {64, kLongName}},
        {0x8000B000, {4, "crlf"}},      {0x8000C000, {4, "no_newline"}},
    };
    EXPECT_EQ(got, want);
}

TEST_F(Symbols, NamesFollowTheirRules) {
    // A long name is cut to 87 characters plus three dots, 90 in all, and the offset is added
    // after the cut so it stays readable. 0x8000901F lies inside only the later row's 32 bytes;
    // the earlier row's 16 would end at 0x8000900F.
    struct Case {
        uint32_t address;
        std::string name;
    } cases[] = {
        {0x80004000, "foo"},
        {0x800040FF, "foo+0xFF"},
        {0x80004100, "bar(int)"},             // the next symbol starts here
        {0x80004110, "80004110"},             // past bar's end: no symbol
        {0x80003FFF, "80003FFF"},             // below every symbol
        {0x8000901F, "second+0x1F"},
        {0x8000A000, std::string(87, 'n') + "..."},
        {0x8000A00C, std::string(87, 'n') + "...+0xC"},
        {0x00000000, "00000000"},
        {0xFFFFFFFF, "FFFFFFFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(rt_name(c.address), c.name) << std::hex << c.address;
}

TEST(SymbolsMissing, AMissingFileAddsNothing) {
    g_names.clear();
    rt_load_symbols((test_dir("symbols_missing") + "/none.tsv").c_str());
    EXPECT_TRUE(g_names.empty());
}

class Backtrace : public testing::Test {
protected:
    void SetUp() override {
        test_guest_memory();
        g_names.clear();
        // Covers 0x80004000 to 0x800040FF, so each return address used below resolves to caller
        // plus an offset.
        g_names[0x80004000] = {0x100, "caller"};
    }
    // Written to a file and read back: exactly the bytes the trace wrote.
    std::string trace(const PPCContext& ctx, int limit) {
        const std::string path = test_dir("trace") + "/trace.txt";
        FILE* f = fopen(path.c_str(), "wb");
        // The returned text matches no expected trace, so the comparison fails and shows the path.
        if (!f) return "cannot open " + path;
        rt_backtrace(ctx, f, limit);
        // Closing flushes the buffered output; reading before this could miss lines.
        fclose(f);
        return read_file(path);
    }
    // Three frames: sp -> 0x80100100 -> 0x80100200 -> 0x80100300 -> 0 (end).
    PPCContext chain() {
        // Word 0 of a frame points to the next frame up, and the return address sits 4 bytes into
        // that next frame: from 0x80100000 the walk reaches 0x80100100 and reads 0x80004020 at
        // 0x80100104. The innermost return address comes from lr instead.
        PPCContext ctx{};
        ctx.lr = 0x80004010;
        ctx.gpr[1] = 0x80100000;
        mem_w32(0x80100000, 0x80100100);
        mem_w32(0x80100104, 0x80004020);
        mem_w32(0x80100100, 0x80100200);
        mem_w32(0x80100204, 0x80004030);
        mem_w32(0x80100200, 0x80100300);
        mem_w32(0x80100304, 0x80004040);
        mem_w32(0x80100300, 0);
        return ctx;
    }
};

TEST_F(Backtrace, WalksTheBackChainUpToTheLimit) {
    PPCContext ctx = chain();
    EXPECT_EQ(trace(ctx, 24),
              "  lr  80004010  caller+0x10\n"
              "  80004020  caller+0x20\n"
              "  80004030  caller+0x30\n"
              "  80004040  caller+0x40\n");
    // The limit counts frames after the lr line, so 2 gives three lines and 0 still prints lr.
    EXPECT_EQ(trace(ctx, 2),
              "  lr  80004010  caller+0x10\n"
              "  80004020  caller+0x20\n"
              "  80004030  caller+0x30\n");
    EXPECT_EQ(trace(ctx, 0), "  lr  80004010  caller+0x10\n");
}

TEST_F(Backtrace, StopsAtBadStackPointersAndChains) {
    PPCContext ctx = chain();
    ctx.gpr[1] = 0;  // not a stack
    EXPECT_EQ(trace(ctx, 24), "  lr  80004010  caller+0x10\n");

    // Rebuilding rewrites every link, because guest memory keeps the word the previous case
    // changed.
    ctx = chain();
    // The frame points to itself; without a check that links rise, the walk would repeat it until
    // the limit.
    mem_w32(0x80100100, 0x80100100);  // a chain that does not climb
    EXPECT_EQ(trace(ctx, 24), "  lr  80004010  caller+0x10\n  80004020  caller+0x20\n");

    ctx = chain();
    mem_w32(0x80100100, 0x94000000);  // above guest memory
    EXPECT_EQ(trace(ctx, 24), "  lr  80004010  caller+0x10\n  80004020  caller+0x20\n");

    ctx = chain();
    mem_w32(0x80100100, 0x8F000000);  // between the two memories: not mapped, must not fault
    EXPECT_EQ(trace(ctx, 24), "  lr  80004010  caller+0x10\n  80004020  caller+0x20\n");

    ctx = chain();
    // Four bytes from here end at 0x81800002, two past the end, so checking just the first byte
    // would not be enough.
    ctx.gpr[1] = 0x817FFFFE;  // the back chain word would straddle the end of main memory
    EXPECT_EQ(trace(ctx, 24), "  lr  80004010  caller+0x10\n");
}

TEST_F(Backtrace, FatalErrorReportsTheCurrentGuestContext) {
    // The statement runs in a child process, so t_ppc set there does not reach the parent, and the
    // second check below expects no trace. The closing $ rules out further output.
    EXPECT_EXIT(
        {
            static PPCContext ctx = chain();
            t_ppc = &ctx;
            rt_die("stopped %d", 42);
        },
        testing::ExitedWithCode(1),
        "^tovrik: stopped 42\n  lr  80004010  caller\\+0x10\n  80004020  caller\\+0x20\n"
        "  80004030  caller\\+0x30\n  80004040  caller\\+0x40\n$");
    EXPECT_EXIT(rt_die("no guest here"), testing::ExitedWithCode(1), "^tovrik: no guest here\n$");
}

TEST_F(Backtrace, TrapAndUntranslatedInstructionsAreFatal) {
    PPCContext ctx = chain();
    // This test leaves t_ppc alone and passes ctx directly, yet the lr line must appear. With no
    // closing $, the pattern leaves the rest of the trace open.
    EXPECT_EXIT(ppc_trap(ctx, 0x80004008), testing::ExitedWithCode(1),
                "^tovrik: trap at caller\\+0x8\n  lr  80004010");
    EXPECT_EXIT(ppc_unimplemented(ctx, 0x80004004, "dcbz_l"), testing::ExitedWithCode(1),
                "^tovrik: dcbz_l at caller\\+0x4\n  lr  80004010");
}

}  // namespace
