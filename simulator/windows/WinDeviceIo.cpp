// Device input and output over the simulated tree.  A handle names what was opened: the
// device whose interface path was opened, the n-th disk for "\\\\.\\PhysicalDriveN", or
// a volume "\\\\.\\X:".  USB hub requests are answered from the hub node's ports and
// children, disk and volume requests from the disk layer (simulator/windows/DiskLayer.h).
#include "device/WinDeviceIo.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "device/WinDeviceTree.h"
#include "foundation/ByteOrder.h"
#include "platform/text.h"
#include "simulator/windows/DeviceIoState.h"
#include "simulator/windows/DeviceNodes.h"
#include "simulator/windows/TreeSchedule.h"
#include "simulator/windows/DiskLayer.h"
#include "simulator/windows/WinDiskIo.h"

namespace {

using sim::DeviceNode;
using sim::DevInstId;
using sim::OpenTarget;
using Request = sim::IoRequest;

// Maps handle values to what was opened. The values start at 0x7D00000 and rise by 4 on each Open,
// so they are multiples of 4 and a closed handle's value is not handed out again.
class HandleTable {
public:
    HANDLE Open(OpenTarget target) {
        std::lock_guard<std::mutex> lock(lock_);
        next_ += 4;
        open_.emplace(next_, target);
        return reinterpret_cast<HANDLE>(next_);
    }
    bool Close(HANDLE h) {
        std::lock_guard<std::mutex> lock(lock_);
        if (open_.erase(reinterpret_cast<std::uintptr_t>(h)) > 0) return true;
        // A close of a handle that is unknown or already closed is counted, and StrayHandleCloses
        // reports the count.
        ++strayCloses_;
        return false;
    }
    // The target is returned by value, so callers can use it after the lock is released.
    std::optional<OpenTarget> Target(HANDLE h) const {
        std::lock_guard<std::mutex> lock(lock_);
        auto it = open_.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == open_.end()) return std::nullopt;
        return it->second;
    }
    std::size_t Count() const {
        std::lock_guard<std::mutex> lock(lock_);
        return open_.size();
    }
    std::size_t StrayCloses() const {
        std::lock_guard<std::mutex> lock(lock_);
        return strayCloses_;
    }

private:
    mutable std::mutex lock_;
    std::map<std::uintptr_t, OpenTarget> open_;
    std::uintptr_t next_ = 0x7D00000;
    std::size_t strayCloses_ = 0;
};

HandleTable& Handles() {
    static auto* table = new HandleTable;  // never destroyed: late threads may still call in
    return *table;
}

// Raw firmware tables. The first 4 bytes of each serve as its id in the firmware-table calls.
struct AcpiTables {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> tables;
};

AcpiTables& Acpi() {
    static auto* tables = new AcpiTables;
    return *tables;
}

sim::DeviceNodes& Nodes() { return sim::TheDeviceNodes(); }

// Sets the last error and returns FALSE, so a failing path can be written as `return Fail(...)`.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// The prefix is matched without regard to case, and only digits may follow it, up to the end. For
// example, "\\.\PhysicalDrive12" gives disk 12. The bare prefix, or "\\.\PhysicalDrive1x", gives
// none.
std::optional<DevInstId> PhysicalDrive(const std::wstring& path) {
    const std::wstring prefix = L"\\\\.\\PhysicalDrive";
    if (path.size() <= prefix.size() || !sim::SameTextNoCase(path.substr(0, prefix.size()), prefix))
        return std::nullopt;
    std::uint32_t number = 0;
    for (std::size_t k = prefix.size(); k < path.size(); ++k) {
        // The path is refused once the number passes 100000 before another digit is added, so the
        // multiply cannot overflow 32 bits.
        if (path[k] < L'0' || path[k] > L'9' || number > 100000) return std::nullopt;
        number = number * 10 + static_cast<std::uint32_t>(path[k] - L'0');
    }
    return sim::TheDiskLayer().DiskAt(number);
}

