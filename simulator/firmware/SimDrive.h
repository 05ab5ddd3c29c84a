#pragma once
// One simulated drive: its identity, the device address space with the controller
// registers, the firmware state, the NAND array, super-block items, the logical-block
// store, the fault plan, the open counter and the record of the commands it was sent.
// Not thread-safe by itself: the bench's lock guards it.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "simulator/firmware/AddressSpace.h"
#include "simulator/windows/DeviceTreeBuilder.h"
#include "simulator/bench/DriveSettings.h"
#include "simulator/bench/FaultPlan.h"
#include "simulator/firmware/DriveRecords.h"
#include "simulator/firmware/FamilyProfile.h"
#include "simulator/firmware/LlfEngine.h"
#include "simulator/firmware/NandArray.h"

namespace sim {

class SimDrive {
public:
    static constexpr std::size_t kBlock = 512;
    static constexpr std::size_t kNvmeDataSize = 4096;
    static constexpr std::size_t kEfuseUnits = 32;
    // Longest transfer the drive takes in one command.
    static constexpr std::uint32_t kMaxTransferBytes = kLongestTransferBytes;

    explicit SimDrive(DriveSettings spec);

    const DriveSettings& spec() const { return spec_; }
    const FamilyProfile& profile() const { return profile_; }

    // ---- place in the device tree ----
    void SetNodes(DriveNodeIds nodes, DevInstId diskNode) {
        nodes_ = nodes;
        diskNode_ = diskNode;
    }
    const DriveNodeIds& nodes() const { return nodes_; }
    DevInstId diskNode() const { return diskNode_; }
    // The instance the drive is opened by: the AHCI controller for a drive reported
    // through it, else the scanned device.
    DevInstId openInstance() const;

    // ---- open state ----
    int openDepth() const { return openDepth_; }
    void Open();
    bool Close();  // false when the drive was not open
    unsigned opens() const { return opens_; }
    unsigned closes() const { return closes_; }
    unsigned strayCloses() const { return strayCloses_; }

    FaultPlan& faults() { return faults_; }

    // ---- device memory and registers ----
    // Block transfers: any byte address; false when the range runs past the top.  A write
    // that reaches the first block of the RAM-code, configuration-image, FC-table or LLF
    // RAM region counts as that download until the next reboot.  In EA mode the family's
    // alias of the SPI settings sector reaches the sector; while the SPI flash is
    // write-protected a write that reaches its window is refused.
    bool ReadMemory(std::uint32_t address, std::span<std::uint8_t> out) const;
    bool WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // Register accesses, with the controller's side effects; a write is refused where a
    // block write would be.  Where the family has an SPI controller, register accesses
    // reach the SPI settings sector (in EA mode also through its EA view), and its words
    // take register writes only after the controller was set up since the last reboot.
    std::uint32_t ReadRegister(std::uint32_t address);
    bool WriteRegister(std::uint32_t address, std::uint32_t value);
    AddressSpace& memory() { return memory_; }
    std::optional<std::uint32_t> EfuseUnit(int index) const;
    void SetMdioBusyPolls(int polls) { spec_.mdioBusyPolls = polls; }

    // ---- identity ----
    std::array<std::uint8_t, kBlock> AtaIdentify() const;
    std::array<std::uint8_t, kNvmeDataSize> NvmeIdentifyController() const;
    std::array<std::uint8_t, kNvmeDataSize> NvmeIdentifyNamespace() const;
    std::uint64_t CapacityBytes() const { return spec_.blocks * kBlock; }
    std::string ReadCapacity10Text() const;
    std::string DeviceName(int diskNumber) const;
    std::string DiskPath() const;  // the disk's interface path; empty without a disk node
    std::array<std::uint8_t, kBlock> LlfSsdInfo() const;
    // Identity texts as the drive reports them now (super-block items win).
    std::string Serial() const { return ItemText(0, spec_.serial); }
    std::string Model() const { return ItemText(1, spec_.model); }
    std::string Firmware() const { return ItemText(2, spec_.firmware); }

