#pragma once
// The production flows of every family as a production line runs them on the bench: the
// drive of each run (its family, the mode it starts in, a neighbour beside it), the object
// the worker's table gives it, the firmware folder the flows read, the line's power cycle,
// and the table of runs with what each shows and leaves.  The end-to-end test checks each
// run against its row; the flow sweep fails every call of each run in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/ByteOrder.h"
#include "operation/families/MPTestOperationQM4340SataVb.h"
#include "simulator/windows/DiskLayer.h"
#include "tests/operation/FamilyConfigFixture.h"
#include "tests/operation/FlowFixture.h"
#include "tests/support/DiskLayouts.h"

namespace flowline {

using optest::Pattern;
using optest::Posted;
using optest::WriteFile;
using sim::LlfCommand;

constexpr int kDut = 1;
constexpr std::uint32_t kSpiImage = 0xBFC40000;
constexpr std::uint32_t kSpiFlashType = 0xBFC7FFE0;
constexpr std::uint32_t kSpiDownloadTag = 0xBFC7FFFC;
constexpr std::uint32_t kFlashType = 0x00018A25;
constexpr std::uint32_t kMapping = 0x00300106;

// The worker's table: device type and IC edition of each family class.
struct Kind {
    const char* name;
    const char* family;
    const char* bus;
    int deviceType;
    std::uint8_t edition;
    const char* spiImage;  // the family's SPI image file
};
const Kind kQM4230{"QM4230", "QM4230", "NVMe", 4, 2, "QM4230.bin"};
const Kind kQM4120Nvme{"QM4120 NVMe", "QM4120", "NVMe", 0, 2, "QM4120.bin"};
const Kind kQM4120Sata{"QM4120 SATA", "QM4120", "SATA", 1, 2, "QM4120.bin"};
const Kind kQM4340A{"QM4340 A", "QM4340", "SATA", 2, 0, "QM4340.bin"};
const Kind kQM4340B{"QM4340 B", "QM4340", "SATA", 2, 1, "QM4340.bin"};
const Kind kQM4450{"QM4450", "QM4450", "SATA", 3, 0, "QM450.bin"};

enum class Flow { Normal, WholeSystem, ClearWhole, ClearData };
enum class Entry { Start, Default, Clear };  // slot 2, version B's slots 50 and 51

using Steps = std::vector<std::wstring>;
inline Steps Cat(std::initializer_list<Steps> parts) {
    Steps all;
    for (const Steps& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The status texts of the steps, as the flows report them passing.
const std::wstring kPartition = L"Clear Partition  -> Pass", kGenerate = L"Generate Config  -> Pass",
                   kSwitch = L"Switch To Llf Mode  ->   Pass", kConfig = L"Load Configure File  -> Pass",
                   kInit = L"Llf Init -> Pass", kErase = L"Erase nand flash  -> Pass",
                   kRom = L"Reset Device to ROM Code  -> Pass",
                   kRomAlready = L"Reset Device to ROM Code  -> Already in rom mode",
                   kSpi = L"Download Spi  -> Pass", kSettings = L"Set Flash Type  -> Pass",
                   kSpiCode = L"Reset Device to SPI Code  -> Pass", kReset = L"Reset Device  -> Pass",
                   kCheck = L"Check Flash Type  -> Pass", kBanka1 = L"Download banka1  -> Pass",
                   kFcTables = L"Download FC Table  -> Pass", kDoLlf = L"Do LLF  -> Pass",
                   kPatch = L"Prepare For Download Code  -> Pass", kLlfTag = L"Set LLF Tag  -> Pass",
                   kClearTag = L"Clear DL Tag and setting in SPI  -> Pass";
// A RAM code download is titled as the banka1 download; the unlock is an LLF init.
const Steps kUnlock = {kBanka1, kInit};
const Steps kEraseInLlf = {kSwitch, kConfig, kInit, kErase};
const Steps kFormat = {kCheck, kBanka1, kConfig, kInit, kDoLlf};
const Steps kFormatWithTables = {kCheck, kBanka1, kConfig, kFcTables, kInit, kDoLlf};
const Steps kQM4340BSpi = {kSpi, kSettings, kLlfTag, kSpiCode};
const Steps kQM4340Spi = Cat({{kPatch}, kQM4340BSpi});
const Steps kQM4340ClearWhole = {kGenerate, kSwitch, kReset, kBanka1, kConfig, kFcTables, kInit, kErase, kClearTag};

const Posted kFinishedPass{WM_MP_FINISHED, kDut, 1}, kFinishedFail{WM_MP_FINISHED, kDut, 0};
const Posted kPassEnd{WM_MP_PASS, 0, 0}, kFail{WM_MP_FAIL, 0, 0};

enum class Spi { Untouched, Written, TagCleared };

struct LineRun {
    const char* name;
    Kind kind;
    const char* keys;
    Flow flow;
    std::vector<int> states;       // the states the line starts the flow with
    std::vector<Steps> stages;     // the texts of each start
    int result;
    std::vector<Posted> end;       // what the last start posted
    const char* mode;              // the firmware mode afterwards
    Spi spi;
    std::vector<LlfCommand> llf;   // the LLF commands the firmware took
    Entry entry = Entry::Start;
    bool spiInFlow = false;        // version B: the SPI is written in the flow
    bool programmed = false;       // an SPI image and flash type written before
    bool efuse = false;            // PROGRAM_EFUSE
};

const std::vector<LlfCommand> kFormatted = {LlfCommand::Init, LlfCommand::All};
const std::vector<LlfCommand> kUnlockedAndFormatted = {LlfCommand::Init, LlfCommand::Init, LlfCommand::All};
const std::vector<LlfCommand> kErased = {LlfCommand::Init, LlfCommand::EraseNand};

// An EA drive returns late (13 s after its restart, past the first tries of the rescans)
// or as a new instance.
constexpr const char* kEaLate = "Mode=normal\nEaMode=1\nReturnAfter=13000\n";
constexpr const char* kEaNew = "Mode=normal\nEaMode=1\nReturnAs=new\n";

// Another of the maker's drives of the family beside the drive (SATA drive 1 of the
// bench), which the line leaves alone: on the drive's AHCI controller, or in its
// enclosure, behind the bridge of its hub port.  The drive returns as a new instance,
// which the tree lists after its neighbour.
constexpr const char* kBesideOnController =
    "Mode=normal\nEaMode=1\nReturnAs=new\nAttach=AHCI\nController=c0\nSataPort=3\nSerial=VXLINE0\n"
    "[neighbour]\nFamily=QM4340\nBus=SATA\nBlocks=1048576\nMode=normal\nEaMode=1\nModel=VELTRIX QM4340 SSD\n"
    "Serial=VXLINE1\nAttach=AHCI\nController=c0\nSataPort=1\n";
constexpr const char* kBesideInEnclosure =
    "Mode=normal\nEaMode=1\nReturnAs=new\nAttach=USB\nHub=h1\nHubPort=2\nSerial=VXLINE0\n"
    "[neighbour]\nFamily=QM4120\nBus=SATA\nBlocks=1048576\nMode=normal\nEaMode=1\nModel=VELTRIX QM4120 SSD\n"
    "Serial=VXLINE1\nAttach=USB\nHub=h1\nHubPort=2\n";
constexpr sim::DriveKey kNeighbour{sim::Library::SATA, 1};

const LineRun kRuns[] = {
    // ---- QM4230: the base flows ----
    // Stage B, then stage C fails at the LLF init: the base flow downloads no FC tables,
    // which this family's downloaded LLF code needs (kept as its class has it).
    {"QM4230 normal from SPI code", kQM4230, "Mode=normal\n", Flow::Normal, {0, 4},
     {{kSpi, kSettings}, {kCheck, kBanka1, kConfig, L"Llf Init -> Fail  --  Config: Wrong code size. ErrorCode: 0x0900"}},
     0, {kFinishedFail, kFail}, "normal mode", Spi::Written, {LlfCommand::Init}},
    {"QM4230 normal from LLF mode", kQM4230, "Mode=llf\n", Flow::Normal, {0, 4},
     {{kSpi, kSettings}, {kCheck, kBanka1, kConfig, L"Llf Init -> Fail  --  Config: Wrong code size. ErrorCode: 0x0900"}},
     0, {kFinishedFail, kFail}, "normal mode", Spi::Written, {LlfCommand::Init}},
    // Stage A fails at the base return to ROM code, which reports nothing.
    {"QM4230 normal from EA mode", kQM4230, "Mode=normal\nEaMode=1\n", Flow::Normal, {0}, {{kBanka1, kSwitch}}, 0,
     {kFinishedFail, kFail}, "llf mode", Spi::Untouched, {}},

    // ---- QM4120 over NVMe: resumable through states 3 and 4 ----
    {"QM4120 NVMe normal from SPI code", kQM4120Nvme, "Mode=normal\n", Flow::Normal, {0, 4},
     {{kSpi, kSettings}, kFormat}, 1, {kFinishedPass, kPassEnd}, "llf mode", Spi::Written, kFormatted},
    {"QM4120 NVMe normal from LLF mode", kQM4120Nvme, "Mode=llf\n", Flow::Normal, {0, 4},
     {{kSpi, kSettings}, kFormat}, 1, {kFinishedPass, kPassEnd}, "llf mode", Spi::Written, kFormatted},
    {"QM4120 NVMe normal from EA mode", kQM4120Nvme, "Mode=normal\nEaMode=1\n", Flow::Normal, {0, 3, 4},
     {Cat({kUnlock, {kRom}}), {kSpi, kSettings}, kFormat}, 1, {kFinishedPass, kPassEnd}, "llf mode", Spi::Written,
     kUnlockedAndFormatted},
    {"QM4120 NVMe normal, returning late", kQM4120Nvme, kEaLate, Flow::Normal, {0, 3, 4},
     {Cat({kUnlock, {kRom}}), {kSpi, kSettings}, kFormat}, 1, {kFinishedPass, kPassEnd}, "llf mode", Spi::Written,
     kUnlockedAndFormatted},
    {"QM4120 NVMe normal, returning new", kQM4120Nvme, kEaNew, Flow::Normal, {0, 3, 4},
     {Cat({kUnlock, {kRom}}), {kSpi, kSettings}, kFormat}, 1, {kFinishedPass, kPassEnd}, "llf mode", Spi::Written,
     kUnlockedAndFormatted},
    // The whole-system flow names state 3 and posts no end; the clear flow ends.
    {"QM4120 NVMe whole system from EA mode", kQM4120Nvme, "Mode=normal\nEaMode=1\n", Flow::WholeSystem, {0},
     {Cat({kEraseInLlf, {kRom}})}, 1, {{WM_MP_PASS, 3, 0}}, "llf mode", Spi::TagCleared, kErased},
    {"QM4120 NVMe whole system from LLF mode", kQM4120Nvme, "Mode=llf\n", Flow::WholeSystem, {0},
     {Cat({kEraseInLlf, {kRomAlready}})}, 1, {{WM_MP_PASS, 3, 0}}, "llf mode", Spi::Untouched, kErased},
    {"QM4120 NVMe clear of a whole system", kQM4120Nvme, "Mode=normal\nEaMode=1\n", Flow::ClearWhole, {0},
     {Cat({kEraseInLlf, {kRom}})}, 1, {kFinishedPass, kPassEnd}, "llf mode", Spi::TagCleared, kErased},
    // Of a data drive: the unlock (the edition asks for it), then the return.
    {"QM4120 NVMe clear of a data drive", kQM4120Nvme, "Mode=normal\nEaMode=1\n", Flow::ClearData, {0},
     {Cat({kUnlock, {kRom}})}, 1, {kFinishedPass, kPassEnd}, "normal mode", Spi::TagCleared, {LlfCommand::Init}},

    // ---- QM4120 over SATA: one pass, returns and resets within the flow ----
    {"QM4120 SATA normal from SPI code", kQM4120Sata, "Mode=normal\n", Flow::Normal, {0},
     {Cat({{kSpi, kSettings, kSpiCode}, kFormat})}, 1, {kFinishedPass}, "llf mode", Spi::Written, kFormatted},
    {"QM4120 SATA normal from LLF mode", kQM4120Sata, "Mode=llf\n", Flow::Normal, {0},
     {Cat({{kSpi, kSettings, kSpiCode}, kFormat})}, 1, {kFinishedPass}, "llf mode", Spi::Written, kFormatted},
    {"QM4120 SATA normal from EA mode", kQM4120Sata, "Mode=normal\nEaMode=1\n", Flow::Normal, {0},
     {Cat({{kRom}, kUnlock, {kSpi, kSettings, kSpiCode}, kFormat})}, 1, {kFinishedPass}, "llf mode", Spi::Written,
     kUnlockedAndFormatted},
    {"QM4120 SATA normal, returning new", kQM4120Sata, kEaNew, Flow::Normal, {0},
     {Cat({{kRom}, kUnlock, {kSpi, kSettings, kSpiCode}, kFormat})}, 1, {kFinishedPass}, "llf mode", Spi::Written,
     kUnlockedAndFormatted},
    {"QM4120 SATA behind a bridge", kQM4120Sata, "Mode=normal\nAttach=USB\n", Flow::Normal, {0},
     {Cat({{kSpi, kSettings, kSpiCode}, kFormat})}, 1, {kFinishedPass}, "llf mode", Spi::Written, kFormatted},
    {"QM4120 SATA behind a bridge from EA mode, returning late", kQM4120Sata,
     "Mode=normal\nEaMode=1\nAttach=USB\nReturnAfter=13000\n", Flow::Normal, {0},
     {Cat({{kRom}, kUnlock, {kSpi, kSettings, kSpiCode}, kFormat})}, 1, {kFinishedPass}, "llf mode", Spi::Written,
     kUnlockedAndFormatted},
    {"QM4120 SATA from EA mode in an enclosure with another", kQM4120Sata, kBesideInEnclosure, Flow::Normal, {0},
     {Cat({{kRom}, kUnlock, {kSpi, kSettings, kSpiCode}, kFormat})}, 1, {kFinishedPass}, "llf mode", Spi::Written,
     kUnlockedAndFormatted},
    {"QM4120 SATA whole system", kQM4120Sata, "Mode=normal\n", Flow::WholeSystem, {0},
     {Cat({{kPartition}, kEraseInLlf, {kRomAlready, kSpi, kSettings, kReset}, kFormat})}, 1, {kFinishedPass},
     "llf mode", Spi::Written, {LlfCommand::Init, LlfCommand::EraseNand, LlfCommand::Init, LlfCommand::All}},
    {"QM4120 SATA whole system from EA mode behind a bridge, returning late", kQM4120Sata,
     "Mode=normal\nEaMode=1\nAttach=USB\nReturnAfter=13000\n", Flow::WholeSystem, {0},
     {Cat({{kPartition}, kEraseInLlf, {kRom, kSpi, kSettings, kReset}, kFormat})}, 1, {kFinishedPass}, "llf mode",
     Spi::Written, {LlfCommand::Init, LlfCommand::EraseNand, LlfCommand::Init, LlfCommand::All}},
    // Started again at state 4, after the reset into the SPI code it wrote.
    {"QM4120 SATA whole system at state 4", kQM4120Sata, "Mode=llf\n", Flow::WholeSystem, {4}, {kFormat}, 1,
     {kFinishedPass}, "llf mode", Spi::Untouched, kFormatted, Entry::Start, false, true},
    // The base clearing of the tag, under the title of the return to ROM code.
    {"QM4120 SATA clear of a whole system from EA mode", kQM4120Sata, "Mode=normal\nEaMode=1\n", Flow::ClearWhole,
     {0}, {Cat({kEraseInLlf, {kRom}})}, 1, {kFinishedPass}, "llf mode", Spi::TagCleared, kErased},
    {"QM4120 SATA clear of a data drive from EA mode", kQM4120Sata, "Mode=normal\nEaMode=1\n", Flow::ClearData,
     {0}, {Cat({{kRom}, kUnlock, {kRom}})}, 1, {kFinishedPass}, "rom mode", Spi::TagCleared, {LlfCommand::Init}},

    // ---- QM4340 version A, and the QM4450 on its flows ----
    {"QM4340 A normal from SPI code", kQM4340A, "Mode=normal\n", Flow::Normal, {0},
     {Cat({{kGenerate}, kQM4340Spi, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode", Spi::Written, kFormatted},
    {"QM4340 A normal from LLF mode", kQM4340A, "Mode=llf\n", Flow::Normal, {0},
     {Cat({{kGenerate}, kQM4340Spi, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode", Spi::Written, kFormatted},
    {"QM4340 A normal from EA mode, returning new", kQM4340A, kEaNew, Flow::Normal, {0},
     {Cat({{kGenerate}, kUnlock, {kReset}, kQM4340Spi, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode",
     Spi::Written, kUnlockedAndFormatted},
    {"QM4340 A normal from EA mode on a controller with another", kQM4340A, kBesideOnController, Flow::Normal, {0},
     {Cat({{kGenerate}, kUnlock, {kReset}, kQM4340Spi, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode",
     Spi::Written, kUnlockedAndFormatted},
    // Outside EA mode the drive settles in LLF mode (no step) where EA mode resets it.
    {"QM4340 A whole system", kQM4340A, "Mode=normal\n", Flow::WholeSystem, {0},
     {Cat({{kGenerate, kSwitch}, kQM4340Spi, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode", Spi::Written,
     kFormatted},
    {"QM4340 A whole system from EA mode, returning late", kQM4340A, kEaLate, Flow::WholeSystem, {0},
     {Cat({{kPartition, kGenerate, kSwitch, kReset}, kQM4340Spi, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode",
     Spi::Written, kFormatted},
    {"QM4340 A clear of a whole system", kQM4340A, "Mode=normal\n", Flow::ClearWhole, {0}, {kQM4340ClearWhole}, 1,
     {kFinishedPass}, "llf mode", Spi::TagCleared, kErased},
    {"QM4340 A clear of a whole system from EA mode", kQM4340A, "Mode=normal\nEaMode=1\n", Flow::ClearWhole, {0},
     {Cat({{kPartition}, kQM4340ClearWhole})}, 1, {kFinishedPass}, "llf mode", Spi::TagCleared, kErased},
    {"QM4450 normal from EA mode", kQM4450, "Mode=normal\nEaMode=1\n", Flow::Normal, {0},
     {Cat({{kGenerate}, kUnlock, {kReset}, kQM4340Spi, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode",
     Spi::Written, kUnlockedAndFormatted},
    {"QM4450 whole system from EA mode", kQM4450, "Mode=normal\nEaMode=1\n", Flow::WholeSystem, {0},
     {Cat({{kPartition, kGenerate, kSwitch, kReset}, kQM4340Spi, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode",
     Spi::Written, kFormatted},
    {"QM4450 clear of a whole system", kQM4450, "Mode=normal\n", Flow::ClearWhole, {0}, {kQM4340ClearWhole}, 1,
     {kFinishedPass}, "llf mode", Spi::TagCleared, kErased},

    // ---- QM4340 version B: the SPI written in the flow only when asked ----
    {"QM4340 B normal writing the SPI", kQM4340B, "Mode=normal\n", Flow::Normal, {0},
     {Cat({{kGenerate, kSwitch}, kQM4340BSpi, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode", Spi::Written,
     kFormatted, Entry::Start, true},
    {"QM4340 B normal writing the SPI from EA mode, returning new", kQM4340B, kEaNew, Flow::Normal, {0},
     {Cat({{kGenerate, kSwitch, kReset}, kQM4340BSpi, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode",
     Spi::Written, kFormatted, Entry::Start, true},
    {"QM4340 B normal of a programmed drive", kQM4340B, "Mode=normal\n", Flow::Normal, {0},
     {Cat({{kGenerate, kSwitch}, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode", Spi::Untouched, kFormatted,
     Entry::Start, false, true},
    {"QM4340 B normal of a programmed drive fusing the flash type", kQM4340B, "Mode=llf\n", Flow::Normal, {0},
     {Cat({{kGenerate, kSwitch, kSettings}, Steps(kFormatWithTables.begin() + 1, kFormatWithTables.end())})}, 1,
     {kFinishedPass}, "llf mode", Spi::Untouched, kFormatted, Entry::Start, false, true, true},
    {"QM4340 B slot 50 on a programmed drive", kQM4340B, "Mode=normal\n", Flow::Normal, {0},
     {Cat({{kGenerate, kSwitch}, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode", Spi::Untouched, kFormatted,
     Entry::Default, false, true},
    {"QM4340 B whole system writing the SPI from EA mode", kQM4340B, "Mode=normal\nEaMode=1\n", Flow::WholeSystem,
     {0}, {Cat({{kPartition, kGenerate, kSwitch, kReset}, kQM4340BSpi, kFormatWithTables})}, 1, {kFinishedPass},
     "llf mode", Spi::Written, kFormatted, Entry::Start, true},
    {"QM4340 B whole system of a programmed drive", kQM4340B, "Mode=normal\n", Flow::WholeSystem, {0},
     {Cat({{kPartition, kGenerate, kSwitch, kReset}, kFormatWithTables})}, 1, {kFinishedPass}, "llf mode",
     Spi::Untouched, kFormatted, Entry::Start, false, true},
    // Version B deletes the partitions in and out of EA mode.
    {"QM4340 B clear of a whole system", kQM4340B, "Mode=normal\n", Flow::ClearWhole, {0},
     {Cat({{kPartition}, kQM4340ClearWhole})}, 1, {kFinishedPass}, "llf mode", Spi::TagCleared, kErased, Entry::Start,
     false, true},
    // Slot 51 runs the clear flow without the entry, so EA mode was never asked for and
    // the clearing passes without touching the drive, as it does outside EA mode.
    {"QM4340 B slot 51 on a programmed drive", kQM4340B, "Mode=normal\n", Flow::Normal, {0},
     {{kSwitch, kClearTag}}, 1, {kFinishedPass}, "llf mode", Spi::Untouched, {}, Entry::Clear, false, true},
};

class FlowLineTest : public optest::FlowOnBenchTest {
protected:
    void BuildKind(const Kind& k, const std::string& keys, Flow flow) {
        const std::string model = "Model=VELTRIX " + std::string(k.family) + " SSD\nLlfPolls=1\n";
        const std::string edition = std::string(k.family) == "QM4340" ? "Edition=" + std::to_string(k.edition) + "\n"
                                                                       : std::string();
        BuildByTable(k.family, k.bus, k.deviceType, k.edition, model + edition + keys);
        if (HasFatalFailure()) return;
        // Identified as the worker identifies a drive: its place, then its identity.
        ASSERT_EQ(ssd_->GetControllerInfo(), 1);
        ASSERT_EQ(ssd_->GetDiskInfo(), 1);
        ssd_->m_nIcVersion = k.deviceType;
        ssd_->m_nIcEdition = k.edition;
        if (ssd_->m_bUsbBridge) {
            ASSERT_EQ(op_->GetHubPortInfo(), 1);
        }
        op_->ResetOperation(kDut);
        op_->InitOperation();
        op_->SetSsdDevice(ssd_.get());
        if (WholeSystem(flow)) {
            // A whole system: larger than a data drive, its disk partitioned.
            ssd_->m_ullLbaCount = kWholeSystemBlocks;
            ssd_->m_diskDevInst = DiskOfDrive();
            ASSERT_TRUE(sim::TheDiskLayer().SetLayout(ssd_->m_diskDevInst, dctest::MbrLayout(1)));
        }
        PrepareFlow(*op_, k, flow);
        window_.sink.Clear();
        log_.text.clear();
    }
    static bool WholeSystem(Flow flow) { return flow == Flow::WholeSystem || flow == Flow::ClearWhole; }
    static constexpr std::uint64_t kWholeSystemBlocks = 2 * 1048576;
    // What the line sets before a flow of the family on the drive's object: the flow, the
    // firmware folder, the flash type and the configuration image given.
    void PrepareFlow(MPTestOperation& op, const Kind& k, Flow flow) {
        op.m_bClearFlow = flow == Flow::ClearWhole || flow == Flow::ClearData;
        WriteFirmwareFolder(k);
        g_uFlashTypeValue = kFlashType;
        // The line's configuration image is given, not generated; the bank mapping is the
        // one a generation would have left with it.
        g_bNeedGenConfig = 0;
        NandFlashConfig::SetGeneratedMappingValue(kMapping);
    }
    // And what the run asks: the SPI written in the flow or not, the flash type fused or not.
    void PrepareRun(MPTestOperation& op, const LineRun& r) {
        PrepareFlow(op, r.kind, r.flow);
        op.m_bSpiDownloadInFlow = r.spiInFlow;
        ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"PROGRAM_EFUSE", r.efuse ? L"1" : L"0"), 1);
    }
    // The drive of the run and what the line set up before it: the SPI written in the flow
    // or not, the flash type fused or not, an SPI image written by an earlier run.
    void BuildRun(const LineRun& r) {
        BuildKind(r.kind, r.keys, r.flow);
        if (HasFatalFailure()) return;
        PrepareRun(*op_, r);
        if (HasFatalFailure()) return;
        if (r.programmed) ProgramSpiBefore(*ssd_, key_);
    }
    void TearDown() override {
        NandFlashConfig::ClearConfigInfo();
        g_uFlashTypeValue = 0;
        g_strSerialNum.clear();
        FlowOnBenchTest::TearDown();
    }
    // Every file a flow of the family may read, each with its own contents.  The folder
    // outlives the runs of a test: a file is written again only when it is missing or
    // differs, and anything else in the folder is removed.
    void WriteFirmwareFolder(const Kind& k) {
        image_ = Pattern(3000, 5);
        config_ = Pattern(4096, 3);
        std::map<std::string, std::vector<std::uint8_t>> files = {{k.spiImage, image_}, {"config.bin", config_}};
        unsigned seed = 20;
        for (const char* name : {"banka1_llf.ram", "unlock_spi_nvme.ram", "unlock_spi_sata.ram",
                                 "qm4340A_llf_for_spiwp_unlock.ram", "nvme_bank_dram_pm.ram", "sata_bank_dram_pm.ram",
                                 "bank_imem.ram", "unlock_spi_0.ram", "unlock_spi_1.ram"})
            files[name] = Pattern(900, seed++);
        const char* tables[] = {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin",
                                "seed_table.bin"};
        const std::size_t sizes[] = {600, 700, 300, 200};
        for (unsigned i = 0; i < 4; ++i) files[tables[i]] = Pattern(sizes[i], 10 + i);
        std::vector<std::filesystem::path> others;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            if (!files.count(entry.path().filename().string())) others.push_back(entry.path());
        for (const auto& path : others) std::filesystem::remove_all(path);
        for (const auto& [name, bytes] : files) {
            const std::filesystem::path path = folder_ / name;
            std::error_code ec;
            if (std::filesystem::file_size(path, ec) == bytes.size() && !ec && optest::ReadFile(path) == bytes) continue;
            WriteFile(path, bytes);
        }
    }
    int Start(Entry entry, int state) { return StartOn(*op_, entry, state); }
    static int StartOn(MPTestOperation& op, Entry entry, int state) {
        if (entry == Entry::Start) return op.StartOperation(state);
        auto& versionB = dynamic_cast<MPTestOperationQM4340SataVb&>(op);
        return entry == Entry::Default ? versionB.StartOperationDefault() : versionB.StartMPClear();
    }
    // What an earlier run left: an SPI image marked by the download tag and the flash type
    // in the settings sector, and the reset (keeping the firmware mode) into that code.
    static void ProgramSpiBefore(VtxSSD& ssd, sim::DriveKey key) {
        std::vector<std::uint8_t> word(4);
        StoreLe32(word, 0, kFlashType);
        ASSERT_TRUE(sim::TheBench().WriteMemory(key, kSpiFlashType, word));
        StoreLe32(word, 0, sim::SimDrive::kDownloadTag);
        ASSERT_TRUE(sim::TheBench().WriteMemory(key, kSpiDownloadTag, word));
        ASSERT_EQ(ssd.DeviceOpen(), 1);
        EXPECT_EQ(ssd.DeviceReboot(2), 1);
        ssd.DeviceClose();
    }
    // A 32-bit eFuse word of the QM4340 family: units n and n + 1.
    static constexpr int kEfuseFlashType = 2;
    std::uint32_t FusedWord(int n) const {
        return sim::TheBench().EfuseUnit(key_, n).value_or(0xDEAD) |
               sim::TheBench().EfuseUnit(key_, n + 1).value_or(0xDEAD) << 16;
    }
    std::uint32_t SpiFlashType() const { return LoadLe32(Memory(kSpiFlashType, 4), 0); }
    bool DownloadTagSet() const {
        bool set = false;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { set = d.DownloadTagSet(); });
        return set;
    }
    // The configuration image in device memory: the file, with the serial-number field
    // the flow fills in.
    bool HoldsConfigImage() const {
        constexpr std::size_t kSerialField = 0x40, kSerialEnd = 0x58;
        const auto held = Memory(op_->m_dwConfigAddr, config_.size());
        return held.size() == config_.size() &&
               std::equal(held.begin(), held.begin() + kSerialField, config_.begin()) &&
               std::equal(held.begin() + kSerialEnd, held.end(), config_.begin() + kSerialEnd);
    }
    // A power cycle of the line: the drive boots as its tags say, leaves the tree as its
    // return plan says, and is found again by the family's own rescan.
    bool RestartAndFind() { return RestartAndFindOn(*op_, *ssd_); }
    static bool RestartAndFindOn(MPTestOperation& op, VtxSSD& ssd) {
        if (!ssd.DeviceOpen()) return false;
        const bool rebooted = ssd.DeviceReboot(1) != 0;
        ssd.DeviceClose();
        plat::Sleep(static_cast<std::uint32_t>(op.m_nRebootTimeout));
        return rebooted && op.RescanDevice() != 0;
    }

    std::vector<std::uint8_t> image_, config_;
    optest::ScopedGenerationState generation_;
};

}  // namespace flowline
