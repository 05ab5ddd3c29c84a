// The QM4120 returns to ROM and SPI code, resets and rescans: over NVMe the drive is
// found again as its parent's first child and its device node disabled and enabled; over
// SATA it is found on its SATA port or behind its USB-SATA bridge.
#include "device/DeviceOperation.h"
#include "device/VtxSSD.h"
#include "operation/families/MPTestOperationQM4120Nvme.h"
#include "operation/families/MPTestOperationQM4120Sata.h"
#include "platform/clock.h"

namespace {

// The download-mode tag as the SPI code of EA mode sees it.
constexpr std::uint32_t kDownloadTagEa = 0xA003FFFC;
// Tries of the device node's disable and enable.
constexpr int kDisableEnableRetries = 3;
constexpr std::uint8_t kRebootRom = 0, kRebootSpi = 1, kRebootReset = 2;

}  // namespace

// ---- QM4120 over NVMe ----------------------------------------------------------------

int MPTestOperationQM4120Nvme::ReturnToRomCode() { return ReturnToRomCodeWithoutBridge(); }
int MPTestOperationQM4120Nvme::ReturnToSpiCode() { return ReturnToSpiCodeWithoutBridge(); }
int MPTestOperationQM4120Nvme::ResetDevice(int) { return ResetDeviceWithoutBridge(); }
int MPTestOperationQM4120Nvme::RescanDevice() { return RescanDeviceWithoutBridge(); }

int MPTestOperationQM4120Nvme::ReturnToRomCodeWithoutBridge() {
    const std::wstring title = BeginDeviceStep(9);
    if (const std::optional<int> done = RomCodeReturnDone(title)) {
        StepEnd();
        return *done;
    }
    // Without its download-mode tag the drive stays in its ROM code when it next starts.
    if (!OpenDeviceForStep(title)) {
        StepEnd();
        return 0;
    }
    std::uint32_t back = 0;
    int failRow = 0;
    if (!WriteDeviceWord(kDownloadTagEa, 0)) failRow = 36;
    else if (!ReadDeviceWord(kDownloadTagEa, back)) failRow = 35;
    else if (back != 0) failRow = 37;
    if (failRow) SetDeviceInfo(GetMsgString(failRow), title, kDownloadTagEa);
    m_pSSD->DeviceClose();
    return EndDeviceStep(title, failRow == 0);
}

int MPTestOperationQM4120Nvme::ReturnToSpiCodeWithoutBridge() {
    const std::wstring title = BeginDeviceStep(10);
    int result = RebootAndFind(
        title, {.mode = kRebootSpi, .openedBy = RebootOpener::Step, .waitMs = m_nRebootTimeout, .rescanTree = false},
        [this] { return RescanDeviceWithoutBridge(); });
    if (result) result = DisableEnableOrReport(title, m_nRebootTimeout);
    return EndDeviceStep(title, result);
}

int MPTestOperationQM4120Nvme::ResetDeviceWithoutBridge() {
    const std::wstring title = BeginDeviceStep(16);
    int result = RebootDevice(kRebootReset, m_nStartTime);
    if (!result) {
        SetDeviceInfo(GetMsgString(57), title);
    } else if (!(result = RescanDeviceWithoutBridge())) {
        SetDeviceInfo(GetMsgString(50), title);
    } else {
        result = DisableEnableOrReport(title, m_nResetDeviceTimeout);
    }
    return EndDeviceStep(title, result);
}

// The base search, the parent's first child, under this family's name.
int MPTestOperationQM4120Nvme::RescanDeviceWithoutBridge() {
    return RescanAsFirstChild(L"MPTestOperationQM4120Nvme::RescanDeviceWithoutBridge", RescanFailLine::Plain);
}

int MPTestOperationQM4120Nvme::DisableEnableOrReport(const std::wstring& title, int waitMs) {
    if (DisableEnableDevice(m_pSSD->m_devInst, waitMs, kDisableEnableRetries)) return 1;
    SetDeviceInfo(GetMsgString(58), title);
    return 0;
}

// ---- QM4120 over SATA ----------------------------------------------------------------

