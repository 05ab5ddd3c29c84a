// DiskOperation over the simulated disks: disk numbers by instance, letter and path, the
// system disk, the guard and steps of the layout removal, the bounded layout copy, drive
// letters of partitions, and that no failed open is ever closed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/DeviceOperation.h"
#include "device/DiskOperation.h"
#include "foundation/ByteOrder.h"
#include "tests/support/DeviceTreeFixture.h"
#include "tests/support/DiskLayouts.h"

namespace {

using dctest::DeviceTreeTest;
using dctest::MbrLayout;
using sim::Attach;

// Windows error codes the simulator's planned failures return; the tests expect them back
// unchanged in the logged messages, as in "IOCTL_STORAGE_GET_DEVICE_NUMBER Error: 1117".
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_IO_DEVICE = 1117;

// Disks 0 (system, C:), 1 (NVMe, raw), 2 (AHCI: E: and F:) and 3 (USB: G: and B:), and
// D:, a letter without a disk.
class DiskOperationTest : public DeviceTreeTest {
protected:
    // Builds the NVMe, AHCI and USB disks in that order, which gives them disk numbers 1, 2 and 3
    // after the system disk 0; the later tests rely on this order when they ask for disk 2 or 3.
    void SetUp() override {
        DeviceTreeTest::SetUp();
        // The stray-close count is taken before anything is built, so TearDown catches a close of
        // an unopened handle in any step of any test.
        strayAtStart_ = sim::StrayHandleCloses();
        const auto nvme = Build(Spec(Attach::PCIe), 0);
        // The PCIe build's device is the controller, not the disk; the disk is its first child, so
        // GetDiskNum on the controller itself finds no disk interface and gives -1.
        nvmeDisk_ = Tree().Get(nvme.device)->children.front();
        nvmeController_ = nvme.device;
        ahciDisk_ = Build(Spec(Attach::AHCI), 0).device;
        usbDisk_ = Build(Spec(Attach::USB), 0).device;
        // Two-partition MBR layouts on both disks, so each letter added below maps to partition 1
        // or 2 of a known disk number.
        ASSERT_TRUE(Disks().SetLayout(ahciDisk_, MbrLayout(2)));
        ASSERT_TRUE(Disks().SetLayout(usbDisk_, MbrLayout(2)));
        ASSERT_TRUE(Disks().AddVolume(L'E', ahciDisk_, 1));
        ASSERT_TRUE(Disks().AddVolume(L'F', ahciDisk_, 2));
        ASSERT_TRUE(Disks().AddVolume(L'G', usbDisk_, 1));
        ASSERT_TRUE(Disks().AddVolume(L'B', usbDisk_, 2));
        // D: is a letter with no disk behind it: its volume opens, but the disk-number query on it
        // fails with error 1, which the lookups by letter must treat as "no disk".
        ASSERT_TRUE(Disks().AddForeignLetter(L'D'));
        // Setup's own calls are cleared from the log, so the Logged and LoggedContaining counts in
        // each test see only that test's calls.
        ClearLog();
    }
    void TearDown() override {
        // Checked after every test, so any CloseHandle on a handle that was never opened fails the
        // test that made it.
        EXPECT_EQ(sim::StrayHandleCloses(), strayAtStart_) << "a handle was closed that was not open";
        DeviceTreeTest::TearDown();
    }

public:
    // Public and static so the Removal callbacks in kRemovals, which live outside the class, can
    // plan failures on the disk layer.
    static sim::DiskLayer& Disks() { return sim::TheDiskLayer(); }

