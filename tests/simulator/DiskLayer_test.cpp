// The simulated disks as the device I/O shows them: volumes that follow their disk, the
// write access a layout removal needs, the layout record, the system folder protocol,
// and a disk layer that starts over with every tree.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "device/WinDeviceIo.h"
#include "foundation/ByteOrder.h"
#include "tests/support/DeviceTreeFixture.h"
#include "tests/support/DiskLayouts.h"

namespace {

using dctest::DeviceTreeTest;
using dctest::MbrLayout;
using sim::Attach;

// Fixture over the device tree that adds path opening and buffer-only device requests, so each
// test drives the simulated disks through the same calls real code makes.
class DiskLayerTest : public DeviceTreeTest {
protected:
    static sim::DiskLayer& Disks() { return sim::TheDiskLayer(); }

    // Both share modes let a disk and its volume stay open together; the default read-write access
    // is what layout removal demands, so callers pass GENERIC_READ alone only to test refusal.
    static HANDLE Open(const std::wstring& path, DWORD access = GENERIC_READ | GENERIC_WRITE) {
        return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }
    // Sends a control code with no input; with no output vector it passes a null buffer of size
    // zero, and the byte count lands in a local when the caller does not want it.
    static BOOL Request(HANDLE h, DWORD code, std::vector<BYTE>* out = nullptr, DWORD* returned = nullptr) {
        DWORD n = 0;
        return DeviceIoControl(h, code, nullptr, 0, out ? out->data() : nullptr,
                               out ? static_cast<DWORD>(out->size()) : 0, returned ? returned : &n, nullptr);
    }
};

// Taking the first disk away hides E: and breaks handles already open on it, while the other disk
// is renumbered to fill the gap; restoring it brings E: back.
TEST_F(DiskLayerTest, VolumesFollowTheirDisk) {
    const DEVINST first = Build(Spec(Attach::AHCI), 0).device;
    const DEVINST second = Build(Spec(Attach::AHCI), 1).device;
    ASSERT_TRUE(Disks().SetLayout(first, MbrLayout(1)));
    ASSERT_TRUE(Disks().SetLayout(second, MbrLayout(1)));
    ASSERT_TRUE(Disks().AddVolume(L'E', first, 1));
    ASSERT_TRUE(Disks().AddVolume(L'F', second, 1));
    HANDLE before = Open(L"\\\\.\\E:");
    ASSERT_NE(before, INVALID_HANDLE_VALUE);

    Tree().SetPresent(first, false);
    // Bit n of the mask stands for letter 'A'+n, so C and F give 0x4 | 0x20 = 0x24.
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 5));  // C and F
    EXPECT_EQ(Open(L"\\\\.\\E:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Twelve bytes hold three 32-bit fields; the test reads the device number at offset 4 and the
    // partition number at offset 8.
    std::vector<BYTE> number(12);
    EXPECT_FALSE(Request(before, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    CloseHandle(before);

    // The disk behind F: moved up to number 1.
    HANDLE f = Open(L"\\\\.\\f:");
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Request(f, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number));
    // The built disks start at PhysicalDrive1, so with the first gone the second takes number 1,
    // and F: sits on its partition 1.
    EXPECT_EQ(LoadLe32(number, 4), 1u);
    EXPECT_EQ(LoadLe32(number, 8), 1u);
    CloseHandle(f);

    Tree().SetPresent(first, true);
    // The volume record still names the same DEVINST, so E: returns with its disk.
    EXPECT_EQ(Disks().Volume(L'E')->disk, first);
}

TEST_F(DiskLayerTest, VolumesGoOnlyWithTheirPartitionsOnceTheLayoutIsReadAgain) {
    const DEVINST disk = Build(Spec(Attach::AHCI), 0).device;
    ASSERT_TRUE(Disks().SetLayout(disk, MbrLayout(2)));
    ASSERT_TRUE(Disks().AddVolume(L'E', disk, 1));
    ASSERT_TRUE(Disks().AddVolume(L'F', disk, 2));

    // A handle for reading only may not remove the layout; a volume answers no layout
    // request.
    HANDLE readOnly = Open(L"\\\\.\\PhysicalDrive1", GENERIC_READ);
    // Write access is checked before the request runs: the handle opened for reading alone is
    // refused with access denied.
    EXPECT_FALSE(Request(readOnly, IOCTL_DISK_DELETE_DRIVE_LAYOUT));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(readOnly);
    HANDLE volume = Open(L"\\\\.\\E:");
    EXPECT_FALSE(Request(volume, IOCTL_DISK_DELETE_DRIVE_LAYOUT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    CloseHandle(volume);
    // Neither refused request changed the layout, and neither is counted below.
    EXPECT_EQ(Disks().Layout(disk).partitions.size(), 2u);

    // The system reads a layout that kept partition 2 only.
    sim::DriveLayout kept = MbrLayout(2);
    kept.partitions.erase(kept.partitions.begin());
    ASSERT_TRUE(Disks().SetLayout(disk, kept));
    HANDLE h = Open(L"\\\\.\\PhysicalDrive1");
    // Setting the layout alone keeps both letters; volumes are dropped only when the disk is asked
    // to read its properties again.
    EXPECT_EQ(Disks().LettersOf(disk), (std::vector<wchar_t>{L'E', L'F'}));
    ASSERT_TRUE(Request(h, IOCTL_DISK_UPDATE_PROPERTIES));
    EXPECT_EQ(Disks().LettersOf(disk), (std::vector<wchar_t>{L'F'}));
    // Deleting the layout drops no letter by itself; the following update finds no partition 2 and
    // removes F.
    ASSERT_TRUE(Request(h, IOCTL_DISK_DELETE_DRIVE_LAYOUT));
    EXPECT_EQ(Disks().LettersOf(disk), (std::vector<wchar_t>{L'F'}));  // until read again
    ASSERT_TRUE(Request(h, IOCTL_DISK_UPDATE_PROPERTIES));
    EXPECT_TRUE(Disks().LettersOf(disk).empty());
    // Only the accepted delete counts, so the count is one despite two refusals earlier.
    EXPECT_EQ(Disks().LayoutDeletes(disk), 1u);
    EXPECT_EQ(Disks().PropertyUpdates(disk), 2u);
    CloseHandle(h);
}

TEST_F(DiskLayerTest, LayoutRecordAsWindowsWritesIt) {
    const DEVINST disk = Build(Spec(Attach::AHCI), 0).device;
    HANDLE h = Open(L"\\\\.\\PhysicalDrive1");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<BYTE> out(2048, 0xEE);
    DWORD returned = 0;
    ASSERT_TRUE(Request(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, &out, &returned));  // never given one: raw
    // A disk never given a layout answers with the head alone, style RAW and zero entries.
    EXPECT_EQ(returned, kDriveLayoutHeadBytes);
    EXPECT_EQ(LoadLe32(out, 0), PARTITION_STYLE_RAW);
    EXPECT_EQ(LoadLe32(out, 4), 0u);

    struct Case {
        int partitions;
        // The record always carries a multiple of four entries, at least four: 0, 1 and 4
        // partitions give 4, while 5 give 8.
        DWORD entries;  // in fours
    };
    for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{4, 4}, Case{5, 8}}) {
        SCOPED_TRACE(c.partitions);
        sim::DriveLayout layout = MbrLayout(c.partitions);
        // Marking the first partition bootable lets the boot byte of entry 0 be checked against
        // the rest.
        if (c.partitions) layout.partitions[0].bootable = true;
        ASSERT_TRUE(Disks().SetLayout(disk, layout));
        ASSERT_TRUE(Request(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, &out, &returned));
        EXPECT_EQ(returned, kDriveLayoutHeadBytes + c.entries * kPartitionEntryBytes);
        EXPECT_EQ(LoadLe32(out, 0), PARTITION_STYLE_MBR);
        EXPECT_EQ(LoadLe32(out, 4), c.entries);
        for (DWORD k = 0; k < c.entries; ++k) {
            const auto e = std::span<const BYTE>(out).subspan(kDriveLayoutHeadBytes + k * kPartitionEntryBytes);
            const bool used = k < static_cast<DWORD>(c.partitions);
            // Entries beyond the partitions stay zeroed; used ones carry a 1-based number at 24,
            // type 0x07 at 32, boot flag at 33 and starting sector (offset over 512) at 36.
            EXPECT_EQ(LoadLe32(e, 24), used ? k + 1 : 0u) << k;
            EXPECT_EQ(e[32], used ? 0x07 : 0x00) << k;
            EXPECT_EQ(e[33], used && k == 0 ? 1 : 0) << k;
            EXPECT_EQ(LoadLe32(e, 36), used ? static_cast<std::uint32_t>(layout.partitions[k].offset / 512) : 0u);
        }
    }
    // A buffer that does not hold the whole record gets nothing.
    std::vector<BYTE> small(kDriveLayoutHeadBytes + 4 * kPartitionEntryBytes, 0xEE);
    EXPECT_FALSE(Request(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, &small));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The untouched 0xEE shows a failed request writes no partial record.
    EXPECT_EQ(small[0], 0xEE);
    CloseHandle(h);
}

TEST_F(DiskLayerTest, SystemFolderInTwoSteps) {
    std::array<wchar_t, 64> folder;
    folder.fill(L'x');
    const std::wstring expected = L"C:\\Windows\\system32";
    const auto length = static_cast<UINT>(expected.size());
    // "C:\Windows\system32" has 19 characters, so asking with no buffer returns 20, room for the
    // terminator included.
    EXPECT_EQ(GetSystemDirectoryW(nullptr, 0), length + 1);
    // A 19-character buffer is one short: the call again returns 20 and leaves the buffer as it
    // was.
    EXPECT_EQ(GetSystemDirectoryW(folder.data(), length), length + 1);  // no room for the terminator
    EXPECT_EQ(folder[0], L'x');
    // With room for the terminator the call returns 19, the length without it.
    EXPECT_EQ(GetSystemDirectoryW(folder.data(), length + 1), length);
    EXPECT_EQ(std::wstring(folder.data()), expected);

    Disks().FailSystemDirectory(ERROR_ACCESS_DENIED);
    // An injected failure makes the call return 0 with that error left as the last error.
    EXPECT_EQ(GetSystemDirectoryW(folder.data(), 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(DiskLayerTest, VolumesAreRefusedWhereTheyCannotBe) {
    const DEVINST disk = Build(Spec(Attach::AHCI), 0).device;
    // The parent node is a port, not a disk, so it stands as a target that holds no volumes.
    const DEVINST port = Node(disk).parent;
    ASSERT_TRUE(Disks().SetLayout(disk, MbrLayout(2)));
    struct Case {
        wchar_t letter;
        DEVINST disk;
        std::uint32_t partition;
        bool added;
    };
    // Letters are matched without regard to case, so e collides with E; C belongs to the system
    // disk, 1 is no letter, partition 3 is past the two in the layout, and the port and an unknown
    // DEVINST are not disks.
    const Case cases[] = {
        {L'E', disk, 1, true},  {L'e', disk, 2, false},   // taken, in either case
        {L'C', disk, 2, false},                           // the system's
        {L'1', disk, 2, false}, {L'F', disk, 3, false},   // no letter; no such partition
        {L'F', port, 1, false}, {L'F', 0xFFFFFF00u, 1, false},  // no disk
        {L'f', disk, 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Disks().AddVolume(c.letter, c.disk, c.partition), c.added) << static_cast<char>(c.letter);
    // The accepted lowercase f is kept as F.
    EXPECT_EQ(Disks().LettersOf(disk), (std::vector<wchar_t>{L'E', L'F'}));
    EXPECT_FALSE(Disks().AddForeignLetter(L'E'));
    // A letter outside any simulated disk is refused only when taken, and z becomes bit 25.
    EXPECT_TRUE(Disks().AddForeignLetter(L'z'));
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 5) | (1u << 25));
}

TEST_F(DiskLayerTest, EveryTreeStartsWithOnlyTheSystemDiskAndItsDefaults) {
    // Before any drive there is no system disk, so no C: either.
    EXPECT_EQ(SystemDisk(), 0u);
    // The mask is empty because C: arrives only with the system disk.
    EXPECT_EQ(GetLogicalDrives(), 0u);

    const DEVINST disk = Build(Spec(Attach::AHCI), 0).device;
    ASSERT_TRUE(Disks().SetLayout(disk, MbrLayout(1)));
    ASSERT_TRUE(Disks().AddVolume(L'E', disk, 1));
    // Each change below is one that clearing the tree must undo.
    Disks().SetSystemDirectory(L"E:\\Windows\\system32");
    Disks().FailOpen(L"\\\\.\\PhysicalDrive1", ERROR_ACCESS_DENIED);
    Disks().FailRequest(disk, IOCTL_STORAGE_GET_DEVICE_NUMBER, ERROR_ACCESS_DENIED);

    Tree().Clear();
    const DEVINST again = Build(Spec(Attach::AHCI), 0).device;
    // Clearing the tree also resets the disk layer: the folder, the C: volume and the raw layout
    // come back as defaults.
    EXPECT_EQ(Disks().SystemDirectory(), L"C:\\Windows\\system32");
    EXPECT_EQ(GetLogicalDrives(), 1u << 2);
    EXPECT_EQ(Disks().Volume(L'C')->disk, SystemDisk());
    EXPECT_EQ(Disks().Layout(again).style, sim::PartitionStyle::RAW);
    EXPECT_FALSE(Disks().OpenError(L"\\\\.\\PhysicalDrive1"));
    HANDLE h = Open(L"\\\\.\\PhysicalDrive1");
    std::vector<BYTE> number(12);
    // The injected request failure is gone, so the device-number request succeeds again.
    EXPECT_TRUE(Request(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number));
    CloseHandle(h);
    // The system disk is built once, however many drives follow.
    Build(Spec(Attach::PCIe), 0);
    // Three disks: the system disk once, plus the AHCI and PCIe drives.
    EXPECT_EQ(Disks().Disks().size(), 3u);
}

}  // namespace
