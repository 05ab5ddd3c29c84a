// Controller-register sequences (eFuse, MDIO, temperature), the block loops and the test
// patterns.  Every register access is one 4-byte DeviceReadReg / DeviceWriteReg, so the
// sequences follow the drive's bus; every wait goes through plat::Sleep.
#include <cstdlib>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "platform/clock.h"

namespace {

// The eFuse macro needs this long to latch a command.
constexpr std::uint32_t kEfuseStepMs = 5;
constexpr std::uint32_t kMdioPollMs = 100;
constexpr int kMdioPolls = 100;
constexpr std::uint32_t kMdioBusy = 0x80000000u;
// The sensor needs a second after it is configured before its word is valid.
constexpr std::uint32_t kTemperatureSettleMs = 1000;

// Only bits 2-6 carry the index (shift by 2, mask 0x7C), so indexes wrap every 32: index 5 gives
// 0x14, and with op 0x3E01 the word 0x3E15; index 33 gives 0x04, the same as index 1.
std::uint32_t EfuseCommand(int index, std::uint32_t op) {
    return ((static_cast<std::uint32_t>(index) << 2) & 0x7C) | op;
}

}  // namespace

// On failure `value` keeps whatever it held; a nonzero result from DeviceReadReg counts as
// success, and the four bytes are taken least significant first.
int VtxSSD::ReadReg32(std::uint32_t address, std::uint32_t& value) {
    std::array<std::uint8_t, 4> data{};
    const int r = DeviceReadReg(address, 4, data.data());
    if (r) value = LoadLe32(data);
    return r;
}

// The word goes out least significant byte first, matching ReadReg32.
int VtxSSD::WriteReg32(std::uint32_t address, std::uint32_t value) {
    std::array<std::uint8_t, 4> data{};
    StoreLe32(data, 0, value);
    return DeviceWriteReg(address, 4, data.data());
}

// Picks the sequence by chip type; an unknown m_nIcVersion returns 0 without touching `value`.
int VtxSSD::DeviceReadEfuse(int index, std::uint32_t& value) {
    switch (m_nIcVersion) {
        case kTypeQM4120Nvme:
        case kTypeQM4120Sata: return DeviceReadEfuseType1(index, value);
        case kTypeQM4340:
        case kTypeQM4450: return DeviceReadEfuseType2(index, value);
        default: return 0;
    }
}

int VtxSSD::DeviceWriteEfuse(int index, std::uint32_t value) {
    switch (m_nIcVersion) {
        case kTypeQM4120Nvme:
        case kTypeQM4120Sata: return DeviceWriteEfuseType1(index, value);
        case kTypeQM4340:
        case kTypeQM4450: return DeviceWriteEfuseType2(index, value);
        default: return 0;
    }
}

// Reads fuse bytes `index` to `index`+3 and places byte i at bits 8i: bytes 0x11, 0x22, 0x33, 0x44
// give 0x44332211. `value` is assigned only after all four steps succeed, so a failed step leaves
// it unchanged.
int VtxSSD::DeviceReadEfuseType1(int index, std::uint32_t& value) {
    // One byte per command, returned in bits 16-23 of the command register itself.
    std::uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
        if (!WriteReg32(kRegEfuseCmd, EfuseCommand(index + i, 0x3E01))) {
            ReportDebugMsg(L"Write Register: 0x%08x fail", kRegEfuseCmd);
            return 0;
        }
        plat::Sleep(kEfuseStepMs);
        std::uint32_t word = 0;
        if (!ReadReg32(kRegEfuseCmd, word)) {
            ReportDebugMsg(L"Read Register: 0x%08x fail", kRegEfuseCmd);
            return 0;
        }
        result |= ((word >> 16) & 0xFF) << (8 * i);
    }
    value = result;
    return 1;
}