std::optional<DevInstId> InterfaceOwner(const std::wstring& path) {
    const sim::NodeList nodes = Nodes().Nodes();  // held: the loop must not outlive it
    for (const sim::NodeRef& node : *nodes) {
        // Only present nodes' interface paths can be opened, and the path is compared without
        // regard to case.
        if (!node->present) continue;
        for (const sim::DeviceInterface& i : node->interfaces)
            if (sim::SameTextNoCase(i.path, path)) return node->id;
    }
    return std::nullopt;
}

// What the path names, or none.
std::optional<OpenTarget> TargetOf(const std::wstring& path) {
    OpenTarget target;
    // Volume paths are tried first. The target names the volume's disk node and keeps the letter,
    // so DeviceIoControl routes the handle to volume requests.
    if (auto letter = sim::VolumeLetter(path)) {
        const auto volume = sim::TheDiskLayer().Volume(*letter);
        if (!volume) return std::nullopt;
        target.node = volume->disk;
        target.volume = *letter;
        return target;
    }
    auto node = PhysicalDrive(path);
    // A path that does not name a known physical drive is then tried as an interface path.
    if (!node) node = InterfaceOwner(path);
    if (!node) return std::nullopt;
    target.node = *node;
    return target;
}

// The present child of a hub on a port (ports count from 1).
sim::NodeRef DeviceOnPort(const DeviceNode& hub, std::uint32_t port) {
    // A child matches when its SPDRP_ADDRESS equals the port. Children with no address, and
    // children that are not present, are skipped, so a port whose device is gone reads as empty.
    for (DevInstId id : hub.children) {
        auto child = Nodes().Get(id);
        if (!child || !child->present) continue;
        auto address = child->numberProps.find(SPDRP_ADDRESS);
        if (address != child->numberProps.end() && address->second == port) return child;
    }
    return nullptr;
}

// Reply sizes in bytes, which the hub requests below fill and report as returned.
constexpr DWORD kNodeInformationSize = 76;
constexpr DWORD kConnectionInformationSize = 35;  // without pipe entries
constexpr DWORD kDriverKeyNameHeader = 8;

BOOL HubPort(const DeviceNode& hub, const Request& r, std::uint32_t& port) {
    // Only hub nodes (hubPorts > 0) take port requests. The first 4 input bytes, little-endian,
    // give the port, which must lie in 1..hubPorts.
    if (hub.hubPorts <= 0) return Fail(ERROR_INVALID_FUNCTION);
    if (r.in.size() < 4) return Fail(ERROR_INVALID_PARAMETER);
    port = LoadLe32(r.in, 0);
    if (port == 0 || port > static_cast<std::uint32_t>(hub.hubPorts)) return Fail(ERROR_INVALID_PARAMETER);
    return 1;
}

