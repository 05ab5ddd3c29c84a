#pragma once
// The QM4230 operation object on one simulated QM4230 NVMe drive, built by the operation-class
// table as the worker builds it, with an empty configuration document before and after.
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "operation/NandFlashConfig.h"
#include "operation/families/MPTestOperationQM4230Nvme.h"
#include "operation/families/OperationFactory.h"
#include "tests/operation/OperationFixture.h"
#include "tests/support/LlfDownloads.h"

namespace optest {

inline constexpr const wchar_t* kQmIdAText = L"2c a4 08 32 a1 00 00 00";
inline constexpr const wchar_t* kQmIdBText = L"98 3c 98 b3 76 72 00 00";

class QM4230Test : public ConfiguredOperationTest {
protected:
    void SetUp() override {
        ConfiguredOperationTest::SetUp();
        NandFlashConfig::ClearConfigInfo();
    }
    void TearDown() override {
        qm_ = nullptr;
        NandFlashConfig::ClearConfigInfo();
        g_bFlashPropertyDetected = 0;
        g_bCheckEachFlashId = 0;
        ConfiguredOperationTest::TearDown();
    }

    // A QM4230 drive (LLF mode unless the keys say otherwise) and its object; the drive
    // holds the downloads an LLF init needs unless told not to.
    void BuildQM4230(const std::string& keys = std::string(), bool downloaded = true) {
        BuildByTable("QM4230", "NVMe", 4, 0, keys);
        if (HasFatalFailure()) return;
        qm_ = dynamic_cast<MPTestOperationQM4230Nvme*>(op_.get());
        ASSERT_NE(qm_, nullptr) << "device type 4 gets the QM4230 class";
        if (downloaded) dctest::SeedLlfDownloads(key_);
        window_.sink.Clear();
    }

    // Bench keys for a NAND with dies on the positions of mask (ID A) and of other (ID B)
    // and none elsewhere; without any die, every position answers the erased ID.
    static std::string IdKeys(std::bitset<64> mask, std::bitset<64> other = {}) {
        const std::bitset<64> dies = mask | other;
        if (dies.none()) return "FlashId=ff ff ff ff ff ff ff ff\n";
        std::string positions, ids = "FlashId=2c a4 08 32 a1 00 00 00";
        for (std::size_t k = 0; k < 64; ++k) {
            if (!dies[k]) continue;
            const std::string at = std::to_string(k / 8) + "." + std::to_string(k % 8);
            positions += (positions.empty() ? "" : ", ") + at;
            if (other[k]) ids += ", " + at + ":98 3c 98 b3 76 72 00 00";
        }
        return "NandPositions=" + positions + "\n" + ids + "\n";
    }

    // The RDT commands the drive took, as their selectors CH << 4 | CE.
    std::vector<std::uint32_t> RdtSelectors() const {
        std::vector<std::uint32_t> out;
        for (const sim::LlfCall& call : sim::TheBench().LlfCalls(key_))
            if (call.command == sim::LlfCommand::Execute && call.a != 0xAA) out.push_back(call.b);
        return out;
    }

    // The positions of the listed channels and chip enables as a mask.
    static std::bitset<64> Positions(std::initializer_list<std::pair<int, int>> chCe) {
        std::bitset<64> mask;
        for (const auto& [ch, ce] : chCe) mask.set(static_cast<std::size_t>(ch * 8 + ce));
        return mask;
    }

    // A FW_SECTION value of the configuration document.
    static std::wstring Fw(const std::wstring& name) { return dctest::ConfigValue(kFwSection, name); }
    static std::wstring DieMappingKey(int k) {
        return plat::Format(L"0x%03x_4_FC_DIE_MAPPING_CE%d", 0x790 + 4 * k, k);
    }

    MPTestOperationQM4230Nvme* qm_ = nullptr;
};

}  // namespace optest
