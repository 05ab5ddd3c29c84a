// Disk and volume requests, the drive letters and the system folder over the disk layer.
#include "simulator/windows/WinDiskIo.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "foundation/ByteOrder.h"
#include "platform/text.h"
#include "simulator/windows/DiskLayer.h"

namespace sim {

namespace {

// Written as the GPT maximum partition count in the layout header, whatever number of partitions
// the disk has.
constexpr std::uint32_t kGptMaxEntries = 128;
// A GPT partition name holds up to 36 UTF-16 units. Longer names are cut, and shorter ones stay
// zero-padded because the buffer starts zeroed.
constexpr std::size_t kGptNameChars = 36;

// Lets each failing path set the last error and return FALSE in one expression.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Writes the 16-byte little-endian GUID form: Data1 as 4 bytes, Data2 and Data3 as 2 each, then
// the 8 Data4 bytes in order.
void StoreGuid(std::span<std::uint8_t> bytes, std::size_t at, const GUID& g) {
    StoreLe32(bytes, at, g.Data1);
    StoreLe16(bytes, at + 4, g.Data2);
    StoreLe16(bytes, at + 6, g.Data3);
    for (std::size_t i = 0; i < 8; ++i) StoreLeN(bytes, at + 8 + i, 1, g.Data4[i]);
}

// Fills one PARTITION_INFORMATION_EX entry with the style, starting offset, length and number. It
// then adds either the MBR fields or the GPT type, id and name.
void StoreEntry(std::span<std::uint8_t> e, PartitionStyle style, const Partition& p) {
    StoreLe32(e, 0, static_cast<std::uint32_t>(style));
    StoreLe64(e, 8, p.offset);
    StoreLe64(e, 16, p.length);
    StoreLe32(e, 24, p.number);
    if (style == PartitionStyle::MBR) {
        e[32] = p.mbrType;
        e[33] = p.bootable ? 1 : 0;
        // An MBR entry counts as recognized whenever its type byte is nonzero.
        e[34] = p.mbrType != 0 ? 1 : 0;
        // Hidden sectors is the start in 512-byte sectors, so a partition at offset 1048576 gives
        // 2048.
        StoreLe32(e, 36, static_cast<std::uint32_t>(p.offset / 512));
        return;
    }
    StoreGuid(e, 32, p.gptType);
    StoreGuid(e, 48, p.gptId);
    const std::u16string name = plat::ToUtf16(p.name);
    for (std::size_t k = 0; k < std::min(name.size(), kGptNameChars); ++k) StoreLe16(e, 72 + 2 * k, name[k]);
}

// DRIVE_LAYOUT_INFORMATION_EX as Windows writes it.
std::vector<std::uint8_t> EncodeLayout(const DriveLayout& layout) {
    std::size_t entries = layout.style == PartitionStyle::RAW ? 0 : layout.partitions.size();
    // MBR layouts report a multiple of four entries, at least four. 0 partitions give 4, 5 give 8,
    // and 4 stay 4. The extra slots are filled from a default Partition.
    if (layout.style == PartitionStyle::MBR) entries = std::max<std::size_t>(4, (entries + 3) / 4 * 4);
    std::vector<std::uint8_t> bytes(kDriveLayoutHeadBytes + entries * kPartitionEntryBytes, 0);
    StoreLe32(bytes, 0, static_cast<std::uint32_t>(layout.style));
    StoreLe32(bytes, 4, static_cast<std::uint32_t>(entries));
    if (layout.style == PartitionStyle::MBR) {
        StoreLe32(bytes, 8, layout.mbrSignature);
    } else if (layout.style == PartitionStyle::GPT) {
        StoreGuid(bytes, 8, layout.gptDiskId);
        StoreLe64(bytes, 24, layout.gptUsableOffset);
        StoreLe64(bytes, 32, layout.gptUsableLength);
        StoreLe32(bytes, 40, kGptMaxEntries);
    }
    // A RAW layout is only the header, with a zero entry count.
    if (layout.style == PartitionStyle::RAW) return bytes;
    for (std::size_t k = 0; k < entries; ++k) {
        auto entry = std::span<std::uint8_t>(bytes).subspan(kDriveLayoutHeadBytes + k * kPartitionEntryBytes,
                                                           kPartitionEntryBytes);
        StoreEntry(entry, layout.style, k < layout.partitions.size() ? layout.partitions[k] : Partition{});
    }
    return bytes;
}

BOOL DeviceNumber(DevInstId disk, std::uint32_t partition, IoRequest& r) {
    // The 12 bytes are the device type, disk number and partition number. The size is checked
    // before the disk lookup, so a short buffer reports insufficient buffer even for an unknown
    // disk.
    if (r.out.size() < 12) return Fail(ERROR_INSUFFICIENT_BUFFER);
    const auto number = TheDiskLayer().NumberOf(disk);
    if (!number) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    StoreLe32(r.out, 0, FILE_DEVICE_DISK);
    StoreLe32(r.out, 4, *number);
    StoreLe32(r.out, 8, partition);
    r.returned = 12;
    return 1;
}

BOOL DriveLayoutOf(DevInstId disk, IoRequest& r) {
    // The layout is encoded in full before the size check, so a short buffer fails with nothing
    // written and returned left unchanged.
    const std::vector<std::uint8_t> bytes = EncodeLayout(TheDiskLayer().Layout(disk));
    if (r.out.size() < bytes.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(bytes.begin(), bytes.end(), r.out.begin());
    r.returned = static_cast<DWORD>(bytes.size());
    return 1;
}

}  // namespace

std::optional<wchar_t> VolumeLetter(const std::wstring& path) {
    // Accepts exactly six characters: two backslashes, a dot, a backslash, one character and a
    // colon. For example, 'c' in the fifth place yields 'C'.
    if (path.size() != 6 || path.compare(0, 4, L"\\\\.\\") != 0 || path[5] != L':') return std::nullopt;
    const auto letter = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(path[4])));
    // A digit or a non-Latin character in the letter position ends here with nullopt.
    if (letter < L'A' || letter > L'Z') return std::nullopt;
    return letter;
}

