// The SetupDi... and CM_... stand-ins over the simulated device tree.  A device
// information set is a snapshot of the tree's members (and their interfaces) taken when
// the set is made, as on Windows; properties and node state are read live.
#include "device/WinDeviceTree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/ByteOrder.h"
#include "simulator/windows/DeviceNodes.h"
#include "simulator/windows/TreeSchedule.h"
#include "simulator/windows/WinGuidText.h"

namespace {

using sim::DeviceNode;
using sim::DevInstId;

// One device of a set: its node id, and the setup class GUID worked out when the set was made.
struct Member {
    DevInstId id = 0;
    GUID classGuid{};  // of its setup class
};

struct InterfaceEntry {
    std::size_t member = 0;  // index in the members
    sim::NodeRef node;       // the node as the set found it
    std::size_t index = 0;   // in the node's interfaces
    const sim::DeviceInterface& Interface() const { return node->interfaces[index]; }
};

// The members of a set and their interfaces.  Sets made from the same state of the tree
// with the same arguments share one, so making a set costs nothing while the tree stays
// as it is (every property read makes a set of all present devices).
struct Contents {
    std::vector<Member> members;
    std::vector<InterfaceEntry> interfaces;  // of the members, in member order
};

// The set's shared, read-only contents plus the state the installer calls write into it:
// property-change parameters, install flags and built driver lists, each keyed by member id.
struct DevInfoSet {
    std::shared_ptr<const Contents> contents;
    std::map<DevInstId, SP_PROPCHANGE_PARAMS> propChange;  // key 0: the whole set
    std::map<DevInstId, DWORD> installFlags;
    std::map<DevInstId, std::vector<sim::DriverInfo>> driverLists;

    const std::vector<Member>& members() const { return contents->members; }
    const std::vector<InterfaceEntry>& interfaces() const { return contents->interfaces; }
};

// Handles are numbers handed out by this table, never pointers, so a stale or forged
// handle is refused instead of followed.
class SetTable {
public:
    // Handles start at 0x5E70000 and rise by 4. Each Add and each Remove bumps changes_, which
    // makes every thread's cached contents in ContentsOf stale.
    HDEVINFO Add(std::unique_ptr<DevInfoSet> set) {
        std::lock_guard<std::mutex> lock(lock_);
        next_ += 4;
        sets_.emplace(next_, std::move(set));
        changes_.fetch_add(1, std::memory_order_release);
        return reinterpret_cast<HDEVINFO>(next_);
    }
    bool Remove(HDEVINFO handle) {
        std::lock_guard<std::mutex> lock(lock_);
        // An unknown handle leaves changes_ as it was.
        if (sets_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) return false;
        changes_.fetch_add(1, std::memory_order_release);
        return true;
    }
    // Runs fn on the set under the table's lock; ERROR_INVALID_HANDLE for an unknown handle.
    template <class Fn>
    BOOL With(HDEVINFO handle, Fn fn) {
        std::lock_guard<std::mutex> lock(lock_);
        auto it = sets_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == sets_.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // fn runs while the table's non-recursive mutex is held, so it must not call back into
        // With, Add, Remove or ContentsOf.
        return fn(*it->second);
    }
    // The members of the set, null for an unknown handle.  Walking a set member by member
    // is how every property read finds its device, so the thread keeps the contents of the
    // set it walks (the pointer stays good until its next call) and looks them up again
    // only once a set was made or destroyed since.
    const Contents* ContentsOf(HDEVINFO handle) {
        struct Walked {
            HDEVINFO handle = nullptr;
            std::uint64_t changes = 0;
            std::shared_ptr<const Contents> contents;
        };
        thread_local Walked walked;
        // The fast path takes no lock when the thread asks about the same handle and no set has
        // been made or destroyed since. Enumerating members 0..n of one set therefore takes the
        // lock once.
        if (walked.contents && walked.handle == handle && walked.changes == changes_.load(std::memory_order_acquire))
            return walked.contents.get();
        std::lock_guard<std::mutex> lock(lock_);
        auto it = sets_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == sets_.end()) return nullptr;
        // Holding the shared_ptr keeps the contents alive after their set is destroyed, until this
        // thread's next lookup replaces them.
        walked = {handle, changes_.load(std::memory_order_relaxed), it->second->contents};
        return walked.contents.get();
    }

private:
    std::mutex lock_;
    std::map<std::uintptr_t, std::unique_ptr<DevInfoSet>> sets_;
    std::uintptr_t next_ = 0x5E70000;
    std::atomic<std::uint64_t> changes_{0};  // sets made and destroyed
};