// Reads fuse halves `index` and `index`+1, the first into the low 16 bits: halves 0xBEEF then
// 0xDEAD give 0xDEADBEEF. `value` is set only when both steps succeed.
int VtxSSD::DeviceReadEfuseType2(int index, std::uint32_t& value) {
    // Two 16-bit halves through the read-data register.
    std::uint32_t result = 0;
    for (int i = 0; i < 2; ++i) {
        if (!WriteReg32(kRegEfuseCmd, EfuseCommand(index + i, 0x1E01))) {
            ReportDebugMsg(L"Write Register: 0x%08x fail", kRegEfuseCmd);
            return 0;
        }
        plat::Sleep(kEfuseStepMs);
        std::uint32_t word = 0;
        if (!ReadReg32(kRegEfuseReadData, word)) {
            ReportDebugMsg(L"Read Register: 0x%08x fail", kRegEfuseReadData);
            return 0;
        }
        result |= (word & 0xFFFF) << (16 * i);
    }
    value = result;
    ReportDebugMsg(L"Read efuse succeed");
    return 1;
}

// The data register is loaded before the command word is written, and a failure on the data write
// stops before any command is issued.
int VtxSSD::DeviceWriteEfuseType1(int index, std::uint32_t value) {
    if (!WriteReg32(kRegEfuseWriteData, value)) {
        ReportDebugMsg(L"Write Register: 0x%08x fail", kRegEfuseWriteData);
        return 0;
    }
    if (!WriteReg32(kRegEfuseCmd, EfuseCommand(index, 0x3E03))) {
        ReportDebugMsg(L"Write Register: 0x%08x fail", kRegEfuseCmd);
        return 0;
    }
    return 1;
}

// Same two-step order as DeviceWriteEfuseType1, with the same command op, and it also logs
// success.
int VtxSSD::DeviceWriteEfuseType2(int index, std::uint32_t value) {
    if (!WriteReg32(kRegEfuseWriteData, value)) {
        ReportDebugMsg(L"Write Register: 0x%08x fail", kRegEfuseWriteData);
        return 0;
    }
    if (!WriteReg32(kRegEfuseCmd, EfuseCommand(index, 0x3E03))) {
        ReportDebugMsg(L"Write Register: 0x%08x fail", kRegEfuseCmd);
        return 0;
    }
    ReportDebugMsg(L"Write efuse succeed");
    return 1;
}

// Packs reg from bit 16 and value in the low bits, ORed with 0xCC000000: reg 0x3B3 and value 0x37
// give 0xCFB30037. Unlike the read, it does not poll for completion.
int VtxSSD::DeviceWriteMdio(int reg, int value) {
    const std::uint32_t word =
        (static_cast<std::uint32_t>(reg) << 16) | 0xCC000000u | static_cast<std::uint32_t>(value);
    const int r = WriteReg32(kRegMdio, word);
    ReportDebugMsg(L"dataTmp: %x\n", word);
    return r;
}

// Writes the register number with the busy bit set, then polls; `value` is set only when a poll
// sees the bit clear, and a failed poll read or a timeout returns 0.
int VtxSSD::DeviceReadMdio(int reg, int& value) {
    if (!WriteReg32(kRegMdio, (static_cast<std::uint32_t>(reg) << 16) | kMdioBusy)) return 0;
    // The PHY clears the busy bit when the read data is in the low half; give it 10 s.
    for (int i = 0; i < kMdioPolls; ++i) {
        plat::Sleep(kMdioPollMs);
        std::uint32_t word = 0;
        if (!ReadReg32(kRegMdio, word)) return 0;
        if (!(word & kMdioBusy)) {
            value = static_cast<int>(word & 0xFFFF);
            return 1;
        }
    }
    return 0;
}

