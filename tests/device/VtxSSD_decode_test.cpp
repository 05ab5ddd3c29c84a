// The drive object's pure parts: family decisions, identify strings, hex texts, the PCI
// Express capability walk and the test patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/VtxSSD.h"

namespace {

template <std::size_t N>
void Put(std::array<char, N>& field, const char* text) {
    field.fill(0);
    std::strncpy(field.data(), text, N - 1);
}

struct SataTypeCase {
    const char* model;
    const char* vendor;
    int type;
};

// The cases pin the rules: the model is searched before the vendor text, letters match in either
// case, and the vendor text is used only when the model holds no code. Within one text the codes
// are tried in a fixed order (QM4120, then QM4340, then QM4450), so "QM4450 QM4340" gives 2, not
// 3. No match, or the NVMe-only QM4230, gives 1.
TEST(VtxSSDDecode, SataDeviceTypeModelBeforeVendorTextDefaultOne) {
    const SataTypeCase cases[] = {
        {"DC QM4120 256G", "", 1},
        {"DC qm4340 512G", "", 2},
        {"DC QM4450 1T", "", 3},
        {"Plain SSD", "QM4120", 1},
        {"Plain SSD", "vtx QM4340 ", 2},
        {"Plain SSD", "qm4450", 3},
        {"Plain SSD", "", 1},
        {"Plain SSD", "QM4230", 1},           // not a SATA family
        {"DC QM4450", "QM4340", 3},           // the model decides
        {"QM4340 / QM4120", "", 1},           // the first code in the order wins
        {"QM4450 QM4340", "", 2},
        {"", "QM4450 QM4120", 1},
    };
    for (const auto& c : cases) {
        VtxSSD ssd;
        Put(ssd.m_szModel, c.model);
        Put(ssd.m_szVendorText, c.vendor);
        // Starting from -1 proves the call writes a type in every case, the default 1 included.
        ssd.m_nIcVersion = -1;
        ssd.SetIcVersionForSata();
        EXPECT_EQ(ssd.m_nIcVersion, c.type) << c.model << " / " << c.vendor;
    }
}

// Only the IDs 2212 and 2213 give type 4; every other ID, the empty one included, gives 0. "x2212"
// also gives 4, so the ID need not start the text.
TEST(VtxSSDDecode, NvmeDeviceTypeFromDeviceId) {
    const std::pair<const wchar_t*, int> cases[] = {
        {L"2210", 0}, {L"2211", 0}, {L"2212", 4}, {L"2213", 4}, {L"2214", 0},
        {L"", 0},     {L"22A0", 0}, {L"x2212", 4},
    };
    for (const auto& [id, type] : cases) {
        VtxSSD ssd;
        ssd.m_nIcVersion = -1;
        ssd.m_strDeviceId = id;
        ssd.SetIcVersionForNvme();
        EXPECT_EQ(ssd.m_nIcVersion, type) << std::wstring(id).size();
    }
}

TEST(VtxSSDDecode, IdentifyStringsHighByteFirstAndBounded) {
    // Two characters per word, high byte first, as the expected text shows.
    const std::uint16_t words[] = {0x5153, 0x3433, 0x3430, 0x2020};  // "QS43 40  " swapped
    char out[10];
    std::memset(out, 'x', sizeof out);
    // A count of 4 words writes exactly 8 bytes and no terminator, so a caller must bound or
    // terminate the result itself.
    VtxSSD::ConvertIdentifyString(words, 4, out);
    EXPECT_EQ(std::string(out, 8), "QS4340  ");
    EXPECT_EQ(out[8], 'x');  // nothing written past count * 2 bytes
    // Null input or null output writes nothing; out[0] still holding 'Q' afterwards proves the
    // null-input call left the buffer alone.
    VtxSSD::ConvertIdentifyString(nullptr, 4, out);
    VtxSSD::ConvertIdentifyString(words, 4, nullptr);
    EXPECT_EQ(out[0], 'Q');
}

// Byte pairs separated by spaces are joined high byte first: "00 00 02 00" reads as 0x00000200.
// Digits match in either case, a leading 0x is allowed, and 16 digits fill all 64 bits.
TEST(VtxSSDDecode, HexTextsAsTheCapacityTextCarriesThem) {
    const std::pair<const wchar_t*, std::uint64_t> cases[] = {
        {L"00 00 02 00", 0x200},
        {L"00 00 10 00", 0x1000},
        {L"0A", 0x0A},
        {L"ff FF", 0xFFFF},
        {L"0x1f", 0x1F},
        {L"12 34 56 78 9a bc de f0", 0x123456789ABCDEF0ull},
        {L"00 00 02 00 zz", 0x200},  // digits stop at the first non-hex character
    };
    for (const auto& [text, value] : cases) {
        // The 7 shows whether the parse wrote a value.
        std::uint64_t v = 7;
        VtxSSD::ConvertHexStrToUint64(text, v);
        EXPECT_EQ(v, value) << std::wstring(text).size();
    }
    // A text with no hex digit leaves the output untouched, so a caller must preset its own
    // default.
    for (const wchar_t* none : {L"", L"   ", L"zz", L"-"}) {
        std::uint64_t v = 7;
        VtxSSD::ConvertHexStrToUint64(none, v);
        EXPECT_EQ(v, 7u);
    }
}

// Reset zeroes the number, type, identity strings and identify words, but sets the edition to 2. A
// drive built with an address starts at the same edition 2.
TEST(VtxSSDDecode, ResetGivesEditionTwoAndEmptyIdentity) {
    VtxSSD ssd;
    ssd.m_nDevNum = 3;
    ssd.m_nIcEdition = 7;
    ssd.m_nIcVersion = 4;
    Put(ssd.m_szModel, "model");
    ssd.m_strDriverName = L"stornvme";
    ssd.m_identify[5] = 1;
    ssd.Reset();
    EXPECT_EQ(ssd.m_nDevNum, 0);
    EXPECT_EQ(ssd.m_nIcEdition, 2);
    EXPECT_EQ(ssd.m_nIcVersion, 0);
    EXPECT_EQ(ssd.m_szModel[0], 0);
    EXPECT_TRUE(ssd.m_strDriverName.empty());
    EXPECT_EQ(ssd.m_identify[5], 0);

    VtxSSD addressed(2, 77, 1);
    EXPECT_EQ(addressed.m_nDevNum, 2);
    EXPECT_EQ(addressed.m_devInst, 77u);
    EXPECT_EQ(addressed.m_nBusType, 1);
    EXPECT_EQ(addressed.m_nIcEdition, 2);
}

// Byte 0x34 holds the offset of the first capability. Each capability has its ID at its offset and
// its next pointer one byte later. Here ID 0x01 at 0x40 is passed by its pointer to 0x70, where ID
// 0x10 is found. The link status word lies 18 bytes into it: bits 0-3 give the speed generation
// and bits 4-9 give the width, so 0x0043 yields gen 3, x4.
TEST(VtxSSDDecode, PcieCapabilityWalk) {
    VtxSSD ssd;
    ssd.m_pciConfig[0x34] = 0x40;
    ssd.m_pciConfig[0x40] = 0x01;  // power management
    ssd.m_pciConfig[0x41] = 0x70;
    ssd.m_pciConfig[0x70] = 0x10;  // PCI Express
    ssd.m_pciConfig[0x70 + 18] = 0x43;  // gen 3, x4
    ssd.m_pciConfig[0x70 + 19] = 0x00;
    ssd.GetPcieSpeed();
    EXPECT_EQ(ssd.m_nPcieGen, 3);
    EXPECT_EQ(ssd.m_nPcieLanes, 4);
    // Two spaces separate the generation from the width in the link text.
    EXPECT_EQ(ssd.m_strLinkSpeed, L"NVMe Gen3  X4");
}

// 0x40 points to 0x50 and 0x50 points back to 0x40, with no PCI Express ID on the way, so the walk
// must stop on a revisit rather than spin.
TEST(VtxSSDDecode, PcieWalkEndsOnLoopsAndAtTheEndOfTheSpace) {
    VtxSSD loop;
    loop.m_pciConfig[0x34] = 0x40;
    loop.m_pciConfig[0x40] = 0x05;
    loop.m_pciConfig[0x41] = 0x50;
    loop.m_pciConfig[0x50] = 0x05;
    loop.m_pciConfig[0x51] = 0x40;  // back to the first
    loop.GetPcieSpeed();
    EXPECT_TRUE(loop.m_strLinkSpeed.empty());

    VtxSSD edge;
    // 0xF8 + 18 = 0x10A, beyond the 256-byte space, so the capability is found but its link status
    // is not read and the generation stays 0.
    edge.m_pciConfig[0x34] = 0xF8;  // link status would lie past byte 255
    edge.m_pciConfig[0xF8] = 0x10;
    edge.GetPcieSpeed();
    EXPECT_EQ(edge.m_nPcieGen, 0);
    EXPECT_TRUE(edge.m_strLinkSpeed.empty());

    // Another capability near the end is only passed by: its next pointer still counts.
    VtxSSD late;
    late.m_pciConfig[0x34] = 0xF8;
    late.m_pciConfig[0xF8] = 0x11;  // MSI-X
    late.m_pciConfig[0xF9] = 0x70;
    late.m_pciConfig[0x70] = 0x10;
    // 0x24: speed 4 in the low nibble, width 2 in bits 4-9.
    late.m_pciConfig[0x70 + 18] = 0x24;  // gen 4, x2
    late.GetPcieSpeed();
    EXPECT_EQ(late.m_nPcieGen, 4);
    EXPECT_EQ(late.m_nPcieLanes, 2);
    EXPECT_EQ(late.m_strLinkSpeed, L"NVMe Gen4  X2");
}

// -6 repeats 0x55,0x55,0xAA,0xAA. -5 and -3 fall by one from 0x80 and 0x00. -4 and -2 rise by one
// from the same starts. 0 to 255 fill with that byte. A success returns 1.
TEST(VtxSSDDecode, TestPatterns) {
    struct Case {
        int pattern;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {-6, {0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55}},
        {-5, {0x80, 0x7F, 0x7E, 0x7D, 0x7C, 0x7B}},
        {-4, {0x80, 0x81, 0x82, 0x83, 0x84, 0x85}},
        {-3, {0x00, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB}},
        {-2, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05}},
        {0, {0, 0, 0, 0, 0, 0}},
        {0xA5, {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}},
        {255, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        // Two extra 0xEE bytes catch any write past the 6 requested.
        std::vector<std::uint8_t> buf(8, 0xEE);
        EXPECT_EQ(VtxSSD::FillTestPattern(c.pattern, buf.data(), 6), 1) << c.pattern;
        EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 6), c.bytes) << c.pattern;
        EXPECT_EQ(buf[6], 0xEE) << c.pattern;  // nothing beyond the length
    }
    // -7 and 256 lie just outside the accepted range: the call returns 0 and writes nothing.
    for (int bad : {-7, 256}) {
        std::vector<std::uint8_t> buf(4, 0xEE);
        EXPECT_EQ(VtxSSD::FillTestPattern(bad, buf.data(), 4), 0);
        EXPECT_EQ(buf, std::vector<std::uint8_t>(4, 0xEE));
    }
}

// Bytes wrap modulo 256. Falling from 0x80, index 0x80 gives 0x80-0x80 = 0x00 and index 0x81 gives
// 0xFF. Rising from 0x80, index 0x7F gives 0xFF and index 0x80 gives 0x100, which wraps to 0x00.
TEST(VtxSSDDecode, FallingAndRisingPatternsWrap) {
    std::vector<std::uint8_t> buf(0x82);
    ASSERT_EQ(VtxSSD::FillTestPattern(-5, buf.data(), 0x82), 1);
    EXPECT_EQ(buf[0x80], 0x00);
    EXPECT_EQ(buf[0x81], 0xFF);
    ASSERT_EQ(VtxSSD::FillTestPattern(-4, buf.data(), 0x82), 1);
    EXPECT_EQ(buf[0x7F], 0xFF);
    EXPECT_EQ(buf[0x80], 0x00);
}

}  // namespace