    // ---- firmware ----
    // What runs: the boot ROM, which takes downloads and runs them through an LLF init, or
    // the code in the SPI flash.  The ROM starts the SPI code when the download-mode tag
    // marks an image there; that code runs in EA mode (the flash mapped at the family's
    // EA view) and takes downloads too.  LLF mode: the LLF tag, SetFwMode(1) or an LLF
    // init of downloaded LLF code.  A bench drive may start in its normal firmware
    // outside EA mode.
    enum class Code { Rom, Spi };
    Code code() const { return code_; }
    bool llfMode() const { return llfMode_; }
    bool eaMode() const { return ea_; }
    std::string FwModeText() const;
    bool SetFwMode(std::uint8_t mode);
    // The reboot modes, as the family steps expect the drive afterwards:
    //  0  into the ROM code (the return to ROM code in EA mode, before the SPI flash is
    //     written through its window);
    //  1  into the SPI code (the return to SPI code after a download): the SPI code when
    //     the download-mode tag is set, in LLF mode when the LLF tag is; else the ROM
    //     stays (the tag was cleared to return to it);
    //  2  a reset: as 1, and LLF mode set by SetFwMode survives it.
    // Every restart forgets what was downloaded.
    static constexpr std::uint8_t kRebootRom = 0, kRebootSpi = 1, kRebootReset = 2;
    void Reboot(std::uint8_t mode);
    // The download-mode tag at the settings sector's offset 0x1FC: bytes 55 AA 55 AA.
    static constexpr std::uint32_t kDownloadTag = 0xAA55AA55;
    static constexpr std::uint32_t kDownloadTagOffset = 0x1FC;
    bool DownloadTagSet() const;
    unsigned reboots() const { return static_cast<unsigned>(rebootModes_.size()); }
    int lastRebootMode() const { return rebootModes_.empty() ? -1 : rebootModes_.back(); }
    const std::vector<int>& rebootModes() const { return rebootModes_; }
    // Refused while the SPI flash is write-protected.
    bool EraseNor(std::uint8_t value);
    // The words written to the family's patch register that are no MDIO command, in order.
    const std::vector<std::uint32_t>& patchWords() const { return patchWords_; }
    // The firmware download.  Chunks gather in the pending image; a commit (SATA: a
    // download of length 0 without data, its offset the image's length) or an activate
    // (NVMe) applies it: the pending image up to that length becomes the running
    // firmware, which the drive keeps until the next apply, and nothing is pending after.
    // A commit or activate with nothing pending, or a commit past the pending bytes, is
    // refused.  Every download call is recorded in its library's units.
    bool FwDownload(std::uint64_t offsetBytes, std::span<const std::uint8_t> bytes);
    bool FwCommit(std::uint64_t lengthBytes);
    bool FwActivate();
    void NoteFwDownload(FwDownloadCall call) { fwDownloadCalls_.push_back(call); }
    const std::vector<std::uint8_t>& fwImage() const { return fwImage_; }  // pending
    const std::vector<std::uint8_t>& runningFirmware() const { return runningFw_; }
    unsigned fwApplies() const { return fwApplies_; }
    const std::vector<FwDownloadCall>& fwDownloadCalls() const { return fwDownloadCalls_; }
    LlfEngine& llf() { return llf_; }
    // An LLF command.  The LLF firmware, the ROM code and the SPI code in EA mode take
    // every one; the normal firmware takes only the read-ID and the whole-system RDT
    // (execute mode 2), and refuses the others.  An LLF init ends in kMissingDownloadError
    // unless the RAM code, the configuration image and (where the family has them) the FC
    // tables were written since the last reboot (the RAM code not after SetFwMode(1) from
    // the SPI code).  In the ROM code or EA mode an init of RAM code alone runs it as the
    // unlock code: it lifts the SPI write protection; with all downloads it enters LLF mode.
    bool StartLlf(LlfCommand command, LlfEngine::Args args);
    static constexpr std::uint16_t kMissingDownloadError = 0x0900;
    const std::vector<LlfCall>& llfCalls() const { return llfCalls_; }
    // One poll of the LLF response.
    LlfEngine::Response PollLlf();
    // The running LLF job as far as the platform clock has carried it: called before
    // anything reaches the drive.
    void RunJobToNow() { llf_.Advance(memory_, profile_); }
    // Where this drive keeps the configuration image and the FC tables (by its DRAM).
    std::uint32_t ConfigImageAddress() const;
    std::uint32_t FcTableAddress() const;

    // ---- NAND ----
    const NandArray& nand() const { return nand_; }
    // The block-status data of a die, `count` sectors of it into `out`; false when the
    // count is outside 1 to 64 or the die has none.
    bool GetBlockStatus(std::uint8_t channel, std::uint8_t chipEnable, std::uint8_t lun, std::uint32_t count,
                        std::span<std::uint8_t> out);
    const std::vector<BsInfoCall>& bsInfoCalls() const { return bsInfoCalls_; }