    // Public so the Removal callbacks can name ahciDisk_ through the test reference they receive.
    DEVINST nvmeController_ = 0, nvmeDisk_ = 0, ahciDisk_ = 0, usbDisk_ = 0;

private:
    std::size_t strayAtStart_ = 0;
};

TEST_F(DiskOperationTest, DiskNumbersByInstanceLetterAndPath) {
    EXPECT_EQ(DiskOperation::Init(), 1);
    const DEVINST disks[] = {SystemDisk(), nvmeDisk_, ahciDisk_, usbDisk_};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(DiskOperation::GetDiskNum(disks[n]), n);
        // By number the open goes through the \\.\PhysicalDriveN path, as the logged line below
        // shows.
        HANDLE h = DiskOperation::OpenDiskByNum(static_cast<unsigned>(n));
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(Logged(L"DiskOperation::OpenDiskByNum -> disk path: \\\\.\\PhysicalDrive" + std::to_wstring(n) +
                           L"\n"));
        // STORAGE_DEVICE_NUMBER is three DWORDs (device type, device number, partition number), 12
        // bytes in all, so the disk number is read at offset 4.
        std::array<BYTE, 12> number{};
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, number.data(), 12, &returned,
                                    nullptr));
        EXPECT_EQ(LoadLe32(number, 4), static_cast<std::uint32_t>(n));
        CloseHandle(h);
    }
    EXPECT_TRUE(Logged(L"DiskOperation::GetDiskNum -> 7 2 0\n"));
    // By instance, the disk is opened through its disk interface path, not a PhysicalDrive path.
    EXPECT_TRUE(Logged(L"DiskOperation::OpenDisk -> disk path: " + Node(ahciDisk_).interfaces[0].path + L"\n"));

    // By letter: the disk that holds the volume, in either case.
    struct Letter {
        wchar_t letter;
        int disk;
    };
    // Lower-case letters are accepted. Q: has no volume, so the open fails with error 2; D: opens,
    // but its number query fails with error 1; both give -1.
    for (const Letter& c : {Letter{L'C', 0}, Letter{L'e', 2}, Letter{L'F', 2}, Letter{L'G', 3}, Letter{L'B', 3},
                            Letter{L'Q', -1}, Letter{L'D', -1}}) {
        EXPECT_EQ(DiskOperation::GetDiskNum(c.letter), c.disk) << static_cast<char>(c.letter);
    }
    EXPECT_TRUE(Logged(L"DiskOperation::OpenDevice -> Open disk Fail, Getlasterror: 2!\n"));  // Q:
    EXPECT_TRUE(Logged(L"DiskOperation::GetDiskNum -> IOCTL_STORAGE_GET_DEVICE_NUMBER Error: 1\n"));  // D:

    // What names no disk.
    EXPECT_EQ(DiskOperation::GetDiskNum(nvmeController_), -1);  // no disk interface
    // There are only disks 0 to 3, so number 4 fails at the open with error 2.
    EXPECT_EQ(DiskOperation::OpenDiskByNum(4), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Logged(L"DiskOperation::OpenDiskByNum -> Open Card Fail, Getlasterror: 2!\n"));
    // The path overload gives -1 both for a PhysicalDrive path and for an empty string.
    EXPECT_EQ(DiskOperation::GetDiskNum(std::wstring(L"\\\\.\\PhysicalDrive0")), -1);
    EXPECT_EQ(DiskOperation::GetDiskNum(std::wstring()), -1);

    // A failed request gives -1 too.
    Disks().FailRequest(ahciDisk_, IOCTL_STORAGE_GET_DEVICE_NUMBER, ERROR_IO_DEVICE);
    // The lookup by instance and the lookup by letter both go through the failed number query, so
    // the error is logged twice.
    EXPECT_EQ(DiskOperation::GetDiskNum(ahciDisk_), -1);
    EXPECT_EQ(DiskOperation::GetDiskNum(L'E'), -1);
    EXPECT_EQ(LoggedContaining(L"DiskOperation::GetDiskNum -> IOCTL_STORAGE_GET_DEVICE_NUMBER Error: 1117\n"), 2);
}

