// The NAND keys of a bench file (read, refused with file, line and key), an unknown key
// refused like any other malformed line, and the NAND content every default drive has.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "simulator/bench/BenchFile.h"
#include "tests/simulator/DriveFixture.h"

namespace {

using sim::ParseBenchText;

// Position numbers in these tests are channel * 8 + chip enable, so 8 channels give positions 0 to
// 63: for example 1.0 is 8, 3.3 is 27 and 7.* is 56 to 63.
constexpr const char* kHead8 = "[d]\nFamily=QM4230\nBus=NVMe\nBlocks=2048\n";   // lines 1-4, 8 channels
// With only channels 0 and 1, any position naming channel 2 or higher is refused for this head.
constexpr const char* kHead2 = "[d]\nFamily=QM4450\nBus=SATA\nBlocks=2048\n";   // 2 channels

TEST(NandBenchKeys, AreReadWhateverTheirOrderInTheSection) {
    // Items on overlapping positions are applied in order and the later one wins: 2.7 replaces
    // what 2.* gave, and 7.7 replaces what 7.* gave.
    const std::string text = std::string(kHead8) +
                             "RdtStatus=0.0:-13:both, 0.1-2:assert:77, 7.*:error:0x0405, 7.7:never, 3.3:badheader, "
                             "4.0:0x12345678\n"
                             "BadBlocks=0-1.0.1:5:0, 3.3.0:1999:4:3\n"
                             "FlashId=01 02 03 04 05 06 07 08, 2.*:a1 a2 a3 a4 a5 a6 a7 a8, 2.7:0 0 0 0 0 0 0 1\n"
                             "NandPositions=0-3.*, 7.*\n"
                             "NandBlocks=2000\nNandLuns=2\nNandAbsentId=00\nEraseCount=65472\n";
    const sim::BenchParse p = ParseBenchText(text, L"nand.ini");
    ASSERT_FALSE(p.error) << plat::WideToNarrow(p.error->Text());
    const sim::NandSettings& n = p.drives.at(0).nand;
    EXPECT_EQ(n.luns, 2);
    EXPECT_EQ(n.blocks, 2000);
    ASSERT_TRUE(n.populated);
    // 0-3.* covers 4 channels of 8 chip enables, 32 positions, and 7.* adds 56 to 63, 40 in all;
    // 31 (3.7) and 63 (7.7) are set and 32 (4.0) is not.
    EXPECT_EQ(n.populated->count(), 40u);
    EXPECT_TRUE(n.populated->test(31));
    EXPECT_FALSE(n.populated->test(32));
    EXPECT_TRUE(n.populated->test(63));
    EXPECT_EQ(n.absentIdByte, 0x00);
    EXPECT_EQ(n.eraseCountBase, 65472);
    EXPECT_EQ(n.flashId, (sim::FlashIdBytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // 2.* fills positions 16 to 23, eight entries; the separate 2.7 item replaces entry 23 rather
    // than adding a ninth.
    EXPECT_EQ(n.flashIdAt.size(), 8u);
    EXPECT_EQ(n.flashIdAt.at(16)[0], 0xA1);
    EXPECT_EQ(n.flashIdAt.at(23), (sim::FlashIdBytes{0, 0, 0, 0, 0, 0, 0, 1})) << "the later item wins";

    // 0-1.0.1 expands to two entries, positions 0 and 8, both on LUN 1; the third entry's round
    // comes from its optional last field.
    ASSERT_EQ(n.badBlocks.size(), 3u);
    EXPECT_EQ(n.badBlocks[0].position, 0);
    EXPECT_EQ(n.badBlocks[0].lun, 1);
    EXPECT_EQ(n.badBlocks[1].position, 8);
    EXPECT_EQ((std::array<int, 5>{n.badBlocks[2].position, n.badBlocks[2].lun, n.badBlocks[2].block,
                                  n.badBlocks[2].reason, n.badBlocks[2].round}),
              (std::array<int, 5>{27, 0, 1999, 4, 3}));

    using Kind = sim::RdtPlan::Kind;
    // -13 is kept as its 32-bit two's complement, and "both" gives failedDrams 3.
    EXPECT_EQ(n.rdt.at(0).status, 0xFFFFFFF3u);
    EXPECT_EQ(n.rdt.at(0).failedDrams, 3);
    // Position 2 comes from the 1-2 range of the assert item, and 77 (0x4D) sits in the low half
    // of its status word.
    EXPECT_EQ(n.rdt.at(2).status, 0xAEAE004Du);
    EXPECT_EQ(n.rdt.at(56).kind, Kind::LlfError);
    EXPECT_EQ(n.rdt.at(56).error, 0x0405);
    // 7.7:never overrides the error kind that 7.* gave position 63; 27 is 3.3, and 32 is 4.0 even
    // though channel 4 holds no die.
    EXPECT_EQ(n.rdt.at(63).kind, Kind::NeverEnds);
    EXPECT_EQ(n.rdt.at(27).kind, Kind::BadHeader);
    EXPECT_EQ(n.rdt.at(32).status, 0x12345678u);
    // Positions 0, 1 to 2, 56 to 63, 27 and 32 give 1 + 2 + 8 + 1 + 1 = 13; the 7.7 item replaces
    // an entry and does not add one.
    EXPECT_EQ(n.rdt.size(), 13u);
}

TEST(NandBenchKeys, RefusedValuesNameTheLineTheKeyAndWhy) {
    struct Case {
        const char* head;
        const char* line;  // line 5
        // This is a fragment that the error text must contain, not the whole message.
        const char* says;
    } cases[] = {
        {kHead8, "NandLuns=0", "1 to 8"},
        {kHead8, "NandLuns=9", "1 to 8"},
        {kHead8, "NandBlocks=8193", "1 to 8192"},
        {kHead8, "NandPositions=8.0", "channel 0-7"},
        {kHead2, "NandPositions=2.0", "channel 0-1"},
        {kHead8, "NandPositions=0.8", "chip enable 0-7"},
        {kHead8, "NandPositions=0.3-1", "is no position"},
        {kHead8, "NandPositions=0.0,,1.1", "empty entry"},
        {kHead8, "NandPositions=0", "is no position"},
        {kHead8, "NandAbsentId=0f", "00 or ff"},
        {kHead8, "FlashId=01 02 03 04 05 06 07", "eight hexadecimal bytes"},
        {kHead8, "FlashId=01 02 03 04 05 06 07 08 09", "eight hexadecimal bytes"},
        {kHead8, "FlashId=01 02 03 04 05 06 07 1g0", "eight hexadecimal bytes"},
        {kHead8, "FlashId=9.0:01 02 03 04 05 06 07 08", "is no position"},
        {kHead2, "BadBlocks=0.0.0:2048:0", "below 1024"},  // 1024 blocks by default
        {kHead8, "BadBlocks=0.0:5:0", "is no die"},
        {kHead8, "BadBlocks=0.0.1:5:0", "LUN 0-0"},
        {kHead8, "BadBlocks=0.0.0:5:256", "reason and round 0-255"},
        {kHead8, "BadBlocks=0.0.0:5:1:2:3", "block:reason[:round]"},
        {kHead8, "BadBlocks=0.0.0:5:1, 0.0.0:5:4", "given twice"},
        {kHead8, "RdtStatus=0.0", "outcome"},
        {kHead8, "RdtStatus=0.0:pass", "outcome"},
        {kHead8, "RdtStatus=0.0:-14:1", "outcome"},
        {kHead8, "RdtStatus=0.0:-13:2", "outcome"},
        {kHead8, "RdtStatus=0.0:error", "outcome"},
        {kHead8, "RdtStatus=0.0:error:0", "outcome"},
        {kHead8, "RdtStatus=0.0:assert:0x10000", "outcome"},
        {kHead8, "RdtStatus=0.0:-2147483649", "outcome"},
        {kHead8, "RdtStatus=0.0:never:1", "outcome"},
        {kHead8, "EraseCount=65473", "0 to 65472"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const sim::BenchParse p = ParseBenchText(std::string(c.head) + c.line + "\n", L"nand.ini");
        ASSERT_TRUE(p.error);
        EXPECT_EQ(p.error->line, 5);
        // The key is the text up to the first '=': for "NandLuns=0" that is "NandLuns".
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find('='));
        EXPECT_EQ(p.error->key, key);
        const std::string text = plat::WideToNarrow(p.error->Text());
        EXPECT_NE(text.find("nand.ini\", line 5, key " + key + ": "), std::string::npos) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
}

TEST(NandBenchKeys, KeysOnPositionsWithoutADieAreRefusedWhereverTheyStand) {
    // The die check waits for NandPositions, even when it comes later in the section.
    struct Case {
        const char* keys;
        const char* key;
        int line;
    } cases[] = {
        {"FlashId=3.3:01 02 03 04 05 06 07 08\nNandPositions=0-2.*\n", "FlashId", 5},
        {"BadBlocks=3.*.0:1:0\nNandPositions=0-2.*\n", "BadBlocks", 5},
        {"NandPositions=0-2.*\nBadBlocks=0.0.0:1:0, 3.1.0:1:0\n", "BadBlocks", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const sim::BenchParse p = ParseBenchText(std::string(kHead8) + c.keys, L"nand.ini");
        ASSERT_TRUE(p.error);
        EXPECT_EQ(p.error->key, c.key);
        EXPECT_EQ(p.error->line, c.line);
        // The message names the empty position as "CH3 CE" followed by its chip enable.
        EXPECT_NE(plat::WideToNarrow(p.error->message).find("CH3 CE"), std::string::npos);
        EXPECT_NE(plat::WideToNarrow(p.error->message).find("holds no die"), std::string::npos);
    }
    // An RDT plan may name a position without a die: that is how its error is chosen.
    EXPECT_FALSE(ParseBenchText(std::string(kHead8) + "NandPositions=0.*\nRdtStatus=5.5:error:0x0401\n", L"n.ini").error);
}

TEST(NandBenchKeys, ABadBlockListHoldsAtMost512Entries) {
    // Builds n entries on position 1.1, LUN 0, each with its own block number 0 to n-1, so none is
    // refused as given twice.
    auto list = [](int n) {
        std::string keys = "BadBlocks=";
        for (int i = 0; i < n; ++i) keys += (i ? "," : "") + std::string("1.1.0:") + std::to_string(i) + ":0";
        return std::string(kHead8) + keys + "\n";
    };
    // 512 entries is exactly the limit and must still parse.
    EXPECT_FALSE(ParseBenchText(list(512), L"n.ini").error) << "a full list";
    const sim::BenchParse p = ParseBenchText(list(513), L"n.ini");
    ASSERT_TRUE(p.error);
    EXPECT_NE(plat::WideToNarrow(p.error->message).find("more than 512"), std::string::npos);
}

TEST(NandBenchKeys, AnUnknownKeyIsRefusedWithFileLineAndKey) {
    for (const char* key : {"FlashID2", "BadBlock", "Nand", "extra"}) {
        SCOPED_TRACE(key);
        const sim::BenchParse p = ParseBenchText(std::string(kHead8) + "Model=M\n" + key + "=1\n", L"typo.ini");
        ASSERT_TRUE(p.error);
        EXPECT_TRUE(p.drives.empty());
        EXPECT_EQ(p.error->line, 6);
        EXPECT_EQ(p.error->key, key);
        EXPECT_EQ(plat::WideToNarrow(p.error->Text()),
                  std::string("Bench file \"typo.ini\", line 6, key ") + key + ": is not a key of a drive section");
    }
    // Key names are not case-sensitive, the NAND ones no more than the others.
    EXPECT_FALSE(ParseBenchText(std::string(kHead8) + "nandblocks=16\nBADBLOCKS=0.0.0:1:0\n", L"case.ini").error);
}

// ---- the built-in bench ----

class DefaultBenchNand : public simtest::DriveTest {
protected:
    // Closes any drive already open, then binds the library to the key's node: the AHCI controller
    // node for a drive attached on an AHCI port, the disk node otherwise, with the bus taken from
    // the key's library.
    void OpenDefault(sim::DriveKey key) {
        if (ssd_) ssd_->DeviceClose();
        key_ = key;
        ssd_ = std::make_unique<VtxSSD>();
        const auto spec = sim::TheBench().Spec(key);
        const auto nodes = sim::TheBench().Nodes(key);
        ssd_->SetDevice(key.dev, spec->attach == sim::Attach::AHCI_PORT ? nodes->ahciController : nodes->device,
                        key.library == sim::Library::NVMe ? VtxSSD::kBusNvme : VtxSSD::kBusSata);
        ASSERT_EQ(ssd_->DeviceOpen(), 1);
        // family_ only supplies the mailbox address that is read back below: kFamilies[2]'s for
        // SATA drives, kFamilies[0]'s for the rest.
        family_ = spec->bus == sim::Bus::SATA ? simtest::kFamilies[2] : simtest::kFamilies[0];
    }
    // The built-in bench is held for the test's lifetime, and its result must be ok before any
    // drive is opened.
    sim::ScopedBench defaultBench_;
};

TEST_F(DefaultBenchNand, EveryDriveShowsFlashIdsAndOriginalAndRuntimeBadBlocks) {
    ASSERT_TRUE(defaultBench_.result().ok);
    for (sim::Library library : {sim::Library::NVMe, sim::Library::SATA})
        for (int dev = 0; dev < sim::TheBench().DriveCount(library); ++dev) {
            const auto spec = sim::TheBench().Spec({library, dev});
            SCOPED_TRACE(spec->section);
            OpenDefault({library, dev});
            // The state is cleared first so that the read-ID actually runs instead of answering
            // with a stale "done".
            ClearState();
            ASSERT_EQ(ssd_->DeviceLlfReadId(0xFF, 0xFF), 1) << "taken in the drive's own mode";
            ASSERT_EQ(simtest::Head(PollToEnd()), 0x00006400u);
            // One 512-byte block of the mailbox holds 64 positions of 8 ID bytes each, position k
            // starting at byte 8 * k.
            const auto table = Blocks(family_.words, 1);
            std::map<std::string, int> ids;
            int original = 0, runtime = 0, present = 0;
            const int channels = spec->family == sim::Family::QM4340 || spec->family == sim::Family::QM4450 ? 2 : 8;
            for (int k = 0; k < 64; ++k) {
                const std::string id(table.begin() + 8 * k, table.begin() + 8 * k + 8);
                // An ID of eight 0xFF bytes marks a position with no die, and its bad-block info
                // must then fail.
                if (id == std::string(8, '\xFF')) {
                    EXPECT_TRUE(ssd_->DeviceGetBsInfo(static_cast<std::uint8_t>(k / 8), k % 8, 0, 64,
                                                      std::vector<std::uint8_t>(32768).data()) == 0);
                    continue;
                }
                // k / 8 is the channel and k % 8 the chip enable passed to DeviceGetBsInfo; a
                // position with a die must lie on a channel the family has.
                ASSERT_LT(k / 8, channels);
                ++present;
                ++ids[id];
                std::vector<std::uint8_t> bs(32768);
                ASSERT_EQ(ssd_->DeviceGetBsInfo(static_cast<std::uint8_t>(k / 8), k % 8, 0, 64, bs.data()), 1);
                // The list at bytes 2048 to 4095 holds at most 512 entries of 4 bytes and ends at
                // the first entry whose bytes 2 and 3 read 0xFFFF; an entry whose first byte is 4
                // counts as runtime, any other as original.
                for (std::size_t at = 2048; at < 4096 && (bs[at + 2] | (bs[at + 3] << 8)) != 0xFFFF; at += 4)
                    ++(bs[at] == 4 ? runtime : original);
            }
            EXPECT_GT(original, 0);
            EXPECT_GT(runtime, 0);
            // Only the default QM4230 drive leaves positions empty and has one die answering a
            // different ID; every other default drive fills all 8 chip enables of each channel
            // with a single ID.
            if (spec->family == sim::Family::QM4230) {
                EXPECT_LT(present, 64) << "some positions hold no die";
                EXPECT_EQ(ids.size(), 2u) << "one die answers another ID";
            } else {
                EXPECT_EQ(present, channels * 8);
                EXPECT_EQ(ids.size(), 1u);
            }
        }
}

}  // namespace
