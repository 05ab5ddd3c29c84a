#pragma once
// The three classes of the QM4340 family on a simulated SATA drive of their kind, built by
// the worker's table, with the device type set as the scan sets it (the eFuse sequences
// depend on it) and helpers for what the firmware leaves in device memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/ByteOrder.h"
#include "operation/families/MPTestOperationQM4340Sata.h"
#include "operation/families/MPTestOperationQM4340SataVb.h"
#include "operation/families/MPTestOperationQM4450Sata.h"
#include "tests/operation/OperationFixture.h"
#include "tests/support/LlfDownloads.h"

namespace optest {

// One drive kind of the family: its bench family and edition, and the device type and IC
// edition the worker's table is given.
struct Qm4340Kind {
    const char* name;
    const char* family;
    int deviceType;
    int edition;
};
inline void PrintTo(const Qm4340Kind& kind, std::ostream* out) { *out << kind.name; }

inline constexpr Qm4340Kind kVersionA{"QM4340A", "QM4340", 2, 0};
inline constexpr Qm4340Kind kVersionB{"QM4340B", "QM4340", 2, 1};
inline constexpr Qm4340Kind kQM4450{"QM4450", "QM4450", 3, 0};

inline std::string KindName(const testing::TestParamInfo<Qm4340Kind>& info) { return info.param.name; }

// An 8-byte flash ID.
using FlashIdBytes = std::array<std::uint8_t, 8>;
inline constexpr FlashIdBytes kIdA{0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0x00, 0x00};
inline constexpr FlashIdBytes kIdB{0x2C, 0xA4, 0x08, 0x32, 0xA1, 0x00, 0x00, 0x00};

// FW_SECTION's four die-mapping words.
inline constexpr const wchar_t* kDieKeys[] = {L"0x790_4_FC_DIE_MAPPING_CE0", L"0x794_4_FC_DIE_MAPPING_CE1",
                                              L"0x798_4_FC_DIE_MAPPING_CE2", L"0x79c_4_FC_DIE_MAPPING_CE3"};

class Qm4340Test : public ConfiguredOperationTest {
protected:
    void SetUp() override {
        ConfiguredOperationTest::SetUp();
        NandFlashConfig::ClearConfigInfo();
    }
    void TearDown() override {
        NandFlashConfig::ClearConfigInfo();
        g_uFlashTypeValue = 0;
        g_bFlashPropertyDetected = 0;
        ConfiguredOperationTest::TearDown();
    }

    void BuildKind(const Qm4340Kind& kind, const std::string& keys = std::string()) {
        BuildByTable(kind.family, "SATA", kind.deviceType, static_cast<std::uint8_t>(kind.edition),
                     "Edition=" + std::to_string(kind.edition) + "\n" + keys);
        if (HasFatalFailure()) return;
        ssd_->m_nIcVersion = kind.deviceType;
        ssd_->m_nIcEdition = static_cast<std::uint8_t>(kind.edition);
        window_.sink.Clear();
        log_.text.clear();
    }
    // What an LLF init needs written since the drive booted.
    void SeedDownloads() { dctest::SeedLlfDownloads(key_); }
    // The bench key that puts dies at these positions (channel * 8 + CE) only.
    static std::string PositionsKey(const std::vector<int>& positions) {
        std::string key = "NandPositions=";
        for (std::size_t i = 0; i < positions.size(); ++i)
            key += (i ? ", " : "") + std::to_string(positions[i] / 8) + "." + std::to_string(positions[i] % 8);
        return key + "\n";
    }
    static std::string IdText(const FlashIdBytes& id) {
        std::string text;
        for (std::uint8_t b : id) text += (text.empty() ? "" : " ") + plat::WideToNarrow(plat::Format(L"%02x", b));
        return text;
    }

    MPTestOperationQM4340Sata& Family() { return *dynamic_cast<MPTestOperationQM4340Sata*>(op_.get()); }
    MPTestOperationQM4340SataVb& VersionB() { return *dynamic_cast<MPTestOperationQM4340SataVb*>(op_.get()); }

    // The 512-byte flash-ID table the read-ID leaves: the given positions hold their ID,
    // every other one reads erased.
    void WriteIdTable(const std::vector<std::pair<int, FlashIdBytes>>& entries) {
        std::vector<std::uint8_t> table(512, 0xFF);
        for (const auto& [k, id] : entries) std::copy(id.begin(), id.end(), table.begin() + 8 * k);
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, 0xAFF00420, table));
    }
    // The same ID at each of the positions (channel * 8 + CE).
    void WriteIdAt(const std::vector<int>& positions, const FlashIdBytes& id = kIdA) {
        std::vector<std::pair<int, FlashIdBytes>> entries;
        for (int k : positions) entries.emplace_back(k, id);
        WriteIdTable(entries);
    }
    // The 64 ID texts as the read-ID gives them, without the drive.
    void SetIds(const std::vector<std::pair<int, std::wstring>>& ids) {
        op_->m_arrFlashId.assign(64, L"ff ff ff ff ff ff ff ff");
        op_->m_arrFlashIdValid.assign(64, 0);
        for (const auto& [k, text] : ids) op_->m_arrFlashId[static_cast<std::size_t>(k)] = text;
    }

    // FW_SECTION of the LLF configuration, in memory as the bad-block step leaves it.
    static std::wstring FwValue(const std::wstring& key) { return dctest::ConfigValue(kFwSection, key, L"<missing>"); }

    // The first n entries of the location table.
    std::vector<BankLocation> FirstLocations(int n) {
        const auto& table = Family().m_chCeLocation;
        return std::vector<BankLocation>(table.begin(), table.begin() + n);
    }
    // The four die-mapping words of the bank map.
    std::array<std::uint32_t, 4> MapWords() {
        std::array<std::uint32_t, 4> words{};
        for (std::size_t k = 0; k < 4; ++k) words[k] = LoadLe32(Family().m_byBankMap, 4 * k);
        return words;
    }
    void SetDieWords(const std::array<std::uint32_t, 4>& words) {
        for (std::size_t k = 0; k < 4; ++k) SetFw(kDieKeys[k], plat::Format(L"0x%X", words[k]));
    }

    unsigned Executes() const { return Calls("VaLLFExecute", ""); }
    unsigned Erases() const { return Calls("VaEraseNor", ""); }
    std::uint32_t Word(std::uint32_t address) const { return sim::TheBench().ReadWord(key_, address); }
    void SetWord(std::uint32_t address, std::uint32_t value) {
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, address, value));
    }
};

// Tests of behaviour the three classes share.
class Qm4340Kinds : public Qm4340Test, public testing::WithParamInterface<Qm4340Kind> {};

}  // namespace optest
