#pragma once
// One simulated drive of a family on a bench of its own, reached through the drive object
// as the operation object reaches it, with the host's side of the LLF road: clearing the
// response state, polling in virtual time, reading blocks and words.  Every test ends
// with the drive closed as often as it was opened.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/VtxSSD.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/LlfDownloads.h"

namespace simtest {

using Response = std::array<std::uint8_t, 512>;

// The addresses the family Parts give, written here independently of the simulator.
struct FamilyCase {
    const char* family;
    const char* bus;
    sim::Library library;
    std::uint32_t state, count, words;  // response state, error count, error words (and flash-ID table)
    int channels;
    std::uint32_t config, fcTables;  // where the configuration image and FC tables go (with DRAM)
};
inline constexpr std::uint32_t kRamCode = 0x80100000;
inline constexpr std::uint32_t kDone = 0x00006400;            // the head of a job that went well
inline constexpr std::uint16_t kMissingDownload = 0x0900;     // an LLF init without its downloads
inline constexpr FamilyCase kFamilies[] = {
    {"QM4120", "NVMe", sim::Library::NVMe, 0xAFF03850, 0xAFF0385C, 0xAFF03860, 8, 0x8021F000, 0},
    {"QM4230", "NVMe", sim::Library::NVMe, 0xAFF03850, 0xAFF0385C, 0xAFF03860, 8, 0x8810C000, 0x88102040},
    {"QM4340", "SATA", sim::Library::SATA, 0xAFF00410, 0xAFF0041C, 0xAFF00420, 2, 0xAFF06000, 0x8011E000},
    {"QM4450", "SATA", sim::Library::SATA, 0xAFF00410, 0xAFF0041C, 0xAFF00420, 2, 0x8021F000, 0x8011E000},
};

// A drive in LLF mode unless the keys give a mode.
inline std::string OneDrive(const FamilyCase& f, const std::string& keys) {
    const std::string mode = ("\n" + keys).find("\nMode=") == std::string::npos ? "Mode=llf\n" : "";
    return std::string("[d]\nFamily=") + f.family + "\nBus=" + f.bus + "\nBlocks=8192\n" + mode + keys;
}

inline std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t Head(const Response& r) { return Le32(r.data()); }
// The head of a read-ID that went well: done, on QM4230 with its code 0x202D.
inline std::uint32_t ReadIdDoneHead(sim::Family family) {
    return family == sim::Family::QM4230 ? 0x202D6400u : 0x00006400u;
}
inline std::uint16_t ErrorCode(const Response& r) { return static_cast<std::uint16_t>(r[2] | (r[3] << 8)); }

class DriveTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (ssd_) ssd_->DeviceClose();
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
    // Loads a one-drive bench, gives it the downloads an LLF init needs unless told not
    // to, and opens the drive through its library.
    void Load(const FamilyCase& f, const std::string& keys, bool downloaded = true) {
        if (ssd_) ssd_->DeviceClose();
        ssd_.reset();
        bench_.reset();
        bench_ = std::make_unique<sim::ScopedBench>(OneDrive(f, keys));
        ASSERT_TRUE(bench_->result().ok) << plat::WideToNarrow(bench_->result().error);
        family_ = f;
        key_ = {f.library, 0};
        if (downloaded) dctest::SeedLlfDownloads(key_);
        ssd_ = std::make_unique<VtxSSD>();
        const auto nodes = sim::TheBench().Nodes(key_);
        ssd_->SetDevice(0, nodes->device, f.library == sim::Library::NVMe ? VtxSSD::kBusNvme : VtxSSD::kBusSata);
        ASSERT_EQ(ssd_->DeviceOpen(), 1);
    }
    Response Poll(std::uint32_t waitMs = 2000) {
        plat::Sleep(waitMs);
        Response resp{};
        EXPECT_EQ(ssd_->DeviceLlfResp(512, resp.data()), 1);
        return resp;
    }
    // Polls until the job ends (or `most` polls), as the hosts' loops do.
    Response PollToEnd(int most = 100) {
        Response r{};
        for (int i = 0; i < most; ++i) {
            r = Poll(20);
            if (ErrorCode(r) != 0 || (r[0] == 0 && r[1] == 100)) break;
        }
        return r;
    }
    // The host's clear before a read-ID or execute: bytes 1-3 of the state register.
    void ClearState() {
        std::array<std::uint8_t, 4> word{};
        ASSERT_EQ(ssd_->DeviceReadReg(family_.state, 4, word.data()), 1);
        word[1] = word[2] = word[3] = 0;
        ASSERT_EQ(ssd_->DeviceWriteReg(family_.state, 4, word.data()), 1);
    }
    // A register word written as the host writes it; the library's answer.
    int TryWriteWord(std::uint32_t address, std::uint32_t value) {
        std::array<std::uint8_t, 4> word{};
        for (std::size_t k = 0; k < word.size(); ++k) word[k] = static_cast<std::uint8_t>(value >> (8 * k));
        return ssd_->DeviceWriteReg(address, 4, word.data());
    }
    void WriteWord(std::uint32_t address, std::uint32_t value) { ASSERT_EQ(TryWriteWord(address, value), 1); }
    // An LLF init polled to its end.
    Response Init() {
        EXPECT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
        return PollToEnd();
    }
    std::uint32_t Word(std::uint32_t address) {
        std::array<std::uint8_t, 4> word{};
        EXPECT_EQ(ssd_->DeviceReadReg(address, 4, word.data()), 1);
        return Le32(word.data());
    }
    std::vector<std::uint8_t> Blocks(std::uint32_t address, std::uint32_t count) {
        std::vector<std::uint8_t> bytes(count * 512);
        for (std::uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(ssd_->DeviceReadBlk(address + 512 * i, 1, 512, bytes.data() + 512 * i), 1);
        return bytes;
    }

    plat::ScopedVirtualClock clock_;
    std::unique_ptr<sim::ScopedBench> bench_;
    std::unique_ptr<VtxSSD> ssd_;
    sim::DriveKey key_;
    FamilyCase family_ = kFamilies[0];
};

}  // namespace simtest