// The four MDIO writes go out in table order and the first failure stops the sequence. The raw
// register word is returned without conversion.
int VtxSSD::DeviceReadTemperature(std::uint32_t& value) {
    struct Step {
        int reg, value;
        const wchar_t* failure;
    };
    static constexpr Step kSetup[] = {
        {0x3B3, 0x37, L"Write mido 0x3b3 fail\n"},
        {0x3B2, 0x7800, L"Write mido 0x3b2 fail\n"},
        {0x3BA, 0x205, L"Write mido 0x3ba fail\n"},
        {0x3B7, 0x43, L"Write mido 0x3b7 fail\n"},
    };
    for (const Step& s : kSetup) {
        if (!DeviceWriteMdio(s.reg, s.value)) {
            ReportDebugMsg(s.failure);
            return 0;
        }
    }
    plat::Sleep(kTemperatureSettleMs);
    std::uint32_t word = 0;
    const int r = ReadReg32(kRegTemperature, word);
    ReportDebugMsg(L"tempData: %x\n", word);
    if (!r) {
        ReportDebugMsg(L"Read register: 0x%08x fail\n", kRegTemperature);
        return 0;
    }
    value = word;
    ReportDebugMsg(L"Get temperature succeed\n");
    return 1;
}

// Block i is read from `address` + i * 0x200 into `buffer` + i * 512, so `buffer` must hold count
// * 512 bytes. A count of 0 or less returns 1 without reading, and the first failure stops the
// loop with the earlier blocks already in `buffer`.
int VtxSSD::DeviceReadMultiBlock(int address, int count, std::uint8_t* buffer) {
    auto addr = static_cast<std::uint32_t>(address);
    for (int i = 0; i < count; ++i, addr += 0x200) {
        ReportDebugMsg(L"%s -> Read blk: 0x%08x\n", L"VtxSSD::DeviceReadMultiBlock", addr);
        if (!DeviceReadBlk(addr, 1, 512, buffer + static_cast<std::size_t>(i) * 512)) {
            ReportDebugMsg(L"%s -> Read blk: 0x%08x fail\n", L"VtxSSD::DeviceReadMultiBlock", addr);
            return 0;
        }
    }
    return 1;
}

// Mirrors DeviceReadMultiBlock: the first failed block stops the loop, and the blocks before it
// have already been written.
int VtxSSD::DeviceWriteMultiBlock(int address, int count, const std::uint8_t* buffer) {
    auto addr = static_cast<std::uint32_t>(address);
    for (int i = 0; i < count; ++i, addr += 0x200) {
        ReportDebugMsg(L"%s -> Write blk: 0x%08x\n", L"VtxSSD::DeviceWriteMultiBlock", addr);
        if (!DeviceWriteBlk(addr, 1, 512, buffer + static_cast<std::size_t>(i) * 512)) {
            ReportDebugMsg(L"%s -> Write blk: 0x%08x fail\n", L"VtxSSD::DeviceWriteMultiBlock", addr);
            return 0;
        }
    }
    return 1;
}

// Patterns: -6 repeats 55 55 AA AA; -5 counts down from 0x80 and -4 up from it; -3 gives 00 FF FE
// ...; -2 gives 00 01 02 ...; -1 gives random bytes; 0 to 255 fills with that byte. A null buffer
// with length 0 returns 1.
int VtxSSD::FillTestPattern(int pattern, std::uint8_t* buffer, unsigned length) {
    // The generator is reseeded from the tick count on every call, including calls that are then
    // rejected.
    std::srand(plat::GetTickCount());
    if (pattern < -6 || pattern > 255) return 0;
    if (!buffer && length) return 0;
    static constexpr std::uint8_t kGroup[4] = {0x55, 0x55, 0xAA, 0xAA};
    for (unsigned i = 0; i < length; ++i) {
        std::uint8_t b = 0;
        switch (pattern) {
            case -6: b = kGroup[i % 4]; break;
            // Wraps modulo 256: at i = 0x81, 0x80 - 0x81 becomes 0xFF.
            case -5: b = static_cast<std::uint8_t>(0x80u - i); break;
            case -4: b = static_cast<std::uint8_t>(0x80u + i); break;
            case -3: b = static_cast<std::uint8_t>(0u - i); break;
            case -2: b = static_cast<std::uint8_t>(i); break;
            case -1: b = static_cast<std::uint8_t>(std::rand() & 0xFF); break;
            default: b = static_cast<std::uint8_t>(pattern); break;
        }
        buffer[i] = b;
    }
    return 1;
}