BOOL NodeInformation(const DeviceNode& hub, Request& r) {
    if (hub.hubPorts <= 0) return Fail(ERROR_INVALID_FUNCTION);
    if (r.out.size() < kNodeInformationSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The whole reply is zeroed first, so every field not set below reads as 0.
    std::fill_n(r.out.begin(), kNodeInformationSize, std::uint8_t{0});
    StoreLe32(r.out, 0, 0);  // UsbHub
    r.out[4] = 9;            // hub descriptor: length, type, number of ports
    r.out[5] = 0x29;
    // The port count is clamped to 255 so it fits in one byte.
    r.out[6] = static_cast<std::uint8_t>(std::min(hub.hubPorts, 255));
    r.returned = kNodeInformationSize;
    return 1;
}

BOOL ConnectionInformation(const DeviceNode& hub, Request& r) {
    std::uint32_t port = 0;
    if (!HubPort(hub, r, port)) return 0;
    if (r.out.size() < kConnectionInformationSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::fill_n(r.out.begin(), kConnectionInformationSize, std::uint8_t{0});
    StoreLe32(r.out, 0, port);
    // An occupied port gets a device descriptor header, a byte at offset 24 that is 1 when the
    // attached device is itself a hub, and connected status at offset 31. An empty port gets only
    // the no-device status.
    if (auto device = DeviceOnPort(hub, port)) {
        r.out[4] = 18;  // device descriptor: length, type
        r.out[5] = 1;
        r.out[24] = device->hubPorts > 0 ? 1 : 0;
        StoreLe16(r.out, 25, static_cast<std::uint16_t>(port));
        StoreLe32(r.out, 31, USB_CONNECTION_DEVICE_CONNECTED);
    } else {
        StoreLe32(r.out, 31, USB_CONNECTION_NO_DEVICE);
    }
    r.returned = kConnectionInformationSize;
    return 1;
}

BOOL DriverKeyName(const DeviceNode& hub, Request& r) {
    std::uint32_t port = 0;
    if (!HubPort(hub, r, port)) return 0;
    // There must be room for the header plus one UTF-16 unit before the port's device is looked
    // up.
    if (r.out.size() < kDriverKeyNameHeader + 2) return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto device = DeviceOnPort(hub, port);
    if (!device) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    auto key = device->textProps.find(SPDRP_DRIVER);
    if (key == device->textProps.end()) return Fail(ERROR_INVALID_DATA);
    std::u16string name = plat::ToUtf16(key->second);
    name.push_back(u'\0');
    // Counts the header plus the name and its terminator, in bytes. For example, a 9-character key
    // gives 10 units, so 8 + 20 = 28.
    const auto actual = static_cast<DWORD>(kDriverKeyNameHeader + name.size() * 2);
    StoreLe32(r.out, 0, port);
    StoreLe32(r.out, 4, actual);
    // A short buffer gets the needed length and as much of the name as fits.
    const std::size_t units = std::min(name.size(), (r.out.size() - kDriverKeyNameHeader) / 2);
    for (std::size_t k = 0; k < units; ++k) StoreLe16(r.out, kDriverKeyNameHeader + 2 * k, name[k]);
    // Only the bytes actually written are reported as returned, so a short buffer returns less
    // than the length stored at offset 4.
    r.returned = static_cast<DWORD>(kDriverKeyNameHeader + units * 2);
    return 1;
}

// The hub requests a fault rule names.
const char* HubRequestName(DWORD code) {
    // Only these two hub requests can be failed by the bench's plan. The driver-key-name request
    // and disk requests get no hub fault check here.
    switch (code) {
    case IOCTL_USB_GET_NODE_INFORMATION: return "IOCTL_USB_GET_NODE_INFORMATION";
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION: return "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION";
    default: return nullptr;
    }
}

}  // namespace

namespace sim {

std::size_t OpenDeviceHandles() { return Handles().Count(); }

std::size_t StrayHandleCloses() { return Handles().StrayCloses(); }

void SetAcpiTables(std::vector<std::vector<std::uint8_t>> tables) {
    std::lock_guard<std::mutex> lock(Acpi().lock);
    Acpi().tables = std::move(tables);
}

}  // namespace sim

HANDLE CreateFileW(const wchar_t* fileName, DWORD desiredAccess, DWORD, void*, DWORD creationDisposition, DWORD,
                   HANDLE) {
    // Due tree changes run first, so an open made after waiting on the clock sees a drive that has
    // come back.
    sim::RunDueTreeChanges();
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition != OPEN_EXISTING) {  // devices are opened, never created
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring path = fileName;
    // The disk layer may refuse some paths with an error of its own before any lookup is made.
    if (auto error = sim::TheDiskLayer().OpenError(path)) {
        SetLastError(*error);
        return INVALID_HANDLE_VALUE;
    }
    auto target = TargetOf(path);
    if (!target) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The planned failure is asked about only after the path resolves, and it is asked about the
    // node the handle would name.
    if (sim::TreeCallFails("CreateFileW", target->node)) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return INVALID_HANDLE_VALUE;
    }
    // Only GENERIC_WRITE marks the handle writable. The share mode, attributes and template
    // arguments are ignored.
    target->writable = (desiredAccess & GENERIC_WRITE) != 0;
    SetLastError(ERROR_SUCCESS);
    return Handles().Open(*target);
}

