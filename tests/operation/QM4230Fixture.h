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

namespace optest {

inline constexpr std::array<std::uint8_t, 8> kQmIdA = {0x2C, 0xA4, 0x08, 0x32, 0xA1, 0x00, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 8> kQmIdB = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0x00, 0x00};
inline constexpr const wchar_t* kQmIdAText = L"2c a4 08 32 a1 00 00 00";
inline constexpr const wchar_t* kQmIdBText = L"98 3c 98 b3 76 72 00 00";
inline constexpr std::uint32_t kQmMailbox = 0xAFF03860;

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

    // A QM4230 drive (LLF mode unless the keys say otherwise) and its object.
    void BuildQM4230(const std::string& keys = std::string()) {
        Build(kQM4230Nvme, keys);
        if (HasFatalFailure()) return;
        op_ = CreateOperation(4, 0, 0, ssd_.get());
        qm_ = dynamic_cast<MPTestOperationQM4230Nvme*>(op_.get());
        ASSERT_NE(qm_, nullptr) << "device type 4 gets the QM4230 class";
        window_.sink.Clear();
    }

    // The 512-byte flash-ID table where the read-ID leaves it: ID A on the positions of the
    // mask, ID B on those of other, zeros elsewhere.
    void WriteIdTable(std::bitset<64> mask, std::bitset<64> other = {}) {
        std::vector<std::uint8_t> table(512, 0);
        for (std::size_t k = 0; k < 64; ++k) {
            const auto* id = mask[k] ? &kQmIdA : other[k] ? &kQmIdB : nullptr;
            if (id) std::copy(id->begin(), id->end(), table.begin() + 8 * static_cast<std::ptrdiff_t>(k));
        }
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, kQmMailbox, table));
    }

    // The positions of the listed channels and chip enables as a mask.
    static std::bitset<64> Positions(std::initializer_list<std::pair<int, int>> chCe) {
        std::bitset<64> mask;
        for (const auto& [ch, ce] : chCe) mask.set(static_cast<std::size_t>(ch * 8 + ce));
        return mask;
    }

    // A FW_SECTION value of the configuration document.
    static void SetFw(const std::wstring& name, const std::wstring& value) {
        ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kFwSection, name, value), 1);
    }
    static std::wstring Fw(const std::wstring& name) {
        plat::CriticalSectionLock lock(g_csIniConfig);
        return g_iniConfig.GetValueByName(kFwSection, name, L"<none>");
    }
    static std::wstring DieMappingKey(int k) {
        return plat::Format(L"0x%03x_4_FC_DIE_MAPPING_CE%d", 0x790 + 4 * k, k);
    }

    MPTestOperationQM4230Nvme* qm_ = nullptr;
};

}  // namespace optest
