#pragma once
// Tests over the simulated device tree: each starts and ends with an empty tree (and no
// bench holding nodes of it), captures the debug messages, and checks that every device
// handle it opened was closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/debug_output.h"
#include "simulator/bench/Bench.h"
#include "simulator/windows/DeviceIoState.h"
#include "simulator/windows/DeviceNodes.h"
#include "simulator/windows/DeviceTreeBuilder.h"
#include "simulator/windows/DiskLayer.h"
#include "simulator/bench/DriveSettings.h"

namespace dctest {

class DeviceTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::TheBench().Reset();
        sim::TheDeviceNodes().Clear();
        sim::SetAcpiTables({});
        handlesAtStart_ = sim::OpenDeviceHandles();
        plat::SetDebugOutputHook([this](const std::wstring& text) {
            std::lock_guard<std::mutex> lock(logLock_);
            log_.push_back(text);
        });
    }
    void TearDown() override {
        plat::SetDebugOutputHook({});
        EXPECT_EQ(sim::OpenDeviceHandles(), handlesAtStart_) << "a device handle was left open";
        sim::SetAcpiTables({});
        sim::TheDeviceNodes().Clear();
        sim::TheBench().Reset();
    }

    static sim::DeviceNodes& Tree() { return sim::TheDeviceNodes(); }

    static sim::DevInstId AddNode(sim::DevInstId parent, std::wstring instanceId,
                                  const std::function<void(sim::DeviceNode&)>& fill = {}) {
        sim::DeviceNode node;
        node.parent = parent;
        node.instanceId = std::move(instanceId);
        if (fill) fill(node);
        return Tree().Add(std::move(node));
    }

    static sim::DriveSettings Spec(sim::Attach attach, sim::Family family = sim::Family::QM4120,
                               std::string model = "QM4120 SSD 256GB", std::string deviceId = "") {
        sim::DriveSettings spec;
        spec.section = "Drive";
        spec.attach = attach;
        spec.bus = attach == sim::Attach::PCIe ? sim::Bus::NVMe : sim::Bus::SATA;
        spec.family = family;
        spec.model = std::move(model);
        spec.firmware = "FW01";
        spec.deviceId = std::move(deviceId);
        return spec;
    }

    static sim::DriveNodeIds Build(const sim::DriveSettings& spec, int index = 0) {
        return sim::BuildDriveNodes(Tree(), spec, index);
    }

    // The machine's system disk, which the first built drive brings (0 before).
    static sim::DevInstId SystemDisk() { return Tree().Find(sim::kSystemDiskInstanceId).value_or(0); }

    static sim::DeviceNode Node(sim::DevInstId id) {
        auto node = Tree().Get(id);
        EXPECT_TRUE(node) << "node " << id;
        return node ? *node : sim::DeviceNode{};
    }

    // True when a message equal to text was logged.
    bool Logged(std::wstring_view text) const {
        std::lock_guard<std::mutex> lock(logLock_);
        for (const auto& line : log_)
            if (line == text) return true;
        return false;
    }
    // Messages that contain part.
    int LoggedContaining(std::wstring_view part) const {
        std::lock_guard<std::mutex> lock(logLock_);
        int n = 0;
        for (const auto& line : log_)
            if (line.find(part) != std::wstring::npos) ++n;
        return n;
    }
    void ClearLog() {
        std::lock_guard<std::mutex> lock(logLock_);
        log_.clear();
    }

private:
    mutable std::mutex logLock_;
    std::vector<std::wstring> log_;
    std::size_t handlesAtStart_ = 0;
};

// Local time is UTC while the object lives (date texts do not depend on the machine).
class ScopedUtc {
public:
    ScopedUtc() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~ScopedUtc() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    ScopedUtc(const ScopedUtc&) = delete;
    ScopedUtc& operator=(const ScopedUtc&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace dctest
