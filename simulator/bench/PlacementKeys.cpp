/*
 * Reads the placement keys of one drive into spec.placement, refusing any key that does not fit
 * the drive's attachment, and then compares the drive with the drives read before it.
 * ReadPlacementKeys needs spec.attach and spec.returnPlan to be set already. CheckPlacement looks
 * for SATA ports and hub ports that clash with earlier drives on the same controller or hub.
 * PlaceInBay gives a drive behind a USB bridge its bay and refuses a bay already held. Controller
 * and hub names are compared without letter case.
 */
#include "simulator/bench/PlacementKeys.h"

#include <algorithm>
#include <string>

#include "simulator/bench/KeyText.h"

namespace sim {
namespace {

// SATA ports run from 0 to 31.
constexpr int kMaxSataPort = 31;
constexpr int kMaxHubPorts = 15;  // what a USB 3 hub descriptor gives
constexpr int kMaxBay = 15;       // the highest logical unit a USB mass-storage bridge gives
// The longest group name IsGroupName accepts.
constexpr std::size_t kMaxGroupName = 16;

// The lower-case names IsPlacementKey claims.
constexpr const char* kKeys[] = {"controller", "sataport", "hub", "hubport", "hubports", "bay", "virtualdisk"};

// The refusal of `name`, at its line, or at the section's when the section lacks it.
BenchKeyError Refusal(const std::vector<BenchKeyValue>& keys, int sectionLine, std::string_view name,
                      std::string message) {
    // Falls back to the section's line and the given spelling when the section lacks the key, for
    // example when a bay chosen by PlaceInBay clashes.
    const BenchKeyValue* k = FindKey(keys, name);
    return BenchKeyError{k ? k->line : sectionLine, k ? k->name : std::string(name), std::move(message)};
}

// Group names become part of instance identifiers: letters and digits only.
bool IsGroupName(std::string_view text) {
    // Only ASCII letters and digits are taken, 1 to 16 of them; blanks, underscores and other
    // characters are refused.
    if (text.empty() || text.size() > kMaxGroupName) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::optional<int> ReadPort(const BenchKeyValue* k, int low, int high) {
    // ReadNumber already caps the value at high, so only the lower bound is checked here.
    const auto v = ReadNumber(k->value, static_cast<std::uint64_t>(high));
    if (!v || static_cast<int>(*v) < low) return std::nullopt;
    return static_cast<int>(*v);
}

// Only with this plan does returnPlan.port name a port.
bool ReturnsOnPort(const DriveSettings& d) { return d.returnPlan.how == ReturnPlan::How::OtherPort; }

std::string Quoted(const DriveSettings& d) { return "[" + d.section + "]"; }

}  // namespace

bool IsPlacementKey(std::string_view lowerName) {
    return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return lowerName == k; });
}

std::optional<BenchKeyError> ReadPlacementKeys(const std::vector<BenchKeyValue>& keys, int sectionLine,
                                               DriveSettings& spec) {
    PlacementSettings& p = spec.placement;
    const bool ahci = spec.attach == Attach::AHCI, usb = spec.attach == Attach::USB;
    // A refusal of a key that is present carries that key's own line and spelling.
    auto fail = [&](const BenchKeyValue* k, std::string message) {
        return BenchKeyError{k->line, k->name, std::move(message)};
    };
    // Controller needs an AHCI drive and Hub needs a USB drive, and both take a group name; the
    // first letter tells which of the two is being read.
    for (const char* name : {"Controller", "Hub"}) {
        const BenchKeyValue* k = FindKey(keys, name);
        if (!k) continue;
        const bool controller = name[0] == 'C';
        if (controller ? !ahci : !usb)
            return fail(k, controller ? "is for a drive on an AHCI controller (Attach = AHCI)"
                                      : "is for a drive behind a USB bridge (Attach = USB)");
        if (!IsGroupName(k->value)) return fail(k, "must be a name of 1 to 16 letters and digits");
        (controller ? p.controller : p.hub) = k->value;
    }
    if (const BenchKeyValue* k = FindKey(keys, "SataPort")) {
        if (!ahci) return fail(k, "is for a drive on an AHCI controller (Attach = AHCI)");
        const auto port = ReadPort(k, 0, kMaxSataPort);
        if (!port) return fail(k, "must be a port number from 0 to 31");
        p.sataPort = *port;
    }
    // HubPorts is read before HubPort so that HubPort's upper bound and the hubRange text use the
    // count given in this section; without HubPorts, p.hubPorts keeps the value it had.
    if (const BenchKeyValue* k = FindKey(keys, "HubPorts")) {
        if (!usb) return fail(k, "is for a drive behind a USB bridge (Attach = USB)");
        const auto ports = ReadPort(k, 1, kMaxHubPorts);
        if (!ports) return fail(k, "must be a port count from 1 to 15");
        p.hubPorts = *ports;
    }
    const std::string hubRange = "must be a port of the hub, from 1 to " + std::to_string(p.hubPorts);
    // Example: with HubPorts = 4, HubPort 0 and 5 are refused and 1 to 4 are taken.
    if (const BenchKeyValue* k = FindKey(keys, "HubPort")) {
        if (!usb) return fail(k, "is for a drive behind a USB bridge (Attach = USB)");
        const auto port = ReadPort(k, 1, p.hubPorts);
        if (!port) return fail(k, hubRange);
        p.hubPort = *port;
    }
    // A USB drive planned to return on another port must return on a port of this hub, from 1 to
    // HubPorts.
    if (const BenchKeyValue* k = FindKey(keys, "ReturnPort"); k && usb && ReturnsOnPort(spec) &&
                                                                  (spec.returnPlan.port < 1 ||
                                                                   spec.returnPlan.port > p.hubPorts))
        return fail(k, hubRange);
    // Bay is optional; where the value left here is negative, PlaceInBay picks one.
    if (const BenchKeyValue* k = FindKey(keys, "Bay")) {
        if (!usb) return fail(k, "is for a drive behind a USB bridge (Attach = USB)");
        const auto bay = ReadPort(k, 0, kMaxBay);
        if (!bay) return fail(k, "must be a bay number from 0 to 15");
        p.bay = *bay;
    }
    // A negative sataPort counts as not given; the refusal points at the section's line because
    // the key is absent.
    if (!p.controller.empty() && p.sataPort < 0)
        return BenchKeyError{sectionLine, "SataPort", "must be given with Controller"};
    // A hubPort of 0 counts as not given, since HubPort itself starts at 1.
    if (!p.hub.empty() && p.hubPort == 0) return BenchKeyError{sectionLine, "HubPort", "must be given with Hub"};
    if (const BenchKeyValue* k = FindKey(keys, "VirtualDisk")) {
        // Only the exact texts 0 and 1 are taken.
        if (k->value != "0" && k->value != "1") return fail(k, "must be 0 or 1");
        p.virtualDisk = k->value == "1";
    }
    return std::nullopt;
}

