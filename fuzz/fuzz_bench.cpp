// The bench-file reader on arbitrary bytes: it refuses or accepts, never crashes, and a
// refusal always names the file.  The NAND of every accepted drive is built, and the
// firmware's records of each die the file names are written and checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "simulator/bench/BenchFile.h"
#include "simulator/firmware/FamilyProfile.h"
#include "simulator/firmware/NandArray.h"
#include "simulator/firmware/RdtJobs.h"

namespace {

void CheckDie(const sim::NandArray& nand, int position, int lun) {
    const sim::BankResult result = sim::DieResult(nand, position, lun);
    if (sim::BankTablesSize(result) >= sim::kRdtHeaderOffset - sim::kRdtTablesOffset) std::abort();
    if (sim::WriteBankTables(result).size() != sim::BankTablesSize(result)) std::abort();
    const auto record = sim::WriteBankResult(result);
    if (record[160] != (nand.blocks() & 0xFF)) std::abort();
    std::vector<std::uint8_t> status;
    if (sim::BlockStatus(nand, position / 8, position % 8, lun, status) && status.size() != sim::kBlockStatusSize)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const sim::BenchParse parsed = sim::ParseBenchText(text, L"fuzz.ini");
    if (parsed.error) {
        if (!parsed.drives.empty() || parsed.error->Text().find(L"fuzz.ini") == std::wstring::npos) std::abort();
        return 0;
    }
    if (parsed.drives.size() > static_cast<std::size_t>(sim::kMaxBenchDrives)) std::abort();
    for (const sim::DriveSettings& spec : parsed.drives) {
        const sim::NandArray nand(spec.nand, sim::ProfileOf(spec.family).nandChannels);
        (void)nand.FlashIdTable();
        for (const sim::PlannedBadBlock& b : spec.nand.badBlocks) {
            if (nand.BadBlocks(b.position, b.lun).empty()) std::abort();  // accepted, so it is a die's
            CheckDie(nand, b.position, b.lun);
        }
        for (const auto& [position, plan] : spec.nand.rdt) CheckDie(nand, position, 0);
    }
    return 0;
}
