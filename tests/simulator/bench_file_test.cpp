// The bench-file reader: a good file and every kind of refusal, with the line and key the
// message names; the scan lists follow the file's order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "simulator/bench/BenchFile.h"
#include "tests/support/TempFolder.h"

namespace {

using sim::BenchParse;
using sim::ParseBenchText;

// The text is staged in the temporary folder, whose name need not be ASCII or UTF-8.
TEST(BenchFile, TextIsReadThroughATemporaryFolderOfAnyName) {
    dctest::TempFolder folder(false);
    // TMPDIR is saved, including whether it was set at all, so the end of the test can put back
    // exactly what was there.
    const char* old = std::getenv("TMPDIR");
    const std::string kept = old ? old : "";
    // Each leaf name carries non-ASCII bytes, and the reader must stage its copy inside that
    // folder and still parse the text.
    for (const char* leaf : {"caf\xE9", "zo\xC3\xAB"}) {
        SCOPED_TRACE(leaf);
        std::filesystem::create_directory(folder / leaf);
        ::setenv("TMPDIR", (folder / leaf).c_str(), 1);
        // The staging location follows TMPDIR, which was just set to the leaf, so the emptiness
        // check below sees the reader's own copy appear and go.
        const BenchParse p = ParseBenchText("[a]\nFamily=QM4120\nBus=NVMe\nBlocks=2000000\n", L"staged.ini");
        // gtest streams the message only when the check fails, so p.error is dereferenced only
        // when it holds an error.
        EXPECT_FALSE(p.error) << plat::WideToNarrow(p.error->Text());
        EXPECT_EQ(p.drives.size(), 1u);
        EXPECT_TRUE(std::filesystem::is_empty(folder / leaf)) << "the staged copy goes again";
    }
    // Putting TMPDIR back, or removing it when it was unset, keeps later tests staging where they
    // did before.
    if (old) ::setenv("TMPDIR", kept.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

// One file has a byte-order mark, CRLF and LF line ends, ';' and '#' comments, a blank line,
// spaces around '=', a lower-case bus value, a hex block count and a last line without a line end,
// and all of it must parse into two drives.
TEST(BenchFile, ReadsAGoodFileWithBlanksCommentsAndLineEnds) {
    const std::string text =
        "\xEF\xBB\xBF; a bench\r\n"
        "[first]\r\n"
        "Family = QM4230\r\n"
        "bus=nvme\r\n"
        "Blocks=0x100000\r\n"
        "Dram=0\r\n"
        "EaMode=1\r\n"
        "Model=  Test Model  \r\n"
        "Fail=NvmeIdentify, NvmeCleanSmart@3\r\n"
        "FlashId=98 3A 94 93 76 51 08 04\r\n"
        "\r\n"
        "# second drive\n"
        "[second]\n"
        "Family=QM4340\n"
        "Bus=SATA\n"
        "Attach=USB\n"
        "Mode=LLF\n"
        "Blocks=1024000\n"
        "Edition=0x1\n"
        "Serial=S2\n"
        "Temperature=75\n"
        "MdioBusyPolls=never";  // no line end at the end
    const BenchParse p = ParseBenchText(text, L"good.ini");
    // ASSERT rather than EXPECT is used because the checks below index p.drives and would read
    // past its end if parsing had failed.
    ASSERT_FALSE(p.error) << plat::WideToNarrow(p.error->Text());
    ASSERT_EQ(p.drives.size(), 2u);

    const sim::DriveSettings& a = p.drives[0];
    EXPECT_EQ(a.section, "first");
    EXPECT_EQ(a.family, sim::Family::QM4230);
    EXPECT_EQ(a.bus, sim::Bus::NVMe);
    EXPECT_EQ(a.attach, sim::Attach::PCIe);  // the default for NVMe
    // Blocks=0x100000 is read as hexadecimal, giving 1048576 blocks.
    EXPECT_EQ(a.blocks, 0x100000u);
    EXPECT_FALSE(a.dram);
    EXPECT_TRUE(a.eaMode);
    // Spaces on both sides of the value are trimmed, while the space inside the model stays.
    EXPECT_EQ(a.model, "Test Model");
    EXPECT_EQ(a.deviceId, "2212");  // the family's code when none is given
    ASSERT_EQ(a.faults.size(), 2u);
    EXPECT_EQ(a.faults[0].function, "NvmeIdentify");
    // An entry without '@' leaves nthCall at 0, while 'NvmeCleanSmart@3' gives 3.
    EXPECT_EQ(a.faults[0].nthCall, 0u);
    EXPECT_EQ(a.faults[1].function, "NvmeCleanSmart");
    EXPECT_EQ(a.faults[1].nthCall, 3u);
    // FlashId is read as space-separated hexadecimal bytes, kept in the order written.
    EXPECT_EQ(a.nand.flashId, (sim::FlashIdBytes{0x98, 0x3A, 0x94, 0x93, 0x76, 0x51, 0x08, 0x04}));

    const sim::DriveSettings& b = p.drives[1];
    EXPECT_EQ(b.family, sim::Family::QM4340);
    EXPECT_EQ(b.attach, sim::Attach::USB);
    // Mode=LLF sets llfMode although the refusal text spells the values in lower case, so the
    // value is matched without regard to case.
    EXPECT_TRUE(b.llfMode);
    // Edition also accepts hexadecimal: 0x1 gives 1.
    EXPECT_EQ(b.edition, 1);
    EXPECT_EQ(b.serial, "S2");
    // Temperature is stored scaled by 8192, so 75 becomes 614400.
    EXPECT_EQ(b.temperatureRaw, 75u * 8192u);
    // MdioBusyPolls=never is stored as -1.
    EXPECT_EQ(b.mdioBusyPolls, -1);
}

// An empty file, a comment-only file and a file of blank lines each give no error and no drives.
TEST(BenchFile, EmptyFileIsABenchWithoutDrives) {
    for (const char* text : {"", "; only a comment\n", "\n\n"}) {
        const BenchParse p = ParseBenchText(text, L"empty.ini");
        EXPECT_FALSE(p.error) << text;
        EXPECT_TRUE(p.drives.empty());
    }
}

// Each entry is one refused input: the line and key the error must name, an empty key for faults
// of a whole line, and a fragment the message must contain.
struct Malformed {
    const char* what;
    std::string text;
    int line;
    const char* key;
    const char* says;  // part of the message
};

constexpr const char* kHead = "[d]\nFamily=QM4120\nBus=SATA\nBlocks=2048\n";  // lines 1-4

// Key errors name the key's own line, and a missing key names its [section] line; 'blocks missing'
// starts with a blank line, so its section and reported line are both 2. Keys and section names
// compare without case, so 'family' after 'Family' and [D] after [d] are both repeats.
TEST(BenchFile, RefusesEachMalformedKindNamingLineAndKey) {
    const Malformed cases[] = {
        {"key before any section", "Family=QM4120\n[d]\n", 1, "Family", "before the first [section]"},
        {"unknown family", "[d]\nFamily=QM9999\nBus=SATA\nBlocks=1\n", 2, "Family", "QM4120"},
        {"bus missing", "[d]\nFamily=QM4120\nBlocks=1\n", 1, "Bus", "missing"},
        {"blocks missing", "\n[d]\nFamily=QM4120\nBus=SATA\n", 2, "Blocks", "missing"},
        {"family missing", "[d]\nBus=SATA\n", 1, "Family", "missing"},
        {"unknown bus", "[d]\nFamily=QM4120\nBus=SAS\nBlocks=1\n", 3, "Bus", "NVMe or SATA"},
        {"QM4230 on SATA", "[d]\nFamily=QM4230\nBus=SATA\nBlocks=1\n", 3, "Bus", "NVMe drives"},
        {"QM4450 on NVMe", "[d]\nFamily=QM4450\nBus=NVMe\nBlocks=1\n", 3, "Bus", "SATA drives"},
        {"NVMe on AHCI", "[d]\nFamily=QM4120\nBus=NVMe\nAttach=AHCI\nBlocks=1\n", 4, "Attach", "PCIe"},
        {"SATA on PCIe", std::string(kHead) + "Attach=PCIe\n", 5, "Attach", "AHCI"},
        {"unknown attach", std::string(kHead) + "Attach=SAS\n", 5, "Attach", "AHCI_PORT"},
        {"edition too big", std::string(kHead) + "Edition=16\n", 5, "Edition", "0 to 15"},
        {"dram not a flag", std::string(kHead) + "Dram=yes\n", 5, "Dram", "0 or 1"},
        {"unknown mode", std::string(kHead) + "Mode=fast\n", 5, "Mode", "llf or normal"},
        {"zero blocks", "[d]\nFamily=QM4120\nBus=SATA\nBlocks=0\n", 4, "Blocks", "block count"},
        {"blocks not a number", "[d]\nFamily=QM4120\nBus=SATA\nBlocks=12k\n", 4, "Blocks", "block count"},
        {"blocks beyond 48 bits", "[d]\nFamily=QM4120\nBus=SATA\nBlocks=281474976710656\n", 4, "Blocks",
         "block count"},
        {"model too long", std::string(kHead) + "Model=" + std::string(41, 'M') + "\n", 5, "Model", "40"},
        {"serial too long", std::string(kHead) + "Serial=" + std::string(21, 'S') + "\n", 5, "Serial", "20"},
        {"firmware too long", std::string(kHead) + "Firmware=123456789\n", 5, "Firmware", "8"},
        {"vendor text too long", std::string(kHead) + "VendorText=123456789012345\n", 5, "VendorText", "14"},
        {"serial not ASCII", std::string(kHead) + "Serial=S\xE9rie\n", 5, "Serial", "printable ASCII"},
        {"device id on SATA", std::string(kHead) + "DeviceId=2210\n", 5, "DeviceId", "NVMe"},
        {"device id not hex", "[d]\nFamily=QM4120\nBus=NVMe\nDeviceId=22G0\nBlocks=1\n", 4, "DeviceId", "hexadecimal"},
        {"device id too long", "[d]\nFamily=QM4120\nBus=NVMe\nDeviceId=22100\nBlocks=1\n", 4, "DeviceId", "four"},
        {"unknown call", std::string(kHead) + "Fail=VaBogus\n", 5, "Fail", "VaBogus"},
        {"other library's call", std::string(kHead) + "Fail=NvmeIdentify\n", 5, "Fail", "NvmeIdentify"},
        {"call number 0", std::string(kHead) + "Fail=VaIdentify@0\n", 5, "Fail", "1 or more"},
        {"call number not a number", std::string(kHead) + "Fail=VaIdentify@x\n", 5, "Fail", "1 or more"},
        {"empty fail entry", std::string(kHead) + "Fail=VaIdentify,,VaClose\n", 5, "Fail", "empty entry"},
        {"temperature too high", std::string(kHead) + "Temperature=151\n", 5, "Temperature", "150"},
        {"busy polls", std::string(kHead) + "MdioBusyPolls=often\n", 5, "MdioBusyPolls", "never"},
        {"transfer longer than the drive takes", std::string(kHead) + "MaxTxLen=131073\n", 5, "MaxTxLen", "131072"},
        {"transfer not a number", std::string(kHead) + "MaxTxLen=128k\n", 5, "MaxTxLen", "byte count"},
        {"key twice", std::string(kHead) + "family=QM4120\n", 5, "family", "twice"},
        {"section twice", std::string(kHead) + "[D]\nFamily=QM4120\nBus=SATA\nBlocks=1\n", 5, "", "[D] is given twice"},
        {"value without key", std::string(kHead) + " =1\n", 5, "", "without a key"},
        {"line starting with a tab", std::string(kHead) + "\tModel=x\n", 5, "", "not printable"},
        {"line starting with UTF-8", std::string(kHead) + "\xC3\xA9=1\n", 5, "", "not printable"},
        {"overlong line", std::string(kHead) + "Model=" + std::string(70000, 'x') + "\n", 5, "", "too long"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        const BenchParse p = ParseBenchText(c.text, L"bad.ini");
        ASSERT_TRUE(p.error);
        EXPECT_TRUE(p.drives.empty());  // nothing of a refused file is used
        EXPECT_EQ(p.error->line, c.line);
        EXPECT_EQ(p.error->key, c.key);
        const std::string text = plat::WideToNarrow(p.error->Text());
        EXPECT_NE(text.find("bad.ini"), std::string::npos) << text;
        EXPECT_NE(text.find("line " + std::to_string(c.line)), std::string::npos) << text;
        // Whole-line errors carry no key, so the 'key ' text is only looked for when a key is
        // expected.
        if (*c.key) {
            EXPECT_NE(text.find(std::string("key ") + c.key), std::string::npos) << text;
        }
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
}

TEST(BenchFile, RefusesMoreDrivesThanABenchHolds) {
    std::string text;
    // The loop runs kMaxBenchDrives + 1 times, writing one section past the limit.
    for (int i = 0; i <= sim::kMaxBenchDrives; ++i)
        text += "[d" + std::to_string(i) + "]\nFamily=QM4120\nBus=SATA\nBlocks=1\n";
    const BenchParse p = ParseBenchText(text, L"many.ini");
    ASSERT_TRUE(p.error);
    // The extra drive starts after 4 * kMaxBenchDrives lines of four-line sections, so its header,
    // the line refused, is 4 * kMaxBenchDrives + 1.
    EXPECT_EQ(p.error->line, 4 * sim::kMaxBenchDrives + 1);
}

TEST(BenchFile, FileOnDiskAndMissingFile) {
    dctest::TempFolder folder(false);
    const auto path = folder / "bench.ini";
    {
        std::ofstream out(path, std::ios::binary);
        out << "[x]\nFamily=QM4450\nBus=SATA\nBlocks=4096\nEdition=99\n";
    }
    // The path goes in as a wide string and must come back unchanged in error->file.
    const std::wstring wide = plat::NarrowToWide(path.string());
    const BenchParse p = sim::ReadBenchFile(wide);
    ASSERT_TRUE(p.error);
    EXPECT_EQ(p.error->line, 5);
    EXPECT_EQ(p.error->file, wide);

    // A file that cannot be opened has no line, so line is 0, and the message still names the
    // path.
    const BenchParse missing = sim::ReadBenchFile(wide + L".none");
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->line, 0);
    EXPECT_NE(plat::WideToNarrow(missing.error->Text()).find("bench.ini.none"), std::string::npos);
}

// Drives of both buses are interleaved in the file; each library numbers its own drives from 0 in
// file order, and an index past the last yields an empty Spec.
TEST(BenchFile, ScanListsFollowTheFileOrderPerLibrary) {
    sim::ScopedBench bench(
        "[s0]\nFamily=QM4120\nBus=SATA\nBlocks=100\nSerial=S0\n"
        "[n0]\nFamily=QM4120\nBus=NVMe\nBlocks=100\nSerial=N0\n"
        "[s1]\nFamily=QM4450\nBus=SATA\nBlocks=100\nSerial=S1\n"
        "[n1]\nFamily=QM4230\nBus=NVMe\nBlocks=100\nSerial=N1\n"
        "[s2]\nFamily=QM4340\nBus=SATA\nAttach=AHCI_PORT\nBlocks=100\nSerial=S2\n");
    ASSERT_TRUE(bench.result().ok);
    auto& b = sim::TheBench();
    ASSERT_EQ(b.DriveCount(sim::Library::NVMe), 2);
    ASSERT_EQ(b.DriveCount(sim::Library::SATA), 3);
    EXPECT_EQ(b.Spec({sim::Library::NVMe, 0})->serial, "N0");
    EXPECT_EQ(b.Spec({sim::Library::NVMe, 1})->serial, "N1");
    EXPECT_EQ(b.Spec({sim::Library::SATA, 0})->serial, "S0");
    EXPECT_EQ(b.Spec({sim::Library::SATA, 1})->serial, "S1");
    EXPECT_EQ(b.Spec({sim::Library::SATA, 2})->serial, "S2");
    EXPECT_FALSE(b.Spec({sim::Library::SATA, 3}));
}

// A failed load leaves no drives on either library and keeps the message, which quotes the file
// name and names the line and key.
TEST(BenchFile, RefusedBenchRunsWithoutDrives) {
    auto& b = sim::TheBench();
    const sim::BenchLoadResult r = b.LoadText("[d]\nFamily=QM4120\nBus=SATA\nBlocks=oops\n", L"broken.ini");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.drives, 0);
    EXPECT_EQ(b.DriveCount(sim::Library::SATA), 0);
    EXPECT_EQ(b.DriveCount(sim::Library::NVMe), 0);
    EXPECT_NE(plat::WideToNarrow(b.LoadError()).find("broken.ini\", line 4, key Blocks"), std::string::npos)
        << plat::WideToNarrow(b.LoadError());
    // Reset so that later tests do not start from the refused bench.
    b.Reset();
}

// What the program does at its first library call: DRIVECRAFTS_BENCH names the bench, a
// refused file leaves no drives, no variable gives the built-in bench.
TEST(BenchFile, FirstUseReadsTheFileTheEnvironmentNames) {
    dctest::TempFolder folder(false);
    const auto good = folder / "good.ini";
    const auto bad = folder / "bad.ini";
    // The temporary stream is flushed and closed at the end of its statement, so each file is on
    // disk before any Reset reads it.
    std::ofstream(good, std::ios::binary) << "[n]\nFamily=QM4230\nBus=NVMe\nBlocks=4096\n";
    std::ofstream(bad, std::ios::binary) << "[n]\nFamily=QM9999\nBus=NVMe\nBlocks=4096\n";
    // These are the expected counts for each value of the variable; unset gives the built-in bench
    // of 2 NVMe and 5 SATA drives. An empty error text matches any message, so only the refused
    // file has its wording checked.
    struct Case {
        const char* env;
        int nvme, sata;
        const char* error;
    } cases[] = {{good.c_str(), 1, 0, ""}, {bad.c_str(), 0, 0, "line 2, key Family"}, {nullptr, 2, 5, ""}};
    auto& b = sim::TheBench();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        if (c.env) setenv("DRIVECRAFTS_BENCH", c.env, 1);
        else unsetenv("DRIVECRAFTS_BENCH");
        // Reset after changing the variable, so the following DriveCount loads the bench again
        // from what DRIVECRAFTS_BENCH names now.
        b.Reset();
        EXPECT_EQ(b.DriveCount(sim::Library::NVMe), c.nvme);
        EXPECT_EQ(b.DriveCount(sim::Library::SATA), c.sata);
        EXPECT_NE(plat::WideToNarrow(b.LoadError()).find(c.error), std::string::npos) << plat::WideToNarrow(b.LoadError());
    }
    // Clearing the variable and resetting leaves later tests with the built-in bench.
    unsetenv("DRIVECRAFTS_BENCH");
    b.Reset();
}

}  // namespace