int MPTestOperationQM4120Sata::ReturnToRomCode() {
    return m_pSSD->m_bUsbBridge ? ReturnToRomCodeWithHub() : ReturnToRomCodeWithoutHub();
}
// The form without bridge also behind a bridge.
int MPTestOperationQM4120Sata::ReturnToSpiCode() { return ReturnToSpiCodeWithoutHub(); }
int MPTestOperationQM4120Sata::ResetDevice(int) {
    return m_pSSD->m_bUsbBridge ? ResetDeviceWithHub() : ResetDeviceNormal();
}
int MPTestOperationQM4120Sata::RescanDevice() {
    return m_pSSD->m_bUsbBridge ? RescanDeviceWithUsbSataBridge() : RescanDeviceNormal();
}

int MPTestOperationQM4120Sata::ReturnToRomCodeWithoutHub() {
    const std::wstring title = BeginDeviceStep(9);
    if (const std::optional<int> done = RomCodeReturnDone(title)) {
        StepEnd();
        return *done;
    }
    return EndDeviceStep(
        title, RebootAndFind(title,
                             {.mode = kRebootRom, .openedBy = RebootOpener::Step, .waitMs = m_nRebootTimeout,
                              .rescanTree = true},
                             [this] { return RescanDeviceNormal(); }));
}

int MPTestOperationQM4120Sata::ReturnToRomCodeWithHub() {
    const std::wstring title = BeginDeviceStep(9);
    if (const std::optional<int> done = RomCodeReturnDone(title)) {
        StepEnd();
        return *done;
    }
    return EndDeviceStep(
        title, RebootAndFind(title,
                             {.mode = kRebootRom, .openedBy = RebootOpener::RebootDevice, .waitMs = m_nRebootTimeout,
                              .rescanTree = true, .hubPortFirst = true},
                             [this] { return RescanDeviceWithUsbSataBridge(); }));
}

int MPTestOperationQM4120Sata::ReturnToSpiCodeWithoutHub() {
    const std::wstring title = BeginDeviceStep(10);
    return EndDeviceStep(
        title, RebootAndFind(title,
                             {.mode = kRebootSpi, .openedBy = RebootOpener::Step, .waitMs = m_nRebootTimeout,
                              .rescanTree = true},
                             [this] { return RescanDeviceNormal(); }));
}

int MPTestOperationQM4120Sata::ResetDeviceNormal() {
    const std::wstring title = BeginDeviceStep(16);
    return EndDeviceStep(
        title, RebootAndFind(title,
                             {.mode = kRebootReset, .openedBy = RebootOpener::RebootDevice,
                              .waitMs = 2 * m_nRebootTimeout, .rescanTree = true},
                             [this] { return RescanDevice(); }));
}

int MPTestOperationQM4120Sata::ResetDeviceWithHub() {
    const std::wstring title = BeginDeviceStep(16);
    return EndDeviceStep(
        title, RebootAndFind(title,
                             {.mode = kRebootReset, .openedBy = RebootOpener::RebootDevice,
                              .waitMs = 2 * m_nRebootTimeout, .rescanTree = true, .hubPortFirst = true},
                             [this] { return RescanDeviceWithUsbSataBridge(); }));
}

int MPTestOperationQM4120Sata::RescanDeviceNormal() {
    const wchar_t* function = L"MPTestOperationQM4120Sata::RescanDeviceNormal";
    if (!PlaceKnown(function)) return 0;
    const BayRecord bay(*this);
    const int tries = 2 * m_nRebootTimeout / 1000;
    DEVINST found = 0;
    for (int i = 0; i < tries && !found; ++i) {
        plat::Sleep(1000);
        // Another of the maker's disks may share the parent: on a SATA port only the drive's
        // own disk on the drive's port is taken, behind a bridge (found again on its hub port when it
        // came back new) only the disk in the drive's bay.
        std::vector<DEVINST> children;
        if (m_pSSD->m_bUsbBridge) {
            GetAllChildDevice(BridgeNow(function), children);
            found = ThisDrivesDiskAmong(function, children);
            continue;
        }
        GetAllChildDevice(m_pSSD->m_parentDevInst, children);
        for (const DEVINST child : children) {
            if (IsThisDrivesDisk(child) && IsDeviceInSataPort(child)) {
                found = child;
                break;
            }
        }
    }
    if (!found) {
        ReportDebugMsg(L"%s -> [DUT %d] Scan device timeout\n", function, m_nDutIndex);
        return 0;
    }
    return StoreFoundDevice(function, found);
}