SetTable& Sets() {
    static auto* table = new SetTable;  // never destroyed: late threads may still call in
    return *table;
}

sim::DeviceNodes& Nodes() { return sim::TheDeviceNodes(); }

BOOL Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// The interface class GUID text is compared without regard to case.
bool HasInterface(const DeviceNode& node, const std::wstring& classGuid) {
    for (const sim::DeviceInterface& i : node.interfaces)
        if (sim::SameTextNoCase(i.classGuid, classGuid)) return true;
    return false;
}

// Takes the text before the first backslash, or the whole id when there is none. For example,
// "PCI\X\1" gives "PCI".
std::wstring EnumeratorOf(const std::wstring& instanceId) {
    return instanceId.substr(0, instanceId.find(L'\\'));
}

// The member that deviceInfoData names, or none (with the last error set).  The record's
// Reserved field holds the member's index when the set filled it.
std::optional<DevInstId> MemberOf(const DevInfoSet& set, const SP_DEVINFO_DATA* data) {
    // cbSize must match the structure's size exactly.
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return std::nullopt;
    }
    const auto& members = set.members();
    // Reserved is tried first as a hint. Failing that, a linear search by DevInst lets a record
    // filled by another set still resolve when the same device is a member here.
    if (data->Reserved < members.size() && members[data->Reserved].id == data->DevInst) return data->DevInst;
    for (const Member& m : members)
        if (m.id == data->DevInst) return data->DevInst;
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
}

void FillDevInfo(SP_DEVINFO_DATA& data, const Contents& contents, std::size_t index) {
    data.ClassGuid = contents.members[index].classGuid;
    data.DevInst = contents.members[index].id;
    // Reserved keeps the index for MemberOf's fast path.
    data.Reserved = index;
}

