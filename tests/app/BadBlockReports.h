#pragma once
// Bad-block reports as the worker sends them with WM_UPDATE_BAD_BLOCK, made up for the
// tests of the "Bad Block" page, and a bench whose drives never have one.
#include <cstdint>
#include <vector>

#include "app/MessagePayloads.h"

namespace apptest {

// A valid bank with `reasons[i]` as the reason of entry i and block `first` + i.
inline BankBadBlocks Bank(int ch, int ce, int lun, const std::vector<int>& reasons, int first = 100) {
    BankBadBlocks b;
    b.valid = 1;
    b.ch = ch;
    b.ce = ce;
    b.lun = lun;
    b.badBlockCount = static_cast<int>(reasons.size());
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        b.entries.push_back({static_cast<std::uint8_t>(reasons[i]), static_cast<std::uint16_t>(first + i)});
        if (reasons[i] == 4) ++b.laterBadCount;
    }
    return b;
}

// By default the records of a read that succeeded.
inline BadBlockSnapshot Snapshot(std::vector<BankBadBlocks> banks, bool hasOperation = true, bool recordsRead = true) {
    BadBlockSnapshot s;
    s.hasOperation = hasOperation;
    s.recordsRead = hasOperation && recordsRead;
    s.banks = std::move(banks);
    return s;
}

// Two QM4120 NVMe drives of IC edition 1: no operation class serves them, so they never
// have bad-block records.
inline constexpr const char* kTwoWithoutOperation = R"(
[a]
Family = QM4120
Bus = NVMe
DeviceId = 2210
Edition = 1
Blocks = 2000000
Model = NO OP A
Serial = NOA1
Firmware = N1
[b]
Family = QM4120
Bus = NVMe
DeviceId = 2210
Edition = 1
Blocks = 2000000
Model = NO OP B
Serial = NOB1
Firmware = N1
)";

}  // namespace apptest
