#pragma once
// An operation object on one simulated drive, built the way the worker builds it, with the
// main window recorded, the program folder in a fresh temporary folder, the string tables
// filled, the debug output captured and time virtual.  Every test on it ends with the
// drive closed as often as it was opened.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/VtxSSD.h"
#include "foundation/LangStringTable.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "operation/RdtLogDriveState.h"
#include "operation/families/OperationFactory.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "simulator/firmware/SimDrive.h"
#include "tests/support/ConfigValues.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"

namespace optest {

// The device addresses a family constructor sets.
struct FamilyAddresses {
    const char* family;  // bench family
    const char* bus;     // bench bus
    std::uint32_t config, ramCode, fcTables, respState, errCount, errInfo;
};
inline constexpr FamilyAddresses kQM4120Nvme{"QM4120", "NVMe", 0x8021F000, 0x80100000, 0,
                                             0xAFF03850,  0xAFF0385C, 0xAFF03860};
inline constexpr FamilyAddresses kQM4230Nvme{"QM4230", "NVMe", 0x8810C000, 0x80100000, 0x88102040,
                                             0xAFF03850,  0xAFF0385C, 0xAFF03860};
inline constexpr FamilyAddresses kQM4340Sata{"QM4340", "SATA", 0xAFF06000, 0x80100000, 0x8011E000,
                                             0xAFF00410,  0xAFF0041C, 0xAFF00420};

// Stands in for a family class: the base steps with one family's addresses.
class FamilyLikeOperation : public MPTestOperation {
public:
    explicit FamilyLikeOperation(const FamilyAddresses& a) {
        m_dwConfigAddr = a.config;
        m_dwRamCodeAddr = a.ramCode;
        m_dwFcTableAddr = a.fcTables;
        m_dwRespStateReg = a.respState;
        m_dwFlashIdAddr = a.errInfo;
        m_dwErrCountReg = a.errCount;
        m_dwErrInfoReg = a.errInfo;
    }
};

using dctest::LogCapture;

using dctest::Pattern;
using dctest::ReadFile;
using dctest::WriteFile;

class OperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        LangStringTable::AllocStringTables();
        LangStringTable::FillStringTables();
    }
    void TearDown() override {
        op_.reset();
        if (bench_) {
            EXPECT_TRUE(sim::TheBench().AllBalanced()) << "a drive was left open";
        }
        ssd_.reset();
        bench_.reset();
        LangStringTable::ReleaseStringTables();
        g_iConfigLanguage = kLanguageEnglish;
    }

    // One drive of the family (in LLF mode unless the keys say otherwise) and an object
    // for it, built as the worker builds one.
    void Build(const FamilyAddresses& family, const std::string& keys = std::string()) {
        BuildDrive(family.family, family.bus, keys);
        if (HasFatalFailure()) return;
        op_ = std::make_unique<FamilyLikeOperation>(family);
        family_ = family;
        op_->ResetRdtInfo();
        op_->ResetFlashInfo();
        op_->ResetOperation(0);
        op_->InitOperation();
        op_->SetSsdDevice(ssd_.get());
    }

    // One drive of the family and the object the worker's table gives a drive of this
    // device type and edition (the family's own class).
    void BuildByTable(const char* family, const char* bus, int deviceType, std::uint8_t edition,
                      const std::string& keys = std::string()) {
        BuildDrive(family, bus, keys);
        if (HasFatalFailure()) return;
        op_ = CreateOperation(deviceType, edition, 0, ssd_.get());
        ASSERT_NE(op_, nullptr) << "no class for device type " << deviceType;
    }

    // The drive alone, with the LLF configuration chosen in the test's folder.
    void BuildDrive(const char* family, const char* bus, const std::string& keys) {
        op_.reset();
        ssd_.reset();
        bench_.reset();
        const std::string mode = ("\n" + keys).find("\nMode=") == std::string::npos ? "Mode=llf\n" : "";
        bench_ = std::make_unique<sim::ScopedBench>(std::string("[dut]\nFamily=") + family + "\nBus=" + bus +
                                                    "\nBlocks=1048576\n" + mode + keys);
        ASSERT_TRUE(bench_->result().ok) << plat::WideToNarrow(bench_->result().error);
        key_ = {std::string(bus) == "NVMe" ? sim::Library::NVMe : sim::Library::SATA, 0};
        ssd_ = std::make_unique<VtxSSD>();
        ssd_->SetDevice(0, sim::TheBench().Nodes(key_)->device,
                        key_.library == sim::Library::NVMe ? VtxSSD::kBusNvme : VtxSSD::kBusSata);
        ssd_->m_ullLbaCount = 1048576;
        // A bench built just now: its log stands at its start and no round is armed.
        RdtLogDriveRecord::Set(ssd_->m_listPlace, {});
        window_.host.SetLlfConfig(folder_.wide() + L"llf_config.ini", folder_.wide());
    }

    // The firmware folder of the "LLFInit" action: the LLF configuration and a RAM code
    // of 1000 bytes, which it returns.
    std::vector<std::uint8_t> WriteLlfConfigAndRamCode() { return dctest::WriteLlfFolder(folder_.path()); }

    // The four FC tables of the firmware folder with these sizes; returns their contents.
    std::vector<std::vector<std::uint8_t>> FcTables(std::size_t parser, std::size_t sequencer, std::size_t index,
                                                    std::size_t seed) {
        const char* names[] = {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin",
                               "seed_table.bin"};
        const std::size_t sizes[] = {parser, sequencer, index, seed};
        std::vector<std::vector<std::uint8_t>> tables;
        for (unsigned i = 0; i < 4; ++i) {
            tables.push_back(Pattern(sizes[i], 10 + i));
            WriteFile(folder_ / names[i], tables.back());
        }
        return tables;
    }

    std::vector<std::wstring> Texts(std::uint32_t number) const {
        std::vector<std::wstring> out;
        for (const WindowMessage& m : window_.sink.Messages())
            if (m.message == number) out.push_back(m.text.value_or(L""));
        return out;
    }
    // wParam and lParam of each message of that number, and whether it carried a text.
    struct MessageParams {
        std::int64_t wParam, lParam;
        bool text;
        bool operator==(const MessageParams&) const = default;
    };
    std::vector<MessageParams> Params(std::uint32_t number) const {
        std::vector<MessageParams> out;
        for (const WindowMessage& m : window_.sink.Messages())
            if (m.message == number) out.push_back({m.wParam, m.lParam, m.text.has_value()});
        return out;
    }
    std::wstring LastInfo() const {
        const auto texts = Texts(WM_UPDATE_DEVICE_INFO);
        return texts.empty() ? std::wstring() : texts.back();
    }
    unsigned Calls(const char* sata, const char* nvme) const {
        return sim::TheBench().CallCount(key_, key_.library == sim::Library::NVMe ? nvme : sata);
    }
    std::vector<std::uint8_t> Memory(std::uint32_t address, std::size_t length) const {
        return sim::TheBench().ReadMemory(key_, address, length);
    }
    std::uint64_t Now() { return clock_.clock().NowMs(); }
    // The arguments of the drive's last LLF command.
    sim::LlfEngine::Args LastArgs() const {
        sim::LlfEngine::Args args;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { args = d.llf().lastArgs(); });
        return args;
    }
    // (CH, CE) of the recorded banks, in record order.
    std::vector<std::pair<int, int>> Banks() const {
        std::vector<std::pair<int, int>> banks;
        for (int i = 0; i < op_->m_nBankCount; ++i)
            banks.emplace_back(op_->m_bankResult[static_cast<std::size_t>(i)].ch,
                               op_->m_bankResult[static_cast<std::size_t>(i)].ce);
        return banks;
    }
    // The positions whose flash ID the last check flagged valid.
    std::vector<int> ValidPositions() const {
        std::vector<int> valid;
        for (std::size_t k = 0; k < op_->m_arrFlashIdValid.size(); ++k)
            if (op_->m_arrFlashIdValid[k]) valid.push_back(static_cast<int>(k));
        return valid;
    }

    plat::ScopedVirtualClock clock_;
    dctest::TempFolder folder_;
    dctest::ScopedMainWindow window_;
    LogCapture log_;
    std::unique_ptr<sim::ScopedBench> bench_;
    std::unique_ptr<VtxSSD> ssd_;
    std::unique_ptr<MPTestOperation> op_;
    sim::DriveKey key_;
    FamilyAddresses family_ = kQM4340Sata;
};

// Operation tests that fill the configuration-item table; it is emptied again afterwards.
class ConfiguredOperationTest : public OperationTest {
protected:
    // One FW_SECTION key ("0x010_4_CENumPerChannel") and its value as an item.
    static void AddConfigItem(const std::string& key, const std::string& value) {
        ConfigItem item;
        ASSERT_EQ(NandFlashConfig::ParseConfigItemName(key, value, &item), 1) << key;
        plat::CriticalSectionLock lock(g_csIniConfig);
        g_arrConfigItem.push_back(item);
    }
    // A FW_SECTION value of the configuration document.
    static void SetFw(const std::wstring& name, const std::wstring& value) {
        ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kFwSection, name, value), 1);
    }
    void TearDown() override {
        {
            plat::CriticalSectionLock lock(g_csIniConfig);
            g_arrConfigItem.clear();
        }
        OperationTest::TearDown();
    }
};

}  // namespace optest
