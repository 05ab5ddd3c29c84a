// The QM4120 steps not built yet: the returns to ROM and SPI code, the reset and the
// rescan of the drive.  Until then each fails with a log line.
#include "operation/families/MPTestOperationQM4120Nvme.h"
#include "operation/families/MPTestOperationQM4120Sata.h"

int MPTestOperationQM4120Nvme::ReturnToRomCode() { return NotAvailable(L"MPTestOperationQM4120Nvme::ReturnToRomCode"); }
int MPTestOperationQM4120Nvme::ReturnToSpiCode() { return NotAvailable(L"MPTestOperationQM4120Nvme::ReturnToSpiCode"); }
int MPTestOperationQM4120Nvme::ResetDevice(int) { return NotAvailable(L"MPTestOperationQM4120Nvme::ResetDevice"); }
int MPTestOperationQM4120Nvme::RescanDevice() { return NotAvailable(L"MPTestOperationQM4120Nvme::RescanDevice"); }
int MPTestOperationQM4120Nvme::ReturnToRomCodeWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4120Nvme::ReturnToRomCodeWithoutBridge");
}
int MPTestOperationQM4120Nvme::ReturnToSpiCodeWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4120Nvme::ReturnToSpiCodeWithoutBridge");
}
int MPTestOperationQM4120Nvme::ResetDeviceWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4120Nvme::ResetDeviceWithoutBridge");
}
int MPTestOperationQM4120Nvme::RescanDeviceWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4120Nvme::RescanDeviceWithoutBridge");
}

int MPTestOperationQM4120Sata::ReturnToRomCode() { return NotAvailable(L"MPTestOperationQM4120Sata::ReturnToRomCode"); }
int MPTestOperationQM4120Sata::ReturnToSpiCode() { return NotAvailable(L"MPTestOperationQM4120Sata::ReturnToSpiCode"); }
int MPTestOperationQM4120Sata::ResetDevice(int) { return NotAvailable(L"MPTestOperationQM4120Sata::ResetDevice"); }
int MPTestOperationQM4120Sata::RescanDevice() { return NotAvailable(L"MPTestOperationQM4120Sata::RescanDevice"); }
int MPTestOperationQM4120Sata::ReturnToRomCodeWithHub() {
    return NotAvailable(L"MPTestOperationQM4120Sata::ReturnToRomCodeWithHub");
}
int MPTestOperationQM4120Sata::ReturnToRomCodeWithoutHub() {
    return NotAvailable(L"MPTestOperationQM4120Sata::ReturnToRomCodeWithoutHub");
}
int MPTestOperationQM4120Sata::ReturnToSpiCodeWithoutHub() {
    return NotAvailable(L"MPTestOperationQM4120Sata::ReturnToSpiCodeWithoutHub");
}
int MPTestOperationQM4120Sata::ResetDeviceWithHub() {
    return NotAvailable(L"MPTestOperationQM4120Sata::ResetDeviceWithHub");
}
int MPTestOperationQM4120Sata::ResetDeviceNormal() {
    return NotAvailable(L"MPTestOperationQM4120Sata::ResetDeviceNormal");
}
int MPTestOperationQM4120Sata::RescanDeviceNormal() {
    return NotAvailable(L"MPTestOperationQM4120Sata::RescanDeviceNormal");
}
