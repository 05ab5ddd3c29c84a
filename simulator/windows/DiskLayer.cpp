/*
 * Keeps the simulated machine's disk state in a DiskLayer::State that Sync refreshes from the
 * device tree: every public method takes lock_ and then calls Sync, which compares the tree's
 * generation and version with the cached ones. A new generation discards all state, while a new
 * version only renumbers the present disk nodes in tree order and seeds the system disk's GPT
 * layout and volume C: once per generation. Layouts, letters, the system folder and planned faults
 * sit in maps keyed by node id, letter, upper-cased path or (disk, request code). Volumes on
 * removed partitions disappear only when UpdateProperties runs after DeleteLayout or SetLayout.
 */
#include "simulator/windows/DiskLayer.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <unordered_map>
#include <utility>

#include "device/WinDeviceTree.h"
#include "simulator/windows/WinGuidText.h"

namespace sim {

namespace {

// Sector size in bytes; the GPT areas below are counted in these sectors, so the head is 17408
// bytes and the tail 16896.
constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kMiB = 1024 * 1024;
// A GPT disk keeps its header and 128 entries in the first 34 sectors and a copy of them
// in the last 33.
constexpr std::uint64_t kGptHeadBytes = 34 * kSector;
constexpr std::uint64_t kGptTailBytes = 33 * kSector;

// Partition type GUIDs used only by SystemLayout for its three partitions.
constexpr GUID kEfiSystemType = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
constexpr GUID kReservedType = {0xE3C9E316, 0x0B5C, 0x4DB8, {0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE}};
constexpr GUID kBasicDataType = {0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};

// Upper-cases letters so that IsLetter, which accepts only 'A' to 'Z', also takes lower-case
// input; 'c' becomes 'C'.
wchar_t UpperLetter(wchar_t letter) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(letter))); }

bool IsLetter(wchar_t letter) { return letter >= L'A' && letter <= L'Z'; }

// Builds the case-insensitive keys of openFailures, so FailOpen and OpenError agree whatever case
// the path is written in.
std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = UpperLetter(c);
    return text;
}

// Matches by partition number, not by position in the list; a layout whose only partition has
// number 3 holds partition 3 but not 1.
bool HoldsPartition(const DriveLayout& layout, std::uint32_t partition) {
    return std::any_of(layout.partitions.begin(), layout.partitions.end(),
                       [partition](const Partition& p) { return p.number == partition; });
}

}  // namespace

// The disk interface class text is built once; a node counts as a disk when any of its interfaces
// matches it, ignoring case.
bool IsDiskNode(const DeviceNode& node) {
    static const std::wstring disk = GuidText(GUID_DEVINTERFACE_DISK);
    for (const DeviceInterface& i : node.interfaces)
        if (SameTextNoCase(i.classGuid, disk)) return true;
    return false;
}

DriveLayout SystemLayout(std::uint64_t bytes) {
    DriveLayout layout;
    layout.style = PartitionStyle::GPT;
    layout.gptDiskId = {0x6F1D2C3B, 0x4A5E, 0x4B7C, {0x9D, 0x8E, 0x1F, 0x20, 0x31, 0x42, 0x53, 0x64}};
    layout.gptUsableOffset = kGptHeadBytes;
    layout.gptUsableLength = bytes - kGptHeadBytes - kGptTailBytes;
    // Data partition end, rounded down to a whole MiB below the tail copy: for 512,000,000,000
    // bytes, 511,999,983,104 rounds down to 511,999,737,856.
    const std::uint64_t end = (bytes - kGptTailBytes) / kMiB * kMiB;
    // EFI partition runs from 1 MiB to 101 MiB and the reserved one from 101 to 117 MiB, so the
    // data partition starts right after them.
    Partition efi{1, 1 * kMiB, 100 * kMiB, 0, false, kEfiSystemType, {}, L"EFI system partition"};
    efi.gptId = {0x0A1B2C3D, 0x0001, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x01}};
    Partition reserved{2, 101 * kMiB, 16 * kMiB, 0, false, kReservedType, {}, L"Microsoft reserved partition"};
    reserved.gptId = {0x0A1B2C3D, 0x0002, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x02}};
    Partition data{kSystemPartition, 117 * kMiB, end - 117 * kMiB, 0, false, kBasicDataType, {},
                   L"Basic data partition"};
    data.gptId = {0x0A1B2C3D, 0x0003, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x03}};
    layout.partitions = {efi, reserved, data};
    return layout;
}

