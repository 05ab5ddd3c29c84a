#pragma once
// The disks of the simulated machine as Windows sees them: the present disks of the device
// tree numbered in tree order ("\\\\.\\PhysicalDriveN"), each disk's drive layout, the
// volumes with their drive letters ("\\\\.\\X:"), the system folder, and faults that tests
// plan.  The device I/O stand-ins answer from it, and tests inspect and set it here.
// Nothing in it reaches a block device of the machine it runs on.
//
// Its state belongs to one device tree: when the tree is cleared (a bench reload), the
// layouts, volumes, settings and faults go back to the start.  A disk that was never given
// a layout is raw; the system disk that the tree builder adds starts with its system
// layout and the volume C:, and the system folder is "C:\\Windows\\system32".
// Thread-safe.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/WinTypes.h"
#include "simulator/windows/DeviceNodes.h"

namespace sim {

// The system disk's instance identifier: a disk on an NVMe controller of another maker.
inline constexpr const wchar_t* kSystemDiskInstanceId =
    L"SCSI\\DISK&VEN_NVME&PROD_SYSTEM_DISK\\5&2A5B1C3D&0&000000";
inline constexpr std::uint64_t kSystemDiskBytes = 512ull * 1000 * 1000 * 1000;
inline constexpr std::uint32_t kSystemPartition = 3;  // the partition of C:

// PARTITION_STYLE values.
enum class PartitionStyle : std::uint32_t { MBR = 0, GPT = 1, RAW = 2 };

struct Partition {
    std::uint32_t number = 0;  // from 1
    std::uint64_t offset = 0;  // bytes from the start of the disk
    std::uint64_t length = 0;  // bytes
    std::uint8_t mbrType = 0;  // MBR: the partition type byte (0x07 NTFS)
    bool bootable = false;     // MBR: the boot indicator
    GUID gptType{};            // GPT: the partition type
    GUID gptId{};              // GPT: the partition's own identifier
    std::wstring name;         // GPT: at most 36 characters
};

struct DriveLayout {
    PartitionStyle style = PartitionStyle::RAW;
    std::uint32_t mbrSignature = 0;
    GUID gptDiskId{};
    std::uint64_t gptUsableOffset = 0, gptUsableLength = 0;  // bytes
    std::vector<Partition> partitions;
};

// The layout Windows gives a system disk of `bytes` bytes: EFI system, reserved and basic
// data partitions (the last is C:).
DriveLayout SystemLayout(std::uint64_t bytes);

// A node with a disk interface.
bool IsDiskNode(const DeviceNode& node);

struct VolumeInfo {
    DevInstId disk = 0;          // 0: a letter that names no volume on a disk
    std::uint32_t partition = 0;
};

class DiskLayer {
public:
    // ---- disks ----
    // The present disks (nodes with a disk interface) in the order the system numbers them.
    std::vector<DevInstId> Disks();
    std::optional<std::uint32_t> NumberOf(DevInstId disk);
    std::optional<DevInstId> DiskAt(std::uint32_t number);

    // ---- drive layouts ----
    // False for a node that is no disk of the tree.
    bool SetLayout(DevInstId disk, DriveLayout layout);
    DriveLayout Layout(DevInstId disk);
    // Successful IOCTL_DISK_DELETE_DRIVE_LAYOUT and IOCTL_DISK_UPDATE_PROPERTIES requests.
    unsigned LayoutDeletes(DevInstId disk);
    unsigned PropertyUpdates(DevInstId disk);

    // ---- volumes ----
    // A volume on a partition of the disk's layout.  False for a letter outside A to Z or
    // already used, a node that is no disk, or a partition the layout does not hold.
    bool AddVolume(wchar_t letter, DevInstId disk, std::uint32_t partition);
    // A letter with no disk behind it (an optical drive without a medium, a network
    // share): it is in the drive mask and opens, but answers no disk request.
    bool AddForeignLetter(wchar_t letter);
    void RemoveVolume(wchar_t letter);
    std::optional<VolumeInfo> Volume(wchar_t letter);  // any case
    // The letters of the disk's volumes, A first.
    std::vector<wchar_t> LettersOf(DevInstId disk);
    // Bit n set: the letter 'A' + n is in use.
    DWORD LogicalDrives();

    // ---- the system folder ----
    void SetSystemDirectory(std::wstring path);
    std::wstring SystemDirectory();
    // While error is not 0, asking for the system folder fails with it.
    void FailSystemDirectory(DWORD error);
    DWORD SystemDirectoryError();

    // ---- faults ----
    // Opening path (any case) fails with error; 0 opens it again.
    void FailOpen(const std::wstring& path, DWORD error);
    std::optional<DWORD> OpenError(const std::wstring& path);
    // The request code on the disk (through its own handles or its volumes') fails with
    // error; 0 answers it again.
    void FailRequest(DevInstId disk, DWORD ioControlCode, DWORD error);
    std::optional<DWORD> RequestError(DevInstId disk, DWORD ioControlCode);

    // ---- what the disk requests change ----
    // The layout removed: the disk is raw.  Its volumes stay until the properties are read.
    void DeleteLayout(DevInstId disk);
    // The system reads the layout again: volumes on partitions the layout no longer holds
    // are gone.
    void UpdateProperties(DevInstId disk);

    explicit DiskLayer(DeviceNodes& tree);
    DiskLayer(const DiskLayer&) = delete;
    DiskLayer& operator=(const DiskLayer&) = delete;
    ~DiskLayer();

private:
    struct State;
    State& Sync();  // under lock_: the state of the tree as it is now
    bool IsDiskLocked(DevInstId id);

    DeviceNodes& tree_;
    std::mutex lock_;
    std::unique_ptr<State> state_;
};

// The process's disks, over TheDeviceNodes().
DiskLayer& TheDiskLayer();

}  // namespace sim
