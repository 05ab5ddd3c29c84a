// The QM4340 and QM4450 steps not built yet: the reset, the rescan and the return to SPI
// code of the drive, and the firmware update.  Until then each fails with a log line.
#include "operation/families/MPTestOperationQM4340Sata.h"

int MPTestOperationQM4340Sata::ReturnToSpiCode() { return NotAvailable(L"MPTestOperationQM4340Sata::ReturnToSpiCode"); }
int MPTestOperationQM4340Sata::ReturnToSpiCodeWithHub() {
    return NotAvailable(L"MPTestOperationQM4340Sata::ReturnToSpiCodeWithHub");
}
int MPTestOperationQM4340Sata::ReturnToSpiCodeWithoutHub() {
    return NotAvailable(L"MPTestOperationQM4340Sata::ReturnToSpiCodeWithoutHub");
}
int MPTestOperationQM4340Sata::ResetDevice(int) { return NotAvailable(L"MPTestOperationQM4340Sata::ResetDevice"); }
int MPTestOperationQM4340Sata::ResetDeviceNormal(int) {
    return NotAvailable(L"MPTestOperationQM4340Sata::ResetDeviceNormal");
}
int MPTestOperationQM4340Sata::ResetDeviceWithHub(int) {
    return NotAvailable(L"MPTestOperationQM4340Sata::ResetDeviceWithHub");
}
int MPTestOperationQM4340Sata::RescanDevice() { return NotAvailable(L"MPTestOperationQM4340Sata::RescanDevice"); }
int MPTestOperationQM4340Sata::UpdateFirmware() { return NotAvailable(L"MPTestOperationQM4340Sata::UpdateFirmware"); }