// Only earlier drives with the same attachment are compared. Example: [a] on controller X port 2,
// followed by [b] on controller x port 2, gives "port 2 of controller x is taken by [a]".
std::optional<BenchKeyError> CheckPlacement(const std::vector<DriveSettings>& before, const DriveSettings& spec,
                                            const std::vector<BenchKeyValue>& keys, int sectionLine) {
    const PlacementSettings& p = spec.placement;
    for (const DriveSettings& e : before) {
        if (e.attach != spec.attach) continue;
        const PlacementSettings& q = e.placement;
        // SATA clashes are the same port, an earlier drive planned to return on this port, or this
        // drive planned to return on the earlier drive's port.
        if (spec.attach == Attach::AHCI && !p.controller.empty() && EqualsNoCase(q.controller, p.controller)) {
            const std::string where = " of controller " + p.controller;
            const std::string port = "port " + std::to_string(p.sataPort) + where;
            if (q.sataPort == p.sataPort)
                return Refusal(keys, sectionLine, "SataPort", port + " is taken by " + Quoted(e));
            if (ReturnsOnPort(e) && e.returnPlan.port == p.sataPort)
                return Refusal(keys, sectionLine, "SataPort", Quoted(e) + " returns on " + port);
            if (ReturnsOnPort(spec) && spec.returnPlan.port == q.sataPort)
                return Refusal(keys, sectionLine, "ReturnPort",
                               "port " + std::to_string(q.sataPort) + where + " is taken by " + Quoted(e));
        }
        // USB drives may share a hub port, as drives behind one bridge do, so the port itself is
        // not refused here. Instead, the hub must have the same port count in every section naming
        // it, and no return plan may land on a port another drive sits on.
        if (spec.attach == Attach::USB && !p.hub.empty() && EqualsNoCase(q.hub, p.hub)) {
            const std::string where = " of hub " + p.hub;
            if (q.hubPorts != p.hubPorts)
                return Refusal(keys, sectionLine, "HubPorts",
                               "hub " + p.hub + " has " + std::to_string(q.hubPorts) + " ports in " + Quoted(e));
            if (ReturnsOnPort(e) && e.returnPlan.port == p.hubPort)
                return Refusal(keys, sectionLine, "HubPort",
                               Quoted(e) + " returns on port " + std::to_string(p.hubPort) + where);
            if (ReturnsOnPort(spec) && spec.returnPlan.port == q.hubPort)
                return Refusal(keys, sectionLine, "ReturnPort",
                               "port " + std::to_string(q.hubPort) + where + " is taken by " + Quoted(e));
        }
    }
    return std::nullopt;
}

std::optional<BenchKeyError> PlaceInBay(const std::vector<DriveSettings>& before, DriveSettings& spec,
                                        const std::vector<BenchKeyValue>& keys, int sectionLine) {
    // Only USB drives get a bay.
    if (spec.attach != Attach::USB) return std::nullopt;
    // The default bay is the count of earlier drives behind the same bridge: with two before it,
    // the drive takes bay 2.
    const auto beside = std::count_if(before.begin(), before.end(),
                                      [&](const DriveSettings& e) { return ShareBridge(e, spec); });
    if (spec.placement.bay < 0) spec.placement.bay = static_cast<int>(beside);
    // Refuses a bay that any earlier sharer holds: if the first drive behind a bridge gave Bay = 1
    // and the second gives none, the second defaults to 1 and is refused at the section's line.
    for (const DriveSettings& e : before)
        if (ShareBridge(e, spec) && e.placement.bay == spec.placement.bay)
            return Refusal(keys, sectionLine, "Bay",
                           "bay " + std::to_string(spec.placement.bay) + " of port " +
                               std::to_string(spec.placement.hubPort) + " of hub " + spec.placement.hub +
                               " is taken by " + Quoted(e));
    return std::nullopt;
}

bool ShareBridge(const DriveSettings& a, const DriveSettings& b) {
    // Drives without a hub never share a bridge, since a's hub must be non-empty and equal to b's;
    // hub names match without letter case, and the hub ports must be the same.
    return a.attach == Attach::USB && b.attach == Attach::USB && !a.placement.hub.empty() &&
           EqualsNoCase(a.placement.hub, b.placement.hub) && a.placement.hubPort == b.placement.hubPort;
}

}  // namespace sim
