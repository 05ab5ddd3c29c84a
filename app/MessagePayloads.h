#pragma once
// Snapshots the worker sends with its messages, so that the dialog never reads a drive or
// an operation object that a later rescan may already have deleted.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// WM_UPDATE_SELECT_DEVICE: what the dialog shows of the current drive.
struct DriveSnapshot {
    std::string model, serial, firmware;  // the drive's narrow texts
    std::uint64_t capacityBytes = 0;
    std::uint64_t lbaCount = 0;
    std::wstring driverName;
    int deviceType = 0;  // VtxSSD::m_nIcVersion
    int icEdition = 0;
    int busType = 0;
};

// WM_UPDATE_BAD_BLOCK: the bad-block part of one drive's bank records.
struct BankBadBlocks {
    int valid = 0;
    int ch = 0, ce = 0, lun = 0;
    int badBlockCount = 0;
    int laterBadCount = 0;  // reason 4, "Runtime Bad Block"
    struct Entry {
        std::uint8_t reason = 0;
        std::uint16_t block = 0;
    };
    std::vector<Entry> entries;  // the bank's list, at most 512
};
struct BadBlockSnapshot {
    bool hasOperation = false;  // the drive has an operation object (and so records)
    std::vector<BankBadBlocks> banks;
};
