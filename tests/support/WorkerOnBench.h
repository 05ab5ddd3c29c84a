#pragma once
// The worker on a bench of its own, as the program runs it, with the main window recorded,
// the program folder in a fresh temporary folder, the string tables filled (the step
// titles come from them), the LLF configuration empty and time virtual.  Every test ends
// with the configuration empty again and the drives closed as often as they were opened.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/TestThread.h"
#include "foundation/LangStringTable.h"
#include "operation/NandFlashConfig.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadMessages.h"

namespace dctest {

class WorkerOnBench : public ::testing::Test {
protected:
    void SetUp() override {
        LangStringTable::AllocStringTables();
        LangStringTable::FillStringTables();
        NandFlashConfig::ClearConfigInfo();
    }
    void TearDown() override {
        NandFlashConfig::ClearConfigInfo();
        EXPECT_TRUE(sim::TheBench().AllBalanced()) << "a drive was left open";
        LangStringTable::ReleaseStringTables();
    }
    // The bench of this text (empty: the built-in bench), scanned by the worker.
    void LoadAndScan(const std::string& text = std::string(), int drives = 7) {
        bench_.reset();
        bench_ = text.empty() ? std::make_unique<sim::ScopedBench>() : std::make_unique<sim::ScopedBench>(text);
        ASSERT_TRUE(bench_->result().ok) << plat::WideToNarrow(bench_->result().error);
        worker_.Dispatch(Msg(WM_SCAN_DEVICE));
        ASSERT_EQ(worker_.DeviceCount(), drives);
    }
    void Select(int index) {
        Serve(worker_, WM_SELECT_DEVICE, index);
        window_.sink.Clear();
    }
    // The posted messages of this number, in order.
    std::vector<WindowMessage> Only(std::uint32_t number) const {
        std::vector<WindowMessage> out;
        for (const WindowMessage& m : window_.sink.Messages())
            if (m.message == number) out.push_back(m);
        return out;
    }

    plat::ScopedVirtualClock clock_;
    TempFolder folder_;  // the program folder and the firmware folder
    std::unique_ptr<sim::ScopedBench> bench_;
    ScopedMainWindow window_;
    CTestThread worker_;
};

}  // namespace dctest