    // ---- commands on the stored data ----
    void CleanSmart() { ++smartCleans_; }
    void SecurityErase();
    unsigned smartCleans() const { return smartCleans_; }
    unsigned securityErases() const { return securityErases_; }
    // Items 0 serial (20 bytes), 1 model (40), 2 firmware (8); other items up to 512 bytes.
    bool SetSuperBlockItem(std::uint32_t item, std::span<const std::uint8_t> bytes);
    std::optional<std::vector<std::uint8_t>> SuperBlockItem(std::uint32_t item) const;

    // Logical blocks; false when the range passes the last block.
    bool ReadBlocks(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) const;
    bool WriteBlocks(std::uint64_t lba, std::uint32_t count, std::span<const std::uint8_t> bytes);
    std::size_t writtenBlocks() const { return blocks_.size(); }

private:
    std::string ItemText(std::uint32_t item, const std::string& fallback) const;
    // Restores the registers whose value the controller fixes (edition, straps, mode,
    // temperature) after a write reached the register block.
    void RefreshFixedRegisters();
    void OnEfuseCommand(std::uint32_t command);
    void OnMdioCommand(std::uint32_t command);
    // The settings-sector word a register access reaches; nullopt for any other address.
    std::optional<std::uint32_t> SpiSettingsWord(std::uint32_t address) const;
    bool TemperatureSensorReady() const;
    void NoteDownloads(std::uint32_t address, std::size_t length);
    // The SPI flash as the drive starts: erased, with the bench's settings; the bad chip
    // enables in the eFuse.
    void SeedSpiFlash();
    void SeedSpiWindow();
    void SeedBadChipEnables();
    bool SpiProtected() const;
    bool ReachesSpiWindow(std::uint32_t address, std::size_t length) const;
    // Where a host access lands: the settings sector for its EA-mode alias.  The parts of
    // a block transfer that crosses the alias's edge land apart.
    struct HostPart {
        std::uint32_t address;
        std::size_t offset, length;
    };
    std::vector<HostPart> HostParts(std::uint32_t address, std::size_t length) const;
    // An execute of 0xAA, 0x55: an RDT-log chunk or the next whole-system log cycle.
    void RunLogExecute();
    bool TakesInPresentMode(LlfCommand command, const LlfEngine::Args& args) const;
    LlfEngine::Job JobFor(LlfCommand command, const LlfEngine::Args& args);

    DriveSettings spec_;
    const FamilyProfile& profile_;
    DriveNodeIds nodes_;
    DevInstId diskNode_ = 0;

    int openDepth_ = 0;
    unsigned opens_ = 0, closes_ = 0, strayCloses_ = 0;
    FaultPlan faults_;

    AddressSpace memory_;
    std::array<std::uint16_t, kEfuseUnits> efuse_{};
    std::map<std::uint32_t, std::uint16_t> phy_;  // MDIO registers
    int mdioPolls_ = 0;      // busy reads left for the pending MDIO read
    bool mdioPending_ = false;
    bool spiOpen_ = false;  // the SPI controller was set up since the last reboot

    Code code_ = Code::Spi;
    bool llfMode_ = false;
    bool ea_ = false;
    // LLF mode entered by SetFwMode(1) from the running SPI code, whose own LLF code then
    // serves an LLF init without a RAM-code download; until the next restart.
    bool llfCodeResident_ = false;
    std::vector<int> rebootModes_;
    std::vector<std::uint8_t> fwImage_;
    std::vector<std::uint8_t> runningFw_;
    unsigned fwApplies_ = 0;
    std::vector<FwDownloadCall> fwDownloadCalls_;
    LlfEngine llf_;
    std::vector<LlfCall> llfCalls_;
    // Downloads since the last boot.
    bool ramCodeLoaded_ = false, configLoaded_ = false, fcTablesLoaded_ = false, llfRamLoaded_ = false;
    std::vector<std::uint32_t> patchWords_;
    // The RDT logs: the round word written since the last log execute; the next cycle of
    // the whole-system log.
    bool logRoundWritten_ = false;
    std::size_t wsLogCycle_ = 0;

    NandArray nand_;
    unsigned rdtResults_ = 0;  // RDT results left so far: they take the two areas in turn
    std::vector<BsInfoCall> bsInfoCalls_;

    unsigned smartCleans_ = 0, securityErases_ = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> items_;
    std::unordered_map<std::uint64_t, std::array<std::uint8_t, kBlock>> blocks_;
};

}  // namespace sim