// All per-generation state; a fresh State is made whenever the tree's generation changes, which
// resets every map and the system folder.
struct DiskLayer::State {
    std::uint64_t generation = 0;
    // False until the first Sync has built the disk list, so version 0 is never taken as already
    // up to date.
    bool haveDisks = false;
    std::uint64_t version = 0;     // of the tree that `disks` shows
    std::vector<DevInstId> disks;  // present, in tree order
    // Disk id to its PhysicalDrive number, which is its index in `disks`.
    std::unordered_map<DevInstId, std::uint32_t> numbers;  // of `disks`
    bool systemSeeded = false;
    std::map<DevInstId, DriveLayout> layouts;
    std::map<DevInstId, unsigned> deletes, updates;
    std::map<wchar_t, VolumeInfo> volumes;  // by upper-case letter
    std::wstring systemDirectory = L"C:\\Windows\\system32";
    DWORD systemDirectoryError = 0;
    std::map<std::wstring, DWORD> openFailures;  // by upper-case path
    std::map<std::pair<DevInstId, DWORD>, DWORD> requestFailures;

    // Presence means being a disk of the tree version last synced, not merely having a layout or
    // volume entry.
    bool Present(DevInstId disk) const { return numbers.count(disk) != 0; }
};

DiskLayer::DiskLayer(DeviceNodes& tree) : tree_(tree) {}
DiskLayer::~DiskLayer() = default;

// Caller must hold lock_.
DiskLayer::State& DiskLayer::Sync() {
    std::uint64_t version = 0, generation = 0;
    const NodeList nodes = tree_.Nodes(&version, &generation);
    if (!state_ || state_->generation != generation) {
        state_ = std::make_unique<State>();
        state_->generation = generation;
    }
    State& s = *state_;
    // Same version: the cached disk list and numbers still match the tree, so nothing is rebuilt.
    if (s.haveDisks && s.version == version) return s;
    s.haveDisks = true;
    s.version = version;
    s.disks.clear();
    s.numbers.clear();
    for (const NodeRef& node : *nodes) {
        if (!node->present || !IsDiskNode(*node)) continue;
        // The number is taken before push_back, so it equals the index and DiskAt(NumberOf(d))
        // gives d back.
        s.numbers[node->id] = static_cast<std::uint32_t>(s.disks.size());
        s.disks.push_back(node->id);
        // Seeded once per generation, so a later version change does not overwrite a layout the
        // test set or restore a removed C:.
        if (!s.systemSeeded && SameTextNoCase(node->instanceId, kSystemDiskInstanceId)) {
            s.systemSeeded = true;
            s.layouts[node->id] = SystemLayout(kSystemDiskBytes);
            s.volumes[L'C'] = {node->id, kSystemPartition};
        }
    }
    return s;
}

// Requires lock_ held by the caller; id 0 never counts as a disk.
bool DiskLayer::IsDiskLocked(DevInstId id) { return id != 0 && Sync().Present(id); }

std::vector<DevInstId> DiskLayer::Disks() {
    std::lock_guard<std::mutex> lock(lock_);
    return Sync().disks;
}

std::optional<std::uint32_t> DiskLayer::NumberOf(DevInstId disk) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto& numbers = Sync().numbers;
    auto it = numbers.find(disk);
    if (it == numbers.end()) return std::nullopt;
    return it->second;
}

std::optional<DevInstId> DiskLayer::DiskAt(std::uint32_t number) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto& disks = Sync().disks;
    // Numbers past the last present disk give no disk.
    if (number >= disks.size()) return std::nullopt;
    return disks[number];
}

bool DiskLayer::SetLayout(DevInstId disk, DriveLayout layout) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!IsDiskLocked(disk)) return false;
    Sync().layouts[disk] = std::move(layout);
    return true;
}

DriveLayout DiskLayer::Layout(DevInstId disk) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto& layouts = Sync().layouts;
    auto it = layouts.find(disk);
    // A disk never given a layout, present or not, reads as RAW with no partitions.
    return it == layouts.end() ? DriveLayout{} : it->second;
}

unsigned DiskLayer::LayoutDeletes(DevInstId disk) {
    std::lock_guard<std::mutex> lock(lock_);
    auto& deletes = Sync().deletes;
    auto it = deletes.find(disk);
    // A disk that was never asked for gives 0.
    return it == deletes.end() ? 0 : it->second;
}

unsigned DiskLayer::PropertyUpdates(DevInstId disk) {
    std::lock_guard<std::mutex> lock(lock_);
    auto& updates = Sync().updates;
    auto it = updates.find(disk);
    return it == updates.end() ? 0 : it->second;
}

bool DiskLayer::AddVolume(wchar_t letter, DevInstId disk, std::uint32_t partition) {
    // Upper-casing before the checks lets 'd' and 'D' name the same entry.
    letter = UpperLetter(letter);
    std::lock_guard<std::mutex> lock(lock_);
    State& s = Sync();
    if (!IsLetter(letter) || s.volumes.count(letter) || !IsDiskLocked(disk)) return false;
    auto layout = s.layouts.find(disk);
    // The partition must already be in the disk's layout, so SetLayout has to come first.
    if (layout == s.layouts.end() || !HoldsPartition(layout->second, partition)) return false;
    s.volumes[letter] = {disk, partition};
    return true;
}

