#pragma once
// The operation class of the QM4120 controller on a SATA drive (on a SATA port or behind a
// USB-SATA bridge): its device addresses and file names, its LLF initialisation, the SPI
// settings it writes, and the full LLF with the controller's temperature checked after
// it.  The production flows, the returns to ROM and SPI code, the reset and the rescan
// are declared here and come with their own steps; every other operation is the base's.
#include <cstdint>

#include "operation/MPTestOperation.h"

class MPTestOperationQM4120Sata : public MPTestOperation {
public:
    MPTestOperationQM4120Sata();

    int StartMPNormalWithoutBridge() override;       // 4
    int StartMPWholeSystemWithoutBridge() override;  // 5
    int StartMPClearWithoutBridge() override;        // 6
    int ReturnToRomCode() override;                  // 8
    int ReturnToSpiCode() override;                  // 9
    int LlfInit(int waitMs, int timeoutMs) override;  // 14
    int WriteSettingToSip() override;                // 15
    int DoLlf() override;                            // 24
    int ResetDevice(int mode) override;              // 25
    int RescanDevice() override;                     // 26

    int LlfInitWithoutHub(int waitMs, int timeoutMs);
    int ReturnToRomCodeWithHub();
    int ReturnToRomCodeWithoutHub();
    int ReturnToSpiCodeWithoutHub();
    int ResetDeviceWithHub();
    int ResetDeviceNormal();
    int RescanDeviceNormal();
    // Reads the controller's temperature and compares it with the limit: 1 when it is not
    // above it.  Opens and closes the drive itself.
    int CheckDeviceTemp();

    // The last sector of the SPI flash, which holds this family's settings.
    static constexpr std::uint32_t kSettingsSector = kSpiSettingsSector;

    // Degrees Celsius of a raw sensor word: (raw >> 3) / 1024, cut to four decimals.
    static double TemperatureDegrees(std::uint32_t raw);

private:
    // CheckDeviceTemp on a drive the caller holds open.
    int CheckOpenDeviceTemp();
};
