#pragma once
// The operation class of the QM4120 controller on an NVMe drive: its device addresses and
// file names, and its own LLF initialisation.  The production flows, the returns to ROM
// and SPI code, the reset and the rescan are declared here and come with their own
// steps; every other operation is the base's (slot 7 `SwitchToLlfMode` among them).
#include "operation/MPTestOperation.h"

class MPTestOperationQM4120Nvme : public MPTestOperation {
public:
    MPTestOperationQM4120Nvme();

    int StartMPNormalWithoutBridge() override;       // 4
    int StartMPWholeSystemWithoutBridge() override;  // 5
    int StartMPClearWithoutBridge() override;        // 6
    int ReturnToRomCode() override;                  // 8
    int ReturnToSpiCode() override;                  // 9
    int LlfInit(int waitMs, int timeoutMs) override;  // 14
    int ResetDevice(int mode) override;              // 25
    int RescanDevice() override;                     // 26

    int ReturnToRomCodeWithoutBridge();
    int ReturnToSpiCodeWithoutBridge();
    int ResetDeviceWithoutBridge();
    int RescanDeviceWithoutBridge();

private:
    // The drive's device node disabled and enabled again (3 tries each, waitMs between);
    // row 58 when that fails.
    int DisableEnableOrReport(const std::wstring& title, int waitMs);
};