bool IsDiskRequest(DWORD code) {
    return code == IOCTL_STORAGE_GET_DEVICE_NUMBER || code == IOCTL_DISK_GET_DRIVE_LAYOUT_EX ||
           code == IOCTL_DISK_DELETE_DRIVE_LAYOUT || code == IOCTL_DISK_UPDATE_PROPERTIES;
}

BOOL AnswerDiskRequest(const OpenTarget& target, const DeviceNode& disk, DWORD code, IoRequest& r) {
    // Checks run in this order: not a disk node, delete without write access, then an error the
    // disk layer holds for this disk and code. A read-only delete is therefore refused before any
    // held error.
    if (!IsDiskNode(disk)) return Fail(ERROR_INVALID_FUNCTION);
    DiskLayer& disks = TheDiskLayer();
    if (code == IOCTL_DISK_DELETE_DRIVE_LAYOUT && !target.writable) return Fail(ERROR_ACCESS_DENIED);
    if (auto error = disks.RequestError(disk.id, code)) return Fail(*error);
    switch (code) {
    // A disk handle answers with partition number 0, meaning the whole disk.
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: return DeviceNumber(disk.id, 0, r);
    case IOCTL_DISK_GET_DRIVE_LAYOUT_EX: return DriveLayoutOf(disk.id, r);
    case IOCTL_DISK_DELETE_DRIVE_LAYOUT: disks.DeleteLayout(disk.id); return 1;
    case IOCTL_DISK_UPDATE_PROPERTIES: disks.UpdateProperties(disk.id); return 1;
    default: return Fail(ERROR_INVALID_FUNCTION);
    }
}

BOOL AnswerVolumeRequest(const OpenTarget& target, DWORD code, IoRequest& r) {
    // The volume is looked up by its letter again on each request rather than kept from open time.
    const auto volume = TheDiskLayer().Volume(target.volume);
    // Dismounted since it was opened, or the letter now names another volume.
    if (!volume || volume->disk != target.node) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    // A volume answers only the device-number request, and nothing at all when its letter has no
    // disk.
    if (volume->disk == 0 || code != IOCTL_STORAGE_GET_DEVICE_NUMBER) return Fail(ERROR_INVALID_FUNCTION);
    if (auto error = TheDiskLayer().RequestError(volume->disk, code)) return Fail(*error);
    // Unlike a disk, a volume reports its own partition number.
    return DeviceNumber(volume->disk, volume->partition, r);
}

}  // namespace sim

DWORD GetLogicalDrives() {
    // Cleared so that a zero mask with ERROR_SUCCESS reads as no drives rather than as a failure.
    SetLastError(ERROR_SUCCESS);
    return sim::TheDiskLayer().LogicalDrives();
}

UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) {
    sim::DiskLayer& disks = sim::TheDiskLayer();
    if (const DWORD error = disks.SystemDirectoryError()) {
        SetLastError(error);
        return 0;
    }
    const std::wstring path = disks.SystemDirectory();
    const auto length = static_cast<UINT>(path.size());
    // A null or too small buffer gets the length including the terminator. For a 19-character
    // path, size 19 returns 20, while size 20 copies all 20 units and returns 19. The last error
    // is left as it was on this path.
    if (!buffer || size <= length) return length + 1;
    std::copy(path.c_str(), path.c_str() + length + 1, buffer);
    SetLastError(ERROR_SUCCESS);
    return length;
}
