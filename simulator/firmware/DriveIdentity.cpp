// The identity data a simulated drive reports: ATA IDENTIFY DEVICE, NVMe Identify
// Controller and Namespace, READ CAPACITY (10), its names and the LLF SSD information.
#include <algorithm>
#include <optional>

#include "foundation/ByteOrder.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "simulator/windows/DeviceNodes.h"
#include "simulator/firmware/SimDrive.h"

namespace sim {
namespace {

constexpr std::uint16_t kPciVendor = 0x1D9F;

// An ATA string: two characters a word, the first in the high byte, blank-padded.
void PutAtaString(std::span<std::uint8_t> data, std::size_t firstWord, std::size_t words,
                  const std::string& text) {
    for (std::size_t i = 0; i < words * 2; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        const std::size_t byte = (firstWord * 2) + (i ^ 1);  // high byte first
        data[byte] = static_cast<std::uint8_t>(c);
    }
}

// An NVMe string: bytes in order, blank-padded.
void PutNvmeString(std::span<std::uint8_t> data, std::size_t offset, std::size_t size, const std::string& text) {
    for (std::size_t i = 0; i < size; ++i) data[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

void PutWord(std::span<std::uint8_t> data, std::size_t word, std::uint16_t value) {
    StoreLe16(data, word * 2, value);
}

}  // namespace

std::array<std::uint8_t, SimDrive::kBlock> SimDrive::AtaIdentify() const {
    std::array<std::uint8_t, kBlock> id{};
    const std::uint64_t lbas = spec_.blocks;
    PutWord(id, 0, 0x0040);  // fixed device
    PutWord(id, 1, 16383);
    PutWord(id, 3, 16);
    PutWord(id, 6, 63);
    PutAtaString(id, 10, 10, Serial());
    PutAtaString(id, 23, 4, Firmware());
    PutAtaString(id, 27, 20, Model());
    PutWord(id, 47, 0x8010);
    PutWord(id, 49, 0x0300);  // LBA and DMA
    PutWord(id, 53, 0x0007);
    const auto lba28 = static_cast<std::uint32_t>(std::min<std::uint64_t>(lbas, 0x0FFFFFFF));
    PutWord(id, 60, static_cast<std::uint16_t>(lba28));
    PutWord(id, 61, static_cast<std::uint16_t>(lba28 >> 16));
    PutWord(id, 76, 0x000E);  // SATA Gen1, Gen2 and Gen3
    PutWord(id, 77, 3u << 1);  // current speed: Gen3
    PutWord(id, 80, 0x07F0);
    PutWord(id, 83, 0x7400);  // 48-bit addressing
    PutWord(id, 86, 0x3400);
    for (std::size_t w = 0; w < 4; ++w) PutWord(id, 100 + w, static_cast<std::uint16_t>(lbas >> (16 * w)));
    PutWord(id, 106, 0x4000);  // 512-byte logical sectors
    PutAtaString(id, 129, 7, spec_.vendorText);
    PutWord(id, 217, 0x0001);  // not rotating
    // Integrity word: signature A5h and a checksum that makes all 512 bytes sum to 0.
    id[510] = 0xA5;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + id[i]);
    id[511] = static_cast<std::uint8_t>(0x100 - sum);
    return id;
}

std::array<std::uint8_t, SimDrive::kNvmeDataSize> SimDrive::NvmeIdentifyController() const {
    std::array<std::uint8_t, kNvmeDataSize> id{};
    StoreLe16(id, 0, kPciVendor);  // VID
    StoreLe16(id, 2, kPciVendor);  // SSVID
    PutNvmeString(id, 4, 20, Serial());
    PutNvmeString(id, 24, 40, Model());
    PutNvmeString(id, 64, 8, Firmware());
    id[77] = 5;  // MDTS: 128 KiB in 4 KiB pages
    StoreLe32(id, 80, 0x00010400);  // VER: 1.4
    StoreLe32(id, 516, 1);  // one namespace
    return id;
}

std::array<std::uint8_t, SimDrive::kNvmeDataSize> SimDrive::NvmeIdentifyNamespace() const {
    std::array<std::uint8_t, kNvmeDataSize> ns{};
    StoreLe64(ns, 0, spec_.blocks);   // NSZE
    StoreLe64(ns, 8, spec_.blocks);   // NCAP
    StoreLe64(ns, 16, static_cast<std::uint64_t>(blocks_.size()));  // NUSE
    ns[25] = 0;  // one LBA format
    ns[26] = 0;  // format 0 in use
    ns[128 + 2] = 9;  // LBA format 0: 2^9-byte blocks
    return ns;
}

std::string SimDrive::ReadCapacity10Text() const {
    // The last block address (all ones when the drive is larger than READ CAPACITY (10)
    // can tell) and the block length, big-endian, as blank-separated hex byte pairs.
    const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(spec_.blocks - 1, 0xFFFFFFFFu));
    const std::uint32_t words[2] = {last, static_cast<std::uint32_t>(kBlock)};
    std::string text;
    for (std::uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8) {
            if (!text.empty()) text += ' ';
            text += plat::WideToNarrow(plat::Format(L"%02X", (w >> shift) & 0xFF));
        }
    return text;
}

std::string SimDrive::DeviceName(int diskNumber) const {
    return plat::WideToNarrow(plat::Format(L"\\\\.\\PhysicalDrive%d", diskNumber));
}

std::string SimDrive::DiskPath() const {
    // The path of the disk's device interface, as the device tree gives it.
    if (auto node = TheDeviceNodes().Get(diskNode_))
        for (const auto& itf : node->interfaces)
            if (!itf.path.empty()) return plat::WideToNarrow(itf.path);
    return std::string();
}

std::array<std::uint8_t, SimDrive::kBlock> SimDrive::LlfSsdInfo() const {
    // The firmware's own summary of the drive; only dumped by the host, never decoded.
    std::array<std::uint8_t, kBlock> info{};
    const std::string family = FamilyName(spec_.family);
    std::copy(family.begin(), family.end(), info.begin());
    info[8] = static_cast<std::uint8_t>(spec_.edition);
    info[9] = spec_.dram ? 1 : 0;
    info[10] = llfMode_ ? 1 : 0;
    StoreLe64(info, 16, spec_.blocks);
    PutNvmeString(info, 32, 20, Serial());
    PutNvmeString(info, 52, 40, Model());
    PutNvmeString(info, 92, 8, Firmware());
    return info;
}

}  // namespace sim