bool DiskLayer::AddForeignLetter(wchar_t letter) {
    letter = UpperLetter(letter);
    std::lock_guard<std::mutex> lock(lock_);
    State& s = Sync();
    if (!IsLetter(letter) || s.volumes.count(letter)) return false;
    // Disk id 0 marks a letter with no disk behind it.
    s.volumes[letter] = {};
    return true;
}

void DiskLayer::RemoveVolume(wchar_t letter) {
    std::lock_guard<std::mutex> lock(lock_);
    Sync().volumes.erase(UpperLetter(letter));
}

std::optional<VolumeInfo> DiskLayer::Volume(wchar_t letter) {
    std::lock_guard<std::mutex> lock(lock_);
    State& s = Sync();
    auto it = s.volumes.find(UpperLetter(letter));
    // A volume goes with its disk when the disk leaves the tree.
    if (it == s.volumes.end() || (it->second.disk != 0 && !s.Present(it->second.disk))) return std::nullopt;
    return it->second;
}

std::vector<wchar_t> DiskLayer::LettersOf(DevInstId disk) {
    std::lock_guard<std::mutex> lock(lock_);
    State& s = Sync();
    std::vector<wchar_t> letters;
    // Id 0 would otherwise match every foreign letter.
    if (disk == 0 || !s.Present(disk)) return letters;
    for (const auto& [letter, volume] : s.volumes)
        if (volume.disk == disk) letters.push_back(letter);
    return letters;
}

DWORD DiskLayer::LogicalDrives() {
    std::lock_guard<std::mutex> lock(lock_);
    State& s = Sync();
    DWORD mask = 0;
    for (const auto& [letter, volume] : s.volumes)
        if (volume.disk == 0 || s.Present(volume.disk)) mask |= DWORD{1} << (letter - L'A');
    return mask;
}

void DiskLayer::SetSystemDirectory(std::wstring path) {
    std::lock_guard<std::mutex> lock(lock_);
    Sync().systemDirectory = std::move(path);
}

std::wstring DiskLayer::SystemDirectory() {
    std::lock_guard<std::mutex> lock(lock_);
    return Sync().systemDirectory;
}

void DiskLayer::FailSystemDirectory(DWORD error) {
    std::lock_guard<std::mutex> lock(lock_);
    Sync().systemDirectoryError = error;
}

DWORD DiskLayer::SystemDirectoryError() {
    std::lock_guard<std::mutex> lock(lock_);
    return Sync().systemDirectoryError;
}

void DiskLayer::FailOpen(const std::wstring& path, DWORD error) {
    std::lock_guard<std::mutex> lock(lock_);
    auto& failures = Sync().openFailures;
    // Error 0 removes the entry instead of storing it.
    if (error) failures[Upper(path)] = error;
    else failures.erase(Upper(path));
}

std::optional<DWORD> DiskLayer::OpenError(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto& failures = Sync().openFailures;
    // Skips building the upper-cased key when no open fault is planned.
    if (failures.empty()) return std::nullopt;
    auto it = failures.find(Upper(path));
    if (it == failures.end()) return std::nullopt;
    return it->second;
}

void DiskLayer::FailRequest(DevInstId disk, DWORD ioControlCode, DWORD error) {
    std::lock_guard<std::mutex> lock(lock_);
    auto& failures = Sync().requestFailures;
    if (error) failures[{disk, ioControlCode}] = error;
    else failures.erase({disk, ioControlCode});
}

std::optional<DWORD> DiskLayer::RequestError(DevInstId disk, DWORD ioControlCode) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto& failures = Sync().requestFailures;
    auto it = failures.find({disk, ioControlCode});
    if (it == failures.end()) return std::nullopt;
    return it->second;
}

void DiskLayer::DeleteLayout(DevInstId disk) {
    std::lock_guard<std::mutex> lock(lock_);
    State& s = Sync();
    // Stores an explicit RAW layout and counts the call, without checking that the disk is
    // present; volumes are left for UpdateProperties to remove.
    s.layouts[disk] = DriveLayout{};
    ++s.deletes[disk];
}

void DiskLayer::UpdateProperties(DevInstId disk) {
    std::lock_guard<std::mutex> lock(lock_);
    State& s = Sync();
    const auto layout = s.layouts.find(disk);
    // Removes each volume of this disk whose partition number the current layout lacks, or every
    // one of its volumes when the disk has no layout entry; other disks' volumes are kept.
    for (auto it = s.volumes.begin(); it != s.volumes.end();) {
        const bool gone = it->second.disk == disk &&
                          (layout == s.layouts.end() || !HoldsPartition(layout->second, it->second.partition));
        // erase returns the following element, keeping the loop valid while removing.
        it = gone ? s.volumes.erase(it) : std::next(it);
    }
    ++s.updates[disk];
}

DiskLayer& TheDiskLayer() {
    static auto* disks = new DiskLayer(TheDeviceNodes());  // never destroyed: late threads may still call in
    return *disks;
}

}  // namespace sim