BOOL CloseHandle(HANDLE handle) {
    // Handles this table never issued, or already closed, fail here and are counted as stray
    // closes.
    if (!Handles().Close(handle)) return Fail(ERROR_INVALID_HANDLE);
    return 1;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                     DWORD* bytesReturned, void* overlapped) {
    sim::RunDueTreeChanges();
    // It is zeroed first, so every failure reports 0 bytes.
    if (bytesReturned) *bytesReturned = 0;
    auto target = Handles().Target(device);
    if (!target) return Fail(ERROR_INVALID_HANDLE);
    // Overlapped I/O is not taken, and a nonzero size with a null buffer is refused.
    if (overlapped || (!inBuffer && inSize) || (!outBuffer && outSize)) return Fail(ERROR_INVALID_PARAMETER);

    // Requests that use one buffer for both directions read their input first.
    std::vector<std::uint8_t> in(inSize);
    if (inSize) std::memcpy(in.data(), inBuffer, inSize);
    Request r{in, std::span<std::uint8_t>(static_cast<std::uint8_t*>(outBuffer), outSize)};
    BOOL ok = 0;
    // Volume handles skip the node check and the hub fault plan. All other handles need their node
    // to still be present.
    if (target->volume) {
        ok = sim::AnswerVolumeRequest(*target, code, r);
    } else {
        auto node = Nodes().Get(target->node);
        // A node that has left the tree, or is no longer present, since the open makes every
        // request fail.
        if (!node || !node->present) return Fail(ERROR_DEVICE_NOT_CONNECTED);
        if (const char* name = HubRequestName(code); name && sim::TreeCallFails(name, target->node))
            return Fail(ERROR_DEVICE_NOT_CONNECTED);
        switch (code) {
        case IOCTL_USB_GET_NODE_INFORMATION: ok = NodeInformation(*node, r); break;
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION: ok = ConnectionInformation(*node, r); break;
        case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME: ok = DriverKeyName(*node, r); break;
        // Any other code goes to the disk layer when it is a disk request, and otherwise fails
        // with ERROR_INVALID_FUNCTION.
        default: ok = sim::IsDiskRequest(code) ? sim::AnswerDiskRequest(*target, *node, code, r)
                                               : Fail(ERROR_INVALID_FUNCTION);
        }
    }
    // bytesReturned and ERROR_SUCCESS are set only on success. A failure keeps the error its
    // handler set.
    if (ok && bytesReturned) *bytesReturned = r.returned;
    if (ok) SetLastError(ERROR_SUCCESS);
    return ok;
}

// Joins the 4-byte ids of every table at least 4 bytes long, so two such tables give 8. The needed
// size is returned whether or not it fits, and the ids are copied only when the buffer holds them
// all.
UINT EnumSystemFirmwareTables(DWORD provider, void* buffer, DWORD bufferSize) {
    if (provider != FIRMWARE_TABLE_PROVIDER_ACPI) return Fail(ERROR_INVALID_FUNCTION);
    std::lock_guard<std::mutex> lock(Acpi().lock);
    std::vector<std::uint8_t> ids;
    for (const auto& table : Acpi().tables)
        if (table.size() >= 4) ids.insert(ids.end(), table.begin(), table.begin() + 4);
    // With no usable tables the call returns 0 with ERROR_NOT_FOUND.
    if (ids.empty()) return Fail(ERROR_NOT_FOUND);
    if (buffer && bufferSize >= ids.size()) std::memcpy(buffer, ids.data(), ids.size());
    return static_cast<UINT>(ids.size());
}

UINT GetSystemFirmwareTable(DWORD provider, DWORD tableId, void* buffer, DWORD bufferSize) {
    if (provider != FIRMWARE_TABLE_PROVIDER_ACPI) return Fail(ERROR_INVALID_FUNCTION);
    std::lock_guard<std::mutex> lock(Acpi().lock);
    for (const auto& table : Acpi().tables) {
        // The id is compared with the table's first 4 bytes read as a little-endian 32-bit number,
        // and the first match wins.
        if (table.size() < 4 || LoadLe32(table, 0) != tableId) continue;
        // The table's size is returned even when the buffer is too small, so a caller can retry
        // with that size.
        if (buffer && bufferSize >= table.size()) std::memcpy(buffer, table.data(), table.size());
        return static_cast<UINT>(table.size());
    }
    return Fail(ERROR_NOT_FOUND);
}
