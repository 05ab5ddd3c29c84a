// The disk functions over the bench's drives: a drive's disk number, path and IDENTIFY
// data through the SATA library's disk calls, the drive letters GetAllPath lists, and the
// partition removal as the production flow runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "VtxSSD_fixture.h"
#include "device/DeviceOperation.h"
#include "device/DiskOperation.h"
#include "simulator/firmware/SimDrive.h"
#include "simulator/windows/DeviceIoState.h"
#include "simulator/windows/DiskLayer.h"
#include "tests/support/DiskLayouts.h"

namespace {

using dctest::MbrLayout;
using vtxtest::BenchTest;

class DiskOperationBench : public BenchTest {
protected:
    // The drive's disk: an NVMe controller's first child, else the scanned SATA disk.
    static DEVINST DiskOf(const sim::DriveKey& key) {
        DEVINST disk = 0;
        sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) { disk = d.diskNode(); });
        return disk;
    }
};

TEST_F(DiskOperationBench, DiskNumberPathAndIdentifyThroughTheDiskCalls) {
    const std::size_t strayBefore = sim::StrayHandleCloses();
    std::vector<int> numbers;
    for (auto& [ssd, key] : drives_) {
        const auto spec = sim::TheBench().Spec(key);
        ASSERT_TRUE(spec);
        SCOPED_TRACE(spec->section);
        const DEVINST disk = DiskOf(key);
        const int number = DiskOperation::GetDiskNum(disk);
        ASSERT_GE(number, 1);  // disk 0 is the system disk
        EXPECT_EQ(number, sim::TheBench().DiskNumber(key).value_or(-1));
        numbers.push_back(number);

        // The SATA library's disk calls reach the same drive by that number.
        std::wstring path, interfacePath;
        ASSERT_EQ(DeviceOperation::GetDevPathForCreatefile(disk, GUID_DEVINTERFACE_DISK, interfacePath), 1);
        ASSERT_NE(DiskOpen(number, 0), 0);
        EXPECT_NE(DiskGetDiskPath(path, 0), 0);
        EXPECT_EQ(path, interfacePath);
        std::array<std::uint8_t, 512> identify{};
        const int identified = DiskIdentify(identify.data(), 0);
        EXPECT_NE(DiskClose(0), 0);
        if (spec->bus == sim::Bus::NVMe) {
            EXPECT_EQ(identified, 0);  // an NVMe disk takes no ATA commands
            continue;
        }
        ASSERT_NE(identified, 0);
        std::array<std::uint8_t, 512> direct{};
        sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) { direct = d.AtaIdentify(); });
        EXPECT_EQ(identify, direct);
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    // The system disk is no drive of the bench.
    EXPECT_EQ(DiskOpen(0, 0), 0);
    EXPECT_EQ(DiskOperation::GetSystemDiskNum(), 0);
    EXPECT_EQ(sim::StrayHandleCloses(), strayBefore);
}

TEST_F(DiskOperationBench, GetAllPathListsTheVolumesOfTheDrivesDisk) {
    std::wstring all;  // every letter but the system's C
    for (wchar_t c = L'A'; c <= L'Z'; ++c)
        if (c != L'C') all += std::wstring(all.empty() ? L"" : L" ") + c;
    struct Case {
        const char* name;
        std::vector<wchar_t> letters;  // in the order the volumes are added
        int result;
        std::wstring listed;
    };
    std::vector<wchar_t> allLetters;
    for (wchar_t c : all)
        if (c != L' ') allLetters.push_back(c);
    const Case cases[] = {
        {"none", {}, 0, L""},
        {"three, listed A first", {L'K', L'E', L'H'}, 1, L"E H K"},
        {"the 25 letters left", allLetters, 1, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(std::nullopt);
        auto& [ssd, key] = Drive(sim::Library::SATA, 0);
        const DEVINST disk = DiskOf(key);
        ASSERT_TRUE(sim::TheDiskLayer().SetLayout(disk, MbrLayout(static_cast<int>(c.letters.size()))));
        for (std::size_t k = 0; k < c.letters.size(); ++k)
            ASSERT_TRUE(sim::TheDiskLayer().AddVolume(c.letters[k], disk, static_cast<std::uint32_t>(k + 1)));
        EXPECT_EQ(ssd->GetAllPath(), c.result);
        EXPECT_EQ(ssd->m_strDriveLetters, c.listed);
        // No other drive sees them.
        auto& [nvme, nvmeKey] = Drive(sim::Library::NVMe, 0);
        EXPECT_EQ(nvme->GetAllPath(), 0);
        EXPECT_EQ(nvme->m_strDriveLetters, L"");
    }
}

TEST_F(DiskOperationBench, PartitionRemovalOfADrive) {
    // As the production flow removes a drive's partitions: its letters, its disk number,
    // then the layout.
    auto& [ssd, key] = Drive(sim::Library::NVMe, 1);
    const DEVINST disk = DiskOf(key);
    ASSERT_TRUE(sim::TheDiskLayer().SetLayout(disk, MbrLayout(2)));
    ASSERT_TRUE(sim::TheDiskLayer().AddVolume(L'E', disk, 1));
    ASSERT_TRUE(sim::TheDiskLayer().AddVolume(L'F', disk, 2));
    ASSERT_EQ(ssd->GetAllPath(), 1);
    EXPECT_EQ(ssd->m_strDriveLetters, L"E F");

    const int number = DiskOperation::GetDiskNum(disk);
    ASSERT_GE(number, 1);
    EXPECT_EQ(DiskOperation::DeleteDriveLayout(static_cast<unsigned>(number)), 1);
    EXPECT_EQ(sim::TheDiskLayer().Layout(disk).style, sim::PartitionStyle::RAW);
    EXPECT_EQ(ssd->GetAllPath(), 0);
    EXPECT_EQ(ssd->m_strDriveLetters, L"");
    // The system disk and its C: stay.
    EXPECT_EQ(sim::TheDiskLayer().Layout(sim::TheDiskLayer().DiskAt(0).value_or(0)).partitions.size(), 3u);
    EXPECT_EQ(DiskOperation::GetDiskNum(L'C'), 0);

    // A bench reload starts the disks again: no volumes but the system's.
    Load(std::nullopt);
    EXPECT_EQ(GetLogicalDrives(), 1u << (L'C' - L'A'));
}

}  // namespace