TEST_F(DiskOperationTest, SystemDiskIsTheDiskOfTheSystemFolder) {
    EXPECT_EQ(DiskOperation::GetSystemDiskNum(), 0);

    struct Case {
        const char* name;
        std::function<void()> set;
        int disk;
        const wchar_t* logged;  // a part of a logged line
    };
    // Each case changes one input of GetSystemDiskNum; the loop restores the folder, clears the
    // planned failure and re-adds C: after each case, so no case leaks into the next.
    const Case cases[] = {
        {"system folder on E:", [] { Disks().SetSystemDirectory(L"E:\\Windows\\system32"); }, 2, nullptr},
        {"folder query fails", [] { Disks().FailSystemDirectory(ERROR_ACCESS_DENIED); }, -1,
         L"GetSystemDiskNum() Error: 5\n"},
        {"letter without a volume", [] { Disks().SetSystemDirectory(L"Q:\\Windows\\system32"); }, -1,
         L"DiskOperation::OpenDevice -> Open disk Fail, Getlasterror: 2!\n"},
        {"C: gone", [] { Disks().RemoveVolume(L'C'); }, -1, nullptr},
        // 260 characters with the terminator do not fit: the letter was not copied.
        {"folder too long", [] { Disks().SetSystemDirectory(L"C:\\" + std::wstring(257, L'w')); }, -1,
         L"GetSystemDiskNum() Error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved before the case changes it, so it can be put back after the check.
        const std::wstring folder = Disks().SystemDirectory();
        c.set();
        // Cleared after the change and before the call, so exactly one matching line is expected
        // from the lookup itself.
        ClearLog();
        EXPECT_EQ(DiskOperation::GetSystemDiskNum(), c.disk);
        if (c.logged) {
            EXPECT_EQ(LoggedContaining(c.logged), 1);
        }
        Disks().SetSystemDirectory(folder);
        Disks().FailSystemDirectory(0);
        // Needed after the "C: gone" case, which removes the system volume the later cases and the
        // final check use.
        Disks().AddVolume(L'C', SystemDisk(), sim::kSystemPartition);
    }
    // The longest folder that fits.
    Disks().SetSystemDirectory(L"C:\\" + std::wstring(256, L'w'));
    // "C:\" plus 256 characters is 259, 260 with the terminator, and still resolves to disk 0; one
    // more character, as in "folder too long", gives -1.
    EXPECT_EQ(DiskOperation::GetSystemDiskNum(), 0);
}

// A way the removal of disk 2's layout (E: and F:) can go, and what it leaves.
struct Removal {
    const char* name;
    std::function<void(DiskOperationTest&)> set;
    unsigned disk;
    int result;
    const wchar_t* logged;
    // layoutGone means one layout delete and a RAW style; volumesGone means one property update
    // and no letters left on the disk.
    bool layoutGone, volumesGone;
};

class DeleteDriveLayoutTest : public DiskOperationTest, public ::testing::WithParamInterface<Removal> {};

TEST_P(DeleteDriveLayoutTest, TouchesOnlyTheDiskAskedFor) {
    const Removal& c = GetParam();
    // The callback plans the failure before the removal runs; it gets the test so it can name
    // ahciDisk_.
    c.set(*this);
    EXPECT_EQ(DiskOperation::DeleteDriveLayout(c.disk), c.result);
    if (c.logged) {
        EXPECT_TRUE(Logged(c.logged));
    }
    EXPECT_EQ(Disks().Layout(ahciDisk_).style, c.layoutGone ? sim::PartitionStyle::RAW : sim::PartitionStyle::MBR);
    EXPECT_EQ(Disks().LayoutDeletes(ahciDisk_), c.layoutGone ? 1u : 0u);
    EXPECT_EQ(Disks().PropertyUpdates(ahciDisk_), c.volumesGone ? 1u : 0u);
    EXPECT_EQ(Disks().LettersOf(ahciDisk_).empty(), c.volumesGone);
    // Bit 4 of the GetLogicalDrives mask is E:, because bit n stands for the letter n places after
    // A.
    EXPECT_EQ((GetLogicalDrives() >> (L'E' - L'A')) & 1, c.volumesGone ? 0u : 1u);
    // The system disk is never touched, nor another disk.
    EXPECT_EQ(Disks().LayoutDeletes(SystemDisk()), 0u);
    EXPECT_EQ(Disks().Layout(SystemDisk()).partitions.size(), 3u);
    EXPECT_EQ(Disks().LayoutDeletes(usbDisk_), 0u);
    EXPECT_EQ(Disks().LettersOf(usbDisk_).size(), 2u);
}

// The guards come in order: disk 0 is refused as invalid; an unknown system disk, from a failed
// folder query or a removed C:, refuses any disk; a disk number with no disk, including -1 cast to
// unsigned, fails at CreateFile with error 2.
const Removal kRemovals[] = {
    {"SystemDisk", [](DiskOperationTest&) {}, 0, 0, L"disk number invalid......\n", false, false},
    {"SystemFolderUnknown",
     [](DiskOperationTest&) { DiskOperationTest::Disks().FailSystemDirectory(ERROR_ACCESS_DENIED); }, 2, 0,
     L"system disk unknown......\n", false, false},
    {"SystemVolumeGone", [](DiskOperationTest&) { DiskOperationTest::Disks().RemoveVolume(L'C'); }, 2, 0,
     L"system disk unknown......\n", false, false},
    {"NoSuchDisk", [](DiskOperationTest&) {}, 9, 0, L"CreateFile() Error: 2\n", false, false},
    {"NumberFromMinusOne", [](DiskOperationTest&) {}, static_cast<unsigned>(-1), 0, L"CreateFile() Error: 2\n",
     false, false},
    {"DeleteRefused",
     [](DiskOperationTest& t) {
         // The delete itself is refused, so neither the layout nor the volumes change.
         DiskOperationTest::Disks().FailRequest(t.ahciDisk_, IOCTL_DISK_DELETE_DRIVE_LAYOUT, ERROR_ACCESS_DENIED);
     },
     2, 0, L"IOCTL_DISK_DELETE_DRIVE_LAYOUT Error: 5\n", false, false},
    // The layout is gone already; the volumes stay until the system reads it again.
    {"UpdateRefused",
     [](DiskOperationTest& t) {
         // The delete has already gone through when the update fails, which is why layoutGone is
         // true while volumesGone stays false.
         DiskOperationTest::Disks().FailRequest(t.ahciDisk_, IOCTL_DISK_UPDATE_PROPERTIES, ERROR_GEN_FAILURE);
     },
     2, 0, L"IOCTL_DISK_UPDATE_PROPERTIES Error: 31\n", true, false},
    {"Removed", [](DiskOperationTest&) {}, 2, 1, nullptr, true, true},
};

// Each instance is named by its case name, so a failing removal is reported as, say,
// Ways/DeleteDriveLayoutTest.UpdateRefused/….
INSTANTIATE_TEST_SUITE_P(Ways, DeleteDriveLayoutTest, ::testing::ValuesIn(kRemovals),
                         [](const ::testing::TestParamInfo<Removal>& info) { return std::string(info.param.name); });

TEST_F(DiskOperationTest, LayoutCopyIsBoundedByTheLayoutBuffer) {
    struct Case {
        unsigned size;       // asked for
        std::size_t buffer;  // what the caller holds
        std::size_t written;
    };
    // 5000 asked into 5016 held writes exactly 5000; 8000 asked writes only 5000, so the copy is
    // capped; 48 asked writes 48; 0 asked writes nothing and still returns 1.
    for (const Case& c : {Case{5000, 5016, 5000}, Case{8000, 8000, 5000}, Case{48, 64, 48}, Case{0, 16, 0}}) {
        SCOPED_TRACE(c.size);
        // Filled with 0xEE so any byte written past the count shows up.
        std::vector<BYTE> out(c.buffer, 0xEE);
        ASSERT_EQ(DiskOperation::GetDiskLayout(ahciDisk_, out.data(), c.size), 1);
        for (std::size_t k = c.written; k < out.size(); ++k) ASSERT_EQ(out[k], 0xEE) << "byte " << k;
        // The header fields are only checked when the copy covers the whole
        // DRIVE_LAYOUT_INFORMATION_EX head.
        if (c.written < kDriveLayoutHeadBytes) continue;
        EXPECT_EQ(LoadLe32(out, 0), PARTITION_STYLE_MBR);
        EXPECT_EQ(LoadLe32(out, 4), 4u);  // an MBR layout lists its entries in fours
        EXPECT_EQ(LoadLe32(out, 8), 0x5EED0001u);
    }

    // The entries as Windows lays them out: the system disk's GPT partitions.
    std::vector<BYTE> out(DiskOperation::kLayoutBufferBytes, 0);
    ASSERT_EQ(DiskOperation::GetDiskLayout(SystemDisk(), out.data(), DiskOperation::kLayoutBufferBytes), 1);
    EXPECT_EQ(LoadLe32(out, 0), PARTITION_STYLE_GPT);
    ASSERT_EQ(LoadLe32(out, 4), 3u);
    const sim::DriveLayout layout = sim::SystemLayout(sim::kSystemDiskBytes);
    for (std::size_t k = 0; k < 3; ++k) {
        // Entries follow the head at a fixed stride; the offsets read follow
        // PARTITION_INFORMATION_EX: start at 8, length at 16, partition number at 24, the GPT type
        // at 32.
        const std::span<const BYTE> e = std::span<const BYTE>(out).subspan(kDriveLayoutHeadBytes + k * kPartitionEntryBytes);
        EXPECT_EQ(LoadLe64(e, 8), layout.partitions[k].offset);
        EXPECT_EQ(LoadLe64(e, 16), layout.partitions[k].length);
        EXPECT_EQ(LoadLe32(e, 24), k + 1);
        EXPECT_EQ(LoadLe32(e, 32), layout.partitions[k].gptType.Data1);
    }
    const std::span<const BYTE> data = std::span<const BYTE>(out).subspan(kDriveLayoutHeadBytes + 2 * kPartitionEntryBytes);
    std::wstring name;
    // The GPT name sits at offset 72 of an entry as 36 UTF-16 units, bytes 72 to 143; the loop
    // stops at the first zero unit or at the end of the field.
    for (std::size_t at = 72; at < 144 && LoadLe16(data, at); at += 2) name.push_back(LoadLe16(data, at));
    EXPECT_EQ(name, L"Basic data partition");
}

TEST_F(DiskOperationTest, LayoutFailuresGiveZero) {
    std::vector<BYTE> out(DiskOperation::kLayoutBufferBytes, 0xEE);
    // The controller has no disk interface, so the open fails before any query.
    EXPECT_EQ(DiskOperation::GetDiskLayout(nvmeController_, out.data(), 64), 0);  // no disk to open
    EXPECT_EQ(LoggedContaining(L"CreateFile() Error: "), 1);

    Disks().FailRequest(ahciDisk_, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, ERROR_IO_DEVICE);
    EXPECT_EQ(DiskOperation::GetDiskLayout(ahciDisk_, out.data(), 64), 0);
    EXPECT_TRUE(Logged(L"DiskOperation::GetDiskLayout -> IOCTL_DISK_GET_DRIVE_LAYOUT_EX Error: 1117\n"));

    // 34 GPT entries fill the buffer; a 35th does not fit.
    for (int count : {34, 35}) {
        sim::DriveLayout layout;
        layout.style = sim::PartitionStyle::GPT;
        for (int k = 0; k < count; ++k) {
            sim::Partition p;
            p.number = static_cast<std::uint32_t>(k + 1);
            layout.partitions.push_back(p);
        }
        ASSERT_TRUE(Disks().SetLayout(usbDisk_, layout));
        // 34 entries return 1, while 35 fail with error 122 (ERROR_INSUFFICIENT_BUFFER, as logged
        // below), so the query's buffer holds at most 34 GPT entries.
        EXPECT_EQ(DiskOperation::GetDiskLayout(usbDisk_, out.data(), 64), count == 34 ? 1 : 0) << count;
    }
    EXPECT_TRUE(Logged(L"DiskOperation::GetDiskLayout -> IOCTL_DISK_GET_DRIVE_LAYOUT_EX Error: 122\n"));
    // Only 64 bytes were asked for, so neither the full nor the failed query writes past byte 64.
    for (std::size_t k = 64; k < out.size(); ++k) ASSERT_EQ(out[k], 0xEE) << "byte " << k;
}

TEST_F(DiskOperationTest, PartitionLocationOfALetter) {
    // -7 is a sentinel: the outputs are only written when the lookup succeeds.
    int disk = -7, partition = -7;
    EXPECT_EQ(DiskOperation::GetPartitionLocation(L'F', disk, partition), 1);
    EXPECT_EQ(disk, 2);
    EXPECT_EQ(partition, 2);
    EXPECT_TRUE(Logged(L"DiskOperation::GetPartitionLocation -> 7 2 2\n"));
    EXPECT_EQ(DiskOperation::GetPartitionLocation(L'C', disk, partition), 1);
    EXPECT_EQ(disk, 0);
    EXPECT_EQ(partition, static_cast<int>(sim::kSystemPartition));

    // No volume, or no disk behind the letter: the outputs stay.
    for (wchar_t letter : {L'Q', L'D'}) {
        // Q: has no volume to open and D: has no disk number, so both return 0 and leave the
        // outputs untouched.
        disk = partition = -7;
        EXPECT_EQ(DiskOperation::GetPartitionLocation(letter, disk, partition), 0);
        EXPECT_EQ(disk, -7);
        EXPECT_EQ(partition, -7);
    }
    EXPECT_TRUE(Logged(L"DiskOperation::GetPartitionLocation -> IOCTL_STORAGE_GET_DEVICE_NUMBER Error: 1\n"));
}

TEST_F(DiskOperationTest, DriveLetterOfAPartition) {
    struct Case {
        int disk;
        int partition;
        int result, index;
    };
    const Case cases[] = {
        {0, 3, 1, 2},    // C is index 2
        {2, 1, 1, 4},    // E, past the letter D that tells no location
        {2, 2, 1, 5},    // F
        {3, 1, 1, 6},    // G
        {3, 2, 0, -1},   // only on B, which is never looked at
        {2, 3, 0, -1},   // no such partition
        {9, 1, 0, -1},   // no such disk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disk << "/" << c.partition);
        int index = -1;
        // The index is the letter's place counting from A as 0, so C is 2 and E is 4; the walk
        // does not consider B, so disk 3 partition 2 gives 0 even though B: sits there.
        EXPECT_EQ(DiskOperation::GetPartitionDriveLetter(c.disk, static_cast<BYTE>(c.partition), index), c.result);
        EXPECT_EQ(index, c.index);
    }
    // A letter that tells no location is skipped, not compared or logged with stale values.
    EXPECT_EQ(LoggedContaining(L"driveLetter: D"), 0);
    EXPECT_EQ(LoggedContaining(L"driveLetter: B"), 0);
    EXPECT_TRUE(Logged(L"DiskOperation::GetPartitionDriveLetter -> driveLetter: C, diskIndex: 0, partitionIndex: 3\n"));

    // No letters at all.
    for (wchar_t letter : {L'B', L'C', L'D', L'E', L'F', L'G'}) Disks().RemoveVolume(letter);
    int index = -1;
    EXPECT_EQ(GetLogicalDrives(), 0u);
    EXPECT_EQ(DiskOperation::GetPartitionDriveLetter(0, 3, index), 0);
    EXPECT_EQ(index, -1);
}

TEST_F(DiskOperationTest, AFailedOpenIsNeverClosed) {
    const std::wstring ahciPath = Node(ahciDisk_).interfaces[0].path;
    // Sharing violations (32) on the AHCI interface path, PhysicalDrive3 and the G: volume make
    // every open in the calls below fail at CreateFile.
    Disks().FailOpen(ahciPath, ERROR_SHARING_VIOLATION);
    Disks().FailOpen(L"\\\\.\\PhysicalDrive3", ERROR_SHARING_VIOLATION);
    Disks().FailOpen(L"\\\\.\\g:", ERROR_SHARING_VIOLATION);
    const std::size_t strayBefore = sim::StrayHandleCloses();
    int disk = 0, partition = 0, index = 0;
    std::vector<BYTE> out(64, 0);
    struct Call {
        const char* name;
        std::function<bool()> failed;
    };
    const Call calls[] = {
        {"OpenDevice", [] { return DiskOperation::OpenDevice(L"\\\\.\\g:") == INVALID_HANDLE_VALUE; }},
        {"OpenDisk", [&] { return DiskOperation::OpenDisk(ahciDisk_) == INVALID_HANDLE_VALUE; }},
        {"OpenDiskByNum", [] { return DiskOperation::OpenDiskByNum(3) == INVALID_HANDLE_VALUE; }},
        {"GetDiskNum by instance", [&] { return DiskOperation::GetDiskNum(ahciDisk_) == -1; }},
        {"GetDiskNum by letter", [] { return DiskOperation::GetDiskNum(L'G') == -1; }},
        {"DeleteDriveLayout", [] { return DiskOperation::DeleteDriveLayout(3) == 0; }},
        {"GetDiskLayout", [&] { return DiskOperation::GetDiskLayout(ahciDisk_, out.data(), 64) == 0; }},
        {"GetPartitionLocation", [&] { return DiskOperation::GetPartitionLocation(L'G', disk, partition) == 0; }},
        {"GetPartitionDriveLetter", [&] { return DiskOperation::GetPartitionDriveLetter(3, 1, index) == 0; }},
    };
    // Each call must return its failure value; the stray-close check after the loop shows none of
    // them closed the failed INVALID_HANDLE_VALUE.
    for (const Call& c : calls) EXPECT_TRUE(c.failed()) << c.name;
    EXPECT_EQ(sim::StrayHandleCloses(), strayBefore);
    // OpenDisk itself, OpenDiskByNum, and OpenDisk in GetDiskNum and GetDiskLayout.
    EXPECT_EQ(LoggedContaining(L"Open Card Fail, Getlasterror: 32!"), 4);
    EXPECT_TRUE(Logged(L"CreateFile() Error: 32\n"));
    // DeleteDriveLayout(3) failed at its open, so the USB disk's layout was never deleted.
    EXPECT_EQ(Disks().LayoutDeletes(usbDisk_), 0u);
}

}  // namespace
