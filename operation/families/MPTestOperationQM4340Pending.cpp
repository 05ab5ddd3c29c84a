// The QM4340 and QM4450 step not built yet: the firmware update.  Until then it fails with
// a log line.
#include "operation/families/MPTestOperationQM4340Sata.h"

int MPTestOperationQM4340Sata::UpdateFirmware() { return NotAvailable(L"MPTestOperationQM4340Sata::UpdateFirmware"); }
