#pragma once
// Snapshots the worker sends with its messages, so that the dialog never reads a drive or
// an operation object that a later rescan may already have deleted; and the identity
// writes the dialog hands the worker.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
    int index = -1;  // its place in the drive list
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
    bool recordsRead = false;   // they hold its last bad-block read, which succeeded
    std::vector<BankBadBlocks> banks;
};

// WM_UPDATE_DEVICE_LIST: per drive, in list order, what the "UpdateInfo" page needs
// besides the names.
struct DeviceListSnapshot {
    std::vector<std::uint64_t> capacityBytes;
};

// WM_WRITE_IDENTITY: the identity writes of the "UpdateInfo" page for the drives of one
// device list, run by the worker in turn with its other requests, so that they never meet
// a scan or another command on the same drive.  Fields are blank-padded to the drive's
// width; a value that is absent is not written.
struct IdentityBatch {
    static constexpr std::size_t kModelBytes = 40;
    static constexpr std::size_t kSerialBytes = 20;
    static constexpr std::size_t kFirmwareBytes = 8;
    struct Row {
        int index = 0;  // the drive's place in that device list
        std::array<std::uint8_t, kSerialBytes> serial{};
    };
    std::int64_t listId = 0;  // lParam of the list's WM_UPDATE_DEVICE_LIST
    std::int64_t tag = 0;     // the sender's own mark, returned with the results
    std::optional<std::array<std::uint8_t, kModelBytes>> model;
    bool writeSerial = false;
    std::optional<std::array<std::uint8_t, kFirmwareBytes>> firmware;
    std::vector<Row> rows;
};

// WM_UPDATE_IDENTITY_RESULT: per row of the batch, whether all its writes succeeded.
struct IdentityResults {
    struct Row {
        int index = 0;
        bool passed = false;
    };
    std::int64_t tag = 0;
    std::vector<Row> rows;
};
