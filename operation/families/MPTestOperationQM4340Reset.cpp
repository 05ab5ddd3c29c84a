// The QM4340 resets, rescans and return to SPI code (also of version B and the QM4450,
// which keep them): behind a USB-SATA bridge the drive is found again on the bridge's hub
// port, otherwise on its SATA port.
#include "operation/families/MPTestOperationQM4340Sata.h"

#include "device/VtxSSD.h"

namespace {
// The return-to-SPI steps always pass this mode. The resets pass the caller's mode instead.
constexpr std::uint8_t kRebootSpi = 1;
}  // namespace

// m_pSSD is dereferenced unchecked here and in the two methods below, so it must be set before any
// of them is called. The bridge flag picks the hub or SATA-port path at each call.
int MPTestOperationQM4340Sata::ResetDevice(int mode) {
    return m_pSSD->m_bUsbBridge ? ResetDeviceWithHub(mode) : ResetDeviceNormal(mode);
}

int MPTestOperationQM4340Sata::RescanDevice() {
    return m_pSSD->m_bUsbBridge ? RescanDeviceWithUsbSataBridge() : RescanDeviceWithSataPort();
}

int MPTestOperationQM4340Sata::ReturnToSpiCode() {
    return m_pSSD->m_bUsbBridge ? ReturnToSpiCodeWithHub() : ReturnToSpiCodeWithoutHub();
}

// The int mode is narrowed to a byte: 2 stays 2, but 256 would arrive as 0. Message row 16 titles
// the step, and the reboot device opens it.
int MPTestOperationQM4340Sata::ResetDeviceNormal(int mode) {
    const std::wstring title = BeginDeviceStep(16);
    return EndDeviceStep(title, RebootAndFind(title,
                                              {.mode = static_cast<std::uint8_t>(mode),
                                               .openedBy = RebootOpener::RebootDevice,
                                               .waitMs = m_nRebootTimeout, .rescanTree = true},
                                              [this] { return RescanDevice(); }));
}

// This matches the SATA-port reset except that the hub port is tried first and the rescan goes
// straight to the bridge path, without RescanDevice's check of the flag.
int MPTestOperationQM4340Sata::ResetDeviceWithHub(int mode) {
    const std::wstring title = BeginDeviceStep(16);
    return EndDeviceStep(title, RebootAndFind(title,
                                              {.mode = static_cast<std::uint8_t>(mode),
                                               .openedBy = RebootOpener::RebootDevice,
                                               .waitMs = m_nRebootTimeout, .rescanTree = true, .hubPortFirst = true},
                                              [this] { return RescanDeviceWithUsbSataBridge(); }));
}

// Row 10 titles it, and the step itself opens the device. The rescan goes through RescanDevice,
// which picks its path by the bridge flag again.
int MPTestOperationQM4340Sata::ReturnToSpiCodeWithoutHub() {
    const std::wstring title = BeginDeviceStep(10);
    return EndDeviceStep(title, RebootAndFind(title,
                                              {.mode = kRebootSpi, .openedBy = RebootOpener::Step,
                                               .waitMs = m_nRebootTimeout, .rescanTree = true},
                                              [this] { return RescanDevice(); }));
}

int MPTestOperationQM4340Sata::ReturnToSpiCodeWithHub() {
    const std::wstring title = BeginDeviceStep(10);
    return EndDeviceStep(title, RebootAndFind(title,
                                              {.mode = kRebootSpi, .openedBy = RebootOpener::Step,
                                               .waitMs = m_nRebootTimeout, .rescanTree = true, .hubPortFirst = true},
                                              [this] { return RescanDeviceWithUsbSataBridge(); }));
}