// A property as the registry holds it: its type and its bytes.
struct PropertyData {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// Appends the text and its terminator as raw wchar_t bytes. For example, "ab" adds three wchar_t
// units.
void AppendText(std::vector<BYTE>& bytes, const std::wstring& text) {
    const std::size_t at = bytes.size();
    bytes.resize(at + (text.size() + 1) * sizeof(wchar_t), 0);
    std::memcpy(bytes.data() + at, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// The lookup goes text, then multi-string, then number, then derived values, and the first map
// that holds the property wins.
std::optional<PropertyData> ReadProperty(const DeviceNode& node, DWORD property) {
    PropertyData data;
    if (auto it = node.textProps.find(property); it != node.textProps.end()) {
        data.type = REG_SZ;
        AppendText(data.bytes, it->second);
        return data;
    }
    if (auto it = node.multiProps.find(property); it != node.multiProps.end()) {
        data.type = REG_MULTI_SZ;
        for (const std::wstring& s : it->second) AppendText(data.bytes, s);
        // A multi-string ends with one extra empty string, so an empty list is a single
        // terminator.
        AppendText(data.bytes, L"");  // the closing terminator
        return data;
    }
    if (auto it = node.numberProps.find(property); it != node.numberProps.end()) {
        data.type = REG_DWORD;
        data.bytes.resize(4);
        StoreLe32(data.bytes, 0, it->second);
        return data;
    }
    // Those the registry derives from the node's class and identifier.
    std::wstring derived;
    if (property == SPDRP_CLASS) derived = node.setupClass;
    else if (property == SPDRP_CLASSGUID) derived = sim::SetupClassGuidText(node.setupClass);
    else if (property == SPDRP_ENUMERATOR_NAME) derived = EnumeratorOf(node.instanceId);
    // An unknown property, or one whose derived text is empty, reads as absent.
    if (derived.empty()) return std::nullopt;
    data.type = REG_SZ;
    AppendText(data.bytes, derived);
    return data;
}

// A node the configuration manager can see: in the tree and present.
sim::NodeRef Visible(DevInstId id) {
    auto node = Nodes().Get(id);
    return node && node->present ? node : nullptr;
}

CONFIGRET NodeError(DevInstId id) {
    // A node the tree knows but that is not present gives CR_NO_SUCH_DEVNODE. An id the tree does
    // not know gives CR_INVALID_DEVNODE.
    return Nodes().Get(id) ? CR_NO_SUCH_DEVNODE : CR_INVALID_DEVNODE;
}

// The call about the member that data names fails as the bench plans it.
bool PlannedToFail(const char* call, const SP_DEVINFO_DATA* data) {
    // A null or wrongly sized record never counts as a planned failure. The call then fails on its
    // own checks.
    return data && data->cbSize == sizeof(SP_DEVINFO_DATA) && sim::TreeCallFails(call, data->DevInst);
}

}  // namespace

// ---- Device information sets ----

namespace {

// The key for cached contents. The ordering covers flags, the GUID's bytes and the enumerator, so
// equal queries share one entry in the cache's map.
struct Query {
    DWORD flags = 0;  // DIGCF_PRESENT, DIGCF_ALLCLASSES, DIGCF_DEVICEINTERFACE
    GUID classGuid{};
    std::wstring enumerator;

    bool operator<(const Query& o) const {
        if (flags != o.flags) return flags < o.flags;
        const int byGuid = std::memcmp(&classGuid, &o.classGuid, sizeof(GUID));
        if (byGuid != 0) return byGuid < 0;
        return enumerator < o.enumerator;
    }
};

// Walks the nodes in tree order and keeps those that pass the present, enumerator and class
// filters. Each kept node becomes a member, and its interfaces follow in member order.
std::shared_ptr<const Contents> MakeContents(const Query& q, const std::vector<sim::NodeRef>& nodes) {
    const bool allClasses = (q.flags & DIGCF_ALLCLASSES) != 0;
    const bool interfaces = (q.flags & DIGCF_DEVICEINTERFACE) != 0;
    const std::wstring wantedClass = allClasses ? std::wstring() : sim::GuidText(q.classGuid);
    auto contents = std::make_shared<Contents>();
    for (const sim::NodeRef& node : nodes) {
        if ((q.flags & DIGCF_PRESENT) && !node->present) continue;
        // The enumerator matches either the whole instance id or its part before the first
        // backslash, without regard to case.
        if (!q.enumerator.empty() && !sim::SameTextNoCase(node->instanceId, q.enumerator) &&
            !sim::SameTextNoCase(EnumeratorOf(node->instanceId), q.enumerator))
            continue;
        const GUID setupClass = sim::SetupClassGuid(node->setupClass);
        // With DIGCF_DEVICEINTERFACE the GUID filters by interface class, not setup class. A node
        // without interfaces never joins, even with DIGCF_ALLCLASSES.
        if (interfaces) {
            if (node->interfaces.empty()) continue;
            if (!allClasses && !HasInterface(*node, wantedClass)) continue;
        } else if (!allClasses && !(setupClass == q.classGuid)) {
            continue;
        }
        const std::size_t member = contents->members.size();
        contents->members.push_back({node->id, setupClass});
        // Every interface of a member is recorded, not just those of the wanted class.
        // SetupDiEnumDeviceInterfaces filters again by class.
        for (std::size_t k = 0; k < node->interfaces.size(); ++k) contents->interfaces.push_back({member, node, k});
    }
    return contents;
}

// The contents made for each query from the tree as it is now.
class ContentsCache {
public:
    std::shared_ptr<const Contents> For(const Query& q) {
        std::uint64_t version = 0;
        const sim::NodeList nodes = Nodes().Nodes(&version);
        std::lock_guard<std::mutex> lock(lock_);
        // Any change of the tree's version drops every cached contents. Reaching 64 queries drops
        // them all as well, which bounds the cache.
        if (version != version_ || made_.size() >= kMaxQueries) {
            made_.clear();
            version_ = version;
        }
        // operator[] makes an empty slot that the first ask fills, so later asks with the same
        // query share that pointer.
        auto& contents = made_[q];
        if (!contents) contents = MakeContents(q, *nodes);
        return contents;
    }

private:
    static constexpr std::size_t kMaxQueries = 64;  // device-path lookups ask one per device
    std::mutex lock_;
    std::uint64_t version_ = 0;
    std::map<Query, std::shared_ptr<const Contents>> made_;
};

ContentsCache& Cache() {
    static auto* cache = new ContentsCache;  // never destroyed: late threads may still call in
    return *cache;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, void*, DWORD flags) {
    sim::RunDueTreeChanges();
    const bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
    // A class GUID is required unless DIGCF_ALLCLASSES is given. With DIGCF_ALLCLASSES, a given
    // GUID is ignored.
    if (!allClasses && !classGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The bench can make every list creation fail.
    if (Nodes().ListsFail()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    Query q;
    // Flags other than these three are dropped, so they neither change the contents nor split the
    // cache.
    q.flags = flags & (DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
    if (classGuid && !allClasses) q.classGuid = *classGuid;
    if (enumerator) q.enumerator = enumerator;
    auto set = std::make_unique<DevInfoSet>();
    set->contents = Cache().For(q);
    SetLastError(ERROR_SUCCESS);
    return Sets().Add(std::move(set));
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    if (!Sets().Remove(set)) return Fail(ERROR_INVALID_HANDLE);
    return 1;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD memberIndex, SP_DEVINFO_DATA* data) {
    // This goes through ContentsOf, so walking one set member by member usually takes no lock. An
    // index past the end gives ERROR_NO_MORE_ITEMS, which ends the caller's loop.
    const Contents* contents = Sets().ContentsOf(handle);
    if (!contents) return Fail(ERROR_INVALID_HANDLE);
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
    if (memberIndex >= contents->members.size()) return Fail(ERROR_NO_MORE_ITEMS);
    FillDevInfo(*data, *contents, memberIndex);
    return 1;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, SP_DEVINFO_DATA* data, DWORD property, DWORD* regType,
                                       BYTE* buffer, DWORD bufferSize, DWORD* requiredSize) {
    // The planned failure is asked about before the set is looked up, so it applies even to a bad
    // handle.
    if (PlannedToFail("SetupDiGetDeviceRegistryPropertyW", data)) return Fail(ERROR_INVALID_DATA);
    return Sets().With(handle, [&](DevInfoSet& set) -> BOOL {
        auto member = MemberOf(set, data);
        if (!member) return 0;
        // A nonzero size with a null buffer is refused, but null with size 0 is the usual size
        // query.
        if (!buffer && bufferSize) return Fail(ERROR_INVALID_PARAMETER);
        auto node = Nodes().Get(*member);
        // The member's node has left the tree since the set was made.
        if (!node) return Fail(ERROR_NO_SUCH_DEVINST);
        auto value = ReadProperty(*node, property);
        if (!value) {
            // A missing property reports a required size of 0.
            if (requiredSize) *requiredSize = 0;
            return Fail(ERROR_INVALID_DATA);
        }
        const auto size = static_cast<DWORD>(value->bytes.size());
        if (regType) *regType = value->type;
        if (requiredSize) *requiredSize = size;
        // A null or short buffer still gets the type and size, and fails with
        // ERROR_INSUFFICIENT_BUFFER, so the caller can retry with *requiredSize bytes.
        if (!buffer || bufferSize < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(buffer, value->bytes.data(), size);
        return 1;
    });
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, SP_DEVINFO_DATA* data, const GUID* interfaceClass,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData) {
    return Sets().With(handle, [&](DevInfoSet& set) -> BOOL {
        if (!interfaceClass) return Fail(ERROR_INVALID_PARAMETER);
        if (!interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
            return Fail(ERROR_INVALID_USER_BUFFER);
        std::optional<DevInstId> only;
        if (data) {
            only = MemberOf(set, data);
            if (!only) return 0;
        }
        const std::wstring wanted = sim::GuidText(*interfaceClass);
        DWORD seen = 0;
        // Counts the interfaces of the wanted class, and of the one member when data is given, in
        // set order. memberIndex picks the n-th of them, so index 1 with two matches returns the
        // second.
        for (std::size_t k = 0; k < set.interfaces().size(); ++k) {
            const InterfaceEntry& e = set.interfaces()[k];
            if ((only && e.node->id != *only) || !sim::SameTextNoCase(e.Interface().classGuid, wanted)) continue;
            if (seen++ != memberIndex) continue;
            interfaceData->InterfaceClassGuid = *interfaceClass;
            interfaceData->Flags = SPINT_ACTIVE;
            // Reserved keeps the entry's index plus one, so 0 means "not filled".
            // SetupDiGetDeviceInterfaceDetailW refuses 0.
            interfaceData->Reserved = k + 1;
            return 1;
        }
        return Fail(ERROR_NO_MORE_ITEMS);
    });
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* interfaceData, wchar_t* path,
                                      DWORD pathChars, DWORD* requiredChars, SP_DEVINFO_DATA* data) {
    return Sets().With(handle, [&](DevInfoSet& set) -> BOOL {
        // Reserved must lie in 1..the number of interfaces in this set. A record filled by a
        // larger set is refused.
        if (!interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
            interfaceData->Reserved == 0 || interfaceData->Reserved > set.interfaces().size())
            return Fail(ERROR_INVALID_PARAMETER);
        if (!path && pathChars) return Fail(ERROR_INVALID_PARAMETER);
        if (data && data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
        const InterfaceEntry& e = set.interfaces()[interfaceData->Reserved - 1];
        const std::wstring& text = e.Interface().path;
        // The terminator is counted, so a 40-character path needs 41 characters.
        const auto needed = static_cast<DWORD>(text.size() + 1);
        if (requiredChars) *requiredChars = needed;
        if (!path || pathChars < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::copy(text.c_str(), text.c_str() + needed, path);
        // data is filled only once the path has been copied.
        if (data) FillDevInfo(*data, *set.contents, e.member);
        return 1;
    });
}

BOOL SetupDiSetClassInstallParamsW(HDEVINFO handle, SP_DEVINFO_DATA* data, const SP_CLASSINSTALL_HEADER* params,
                                   DWORD paramsSize) {
    return Sets().With(handle, [&](DevInfoSet& set) -> BOOL {
        // Key 0 holds the parameters for the whole set when no member is named.
        DevInstId key = 0;
        if (data) {
            auto member = MemberOf(set, data);
            if (!member) return 0;
            key = *member;
        }
        // Null params clears the stored change for the member, or for the whole set.
        if (!params) {  // clears them
            set.propChange.erase(key);
            return 1;
        }
        // Only DIF_PROPERTYCHANGE parameters are kept. The full SP_PROPCHANGE_PARAMS is copied, so
        // paramsSize must cover it.
        if (params->cbSize != sizeof(SP_CLASSINSTALL_HEADER) || params->InstallFunction != DIF_PROPERTYCHANGE ||
            paramsSize < sizeof(SP_PROPCHANGE_PARAMS))
            return Fail(ERROR_INVALID_PARAMETER);
        SP_PROPCHANGE_PARAMS change{};
        std::memcpy(&change, params, sizeof change);  // the header heads the whole record
        set.propChange[key] = change;
        return 1;
    });
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO handle, SP_DEVINFO_DATA* data) {
    if (PlannedToFail("SetupDiCallClassInstaller", data)) return Fail(ERROR_INVALID_CLASS_INSTALLER);
    return Sets().With(handle, [&](DevInfoSet& set) -> BOOL {
        if (function != DIF_PROPERTYCHANGE) return Fail(ERROR_NOT_SUPPORTED);
        auto member = MemberOf(set, data);
        if (!member) return 0;
        auto it = set.propChange.find(*member);
        // The member's own parameters are used first, then the whole set's under key 0.
        if (it == set.propChange.end()) it = set.propChange.find(0);
        if (it == set.propChange.end()) return Fail(ERROR_INVALID_PARAMETER);
        auto node = Visible(*member);
        if (!node) return Fail(ERROR_NO_SUCH_DEVINST);
        const DWORD state = it->second.StateChange;
        if (state != DICS_ENABLE && state != DICS_DISABLE && state != DICS_PROPCHANGE)
            return Fail(ERROR_INVALID_PARAMETER);
        // DICS_PROPCHANGE leaves the node as it is. Enable and disable update the node, then queue
        // the enable hook through NoteEnabled.
        if (state != DICS_PROPCHANGE) {
            Nodes().SetDisabled(*member, state == DICS_DISABLE);
            sim::NoteEnabled(*member, state == DICS_ENABLE);
        }
        // DI_NEEDREBOOT is added to the member's flags, which SetupDiGetDeviceInstallParamsW reads
        // back.
        if (node->changeNeedsReboot) set.installFlags[*member] |= DI_NEEDREBOOT;
        return 1;
    });
}

BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO handle, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_W* params) {
    return Sets().With(handle, [&](DevInfoSet& set) -> BOOL {
        if (!params || params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) return Fail(ERROR_INVALID_USER_BUFFER);
        DevInstId key = 0;
        if (data) {
            auto member = MemberOf(set, data);
            if (!member) return 0;
            key = *member;
        }
        auto it = set.installFlags.find(key);
        // A member with no recorded flags reads 0. FlagsEx is always 0.
        params->Flags = it == set.installFlags.end() ? 0 : it->second;
        params->FlagsEx = 0;
        return 1;
    });
}

BOOL SetupDiBuildDriverInfoList(HDEVINFO handle, SP_DEVINFO_DATA* data, DWORD driverType) {
    return Sets().With(handle, [&](DevInfoSet& set) -> BOOL {
        // Both driver types are accepted and give the same list.
        if (driverType != SPDIT_COMPATDRIVER && driverType != SPDIT_CLASSDRIVER) return Fail(ERROR_INVALID_PARAMETER);
        auto member = MemberOf(set, data);
        if (!member) return 0;
        auto node = Nodes().Get(*member);
        if (!node) return Fail(ERROR_NO_SUCH_DEVINST);
        // Copies the node's drivers into the set, replacing any list built earlier for this
        // member.
        set.driverLists[*member] = node->drivers;
        return 1;
    });
}

BOOL SetupDiEnumDriverInfoW(HDEVINFO handle, SP_DEVINFO_DATA* data, DWORD driverType, DWORD memberIndex,
                            SP_DRVINFO_DATA_W* info) {
    return Sets().With(handle, [&](DevInfoSet& set) -> BOOL {
        if (!info || info->cbSize != sizeof(SP_DRVINFO_DATA_W)) return Fail(ERROR_INVALID_USER_BUFFER);
        auto member = MemberOf(set, data);
        if (!member) return 0;
        auto it = set.driverLists.find(*member);
        // Without a built list, enumeration reports no items.
        if (it == set.driverLists.end() || memberIndex >= it->second.size()) return Fail(ERROR_NO_MORE_ITEMS);
        const sim::DriverInfo& d = it->second[memberIndex];
        info->DriverType = driverType;
        info->Reserved = memberIndex;
        // The description is cut to LINE_LEN - 1 characters on a zero-filled field, so it stays
        // terminated. The manufacturer and provider are left empty.
        const std::size_t n = std::min<std::size_t>(d.description.size(), LINE_LEN - 1);
        std::fill(std::begin(info->Description), std::end(info->Description), L'\0');
        std::copy(d.description.begin(), d.description.begin() + static_cast<std::ptrdiff_t>(n), info->Description);
        std::fill(std::begin(info->MfgName), std::end(info->MfgName), L'\0');
        std::fill(std::begin(info->ProviderName), std::end(info->ProviderName), L'\0');
        // The 64-bit date is split into the low and high halves of the FILETIME.
        info->DriverDate.dwLowDateTime = static_cast<DWORD>(d.date & 0xFFFFFFFFu);
        info->DriverDate.dwHighDateTime = static_cast<DWORD>(d.date >> 32);
        info->DriverVersion = d.version;
        return 1;
    });
}

BOOL SetupDiDestroyDriverInfoList(HDEVINFO handle, SP_DEVINFO_DATA* data, DWORD) {
    return Sets().With(handle, [&](DevInfoSet& set) -> BOOL {
        auto member = MemberOf(set, data);
        if (!member) return 0;
        set.driverLists.erase(*member);
        return 1;
    });
}

// ---- Configuration manager ----

namespace {

// The present node after `from` among `ids` (from 0: the first present one).
DevInstId NextPresent(const std::vector<DevInstId>& ids, DevInstId from) {
    auto it = ids.begin();
    if (from) {
        it = std::find(ids.begin(), ids.end(), from);
        // A `from` that is not among the ids gives 0, which ends the caller's walk.
        if (it == ids.end()) return 0;
        ++it;
    }
    // Nodes that are gone or not present are skipped.
    for (; it != ids.end(); ++it)
        if (Visible(*it)) return *it;
    return 0;
}

// Top-level nodes are those with parent 0, in tree order. CM_Get_Sibling walks them as siblings of
// one another.
std::vector<DevInstId> TopLevelNodes() {
    std::vector<DevInstId> top;
    const sim::NodeList nodes = Nodes().Nodes();  // held: the loop must not outlive it
    for (const sim::NodeRef& node : *nodes)
        if (node->parent == 0) top.push_back(node->id);
    return top;
}

// found is written even when it is 0, so the caller's value is cleared when nothing is found.
CONFIGRET Answer(DEVINST* out, DevInstId found) {
    *out = found;
    return found ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

}  // namespace

CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST devInst, ULONG flags) {
    sim::RunDueTreeChanges();
    if (!parent) return CR_INVALID_POINTER;
    *parent = 0;
    if (flags) return CR_INVALID_FLAG;
    auto node = Visible(devInst);
    if (!node) return NodeError(devInst);
    // The planned failure is asked about only for a visible node.
    if (sim::TreeCallFails("CM_Get_Parent", devInst)) return CR_FAILURE;
    // A parent that is not visible reads as no parent, and the call returns CR_NO_SUCH_DEVNODE.
    return Answer(parent, node->parent && Visible(node->parent) ? node->parent : 0);
}

CONFIGRET CM_Get_Child(DEVINST* child, DEVINST devInst, ULONG flags) {
    sim::RunDueTreeChanges();
    if (!child) return CR_INVALID_POINTER;
    *child = 0;
    if (flags) return CR_INVALID_FLAG;
    auto node = Visible(devInst);
    if (!node) return NodeError(devInst);
    return Answer(child, NextPresent(node->children, 0));
}

CONFIGRET CM_Get_Sibling(DEVINST* sibling, DEVINST devInst, ULONG flags) {
    sim::RunDueTreeChanges();
    if (!sibling) return CR_INVALID_POINTER;
    *sibling = 0;
    if (flags) return CR_INVALID_FLAG;
    auto node = Visible(devInst);
    if (!node) return NodeError(devInst);
    // A top-level node's siblings are the other top-level nodes after it.
    if (!node->parent) return Answer(sibling, NextPresent(TopLevelNodes(), devInst));
    auto parent = Nodes().Get(node->parent);
    return Answer(sibling, parent ? NextPresent(parent->children, devInst) : 0);
}

CONFIGRET CM_Get_Device_IDW(DEVINST devInst, wchar_t* buffer, ULONG bufferLen, ULONG flags) {
    sim::RunDueTreeChanges();
    if (!buffer) return CR_INVALID_POINTER;
    if (flags) return CR_INVALID_FLAG;
    auto node = Visible(devInst);
    if (!node) return NodeError(devInst);
    // bufferLen counts characters, including the terminator. A 10-character id needs 11.
    if (node->instanceId.size() + 1 > bufferLen) return CR_BUFFER_SMALL;
    std::copy(node->instanceId.c_str(), node->instanceId.c_str() + node->instanceId.size() + 1, buffer);
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_ID_Size(ULONG* length, DEVINST devInst, ULONG flags) {
    sim::RunDueTreeChanges();
    if (!length) return CR_INVALID_POINTER;
    *length = 0;
    if (flags) return CR_INVALID_FLAG;
    auto node = Visible(devInst);
    if (!node) return NodeError(devInst);
    *length = static_cast<ULONG>(node->instanceId.size());
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problemNumber, DEVINST devInst, ULONG flags) {
    sim::RunDueTreeChanges();
    if (!status || !problemNumber) return CR_INVALID_POINTER;
    *status = 0;
    *problemNumber = 0;
    if (flags) return CR_INVALID_FLAG;
    auto node = Visible(devInst);
    if (!node) return NodeError(devInst);
    // A disabled node reports CM_PROB_DISABLED. Every other visible node reports its driver as
    // loaded and started.
    if (node->disabled) {
        *status = DN_HAS_PROBLEM;
        *problemNumber = CM_PROB_DISABLED;
    } else {
        *status = DN_DRIVER_LOADED | DN_STARTED;
    }
    return CR_SUCCESS;
}

CONFIGRET CM_Locate_DevNodeW(DEVINST* devInst, const wchar_t* deviceId, ULONG flags) {
    sim::RunDueTreeChanges();
    if (!devInst) return CR_INVALID_POINTER;
    *devInst = 0;
    if (flags != CM_LOCATE_DEVNODE_NORMAL) return CR_INVALID_FLAG;
    // A null or empty id locates the root.
    const std::wstring id = deviceId && *deviceId ? deviceId : sim::kRootInstanceId;
    auto found = Nodes().Find(id);
    if (!found || !Visible(*found)) return CR_NO_SUCH_DEVNODE;
    *devInst = *found;
    return CR_SUCCESS;
}

CONFIGRET CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags) {
    sim::RunDueTreeChanges();
    if (flags) return CR_INVALID_FLAG;
    // Beyond running due changes, this only checks that the node is visible and leaves the tree as
    // it is.
    if (!Visible(devInst)) return NodeError(devInst);
    return CR_SUCCESS;
}
