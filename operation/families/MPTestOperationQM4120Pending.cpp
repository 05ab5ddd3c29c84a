// The QM4120 steps not built yet: the production flows.  Until then each fails with a
// log line.
#include "operation/families/MPTestOperationQM4120Nvme.h"
#include "operation/families/MPTestOperationQM4120Sata.h"

// Each of these bodies passes NotAvailable its own class-qualified name, so the failure is logged
// under the flow that was asked for. A new stub needs its own name here, not a copied one.
int MPTestOperationQM4120Nvme::StartMPNormalWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4120Nvme::StartMPNormalWithoutBridge");
}
int MPTestOperationQM4120Nvme::StartMPWholeSystemWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4120Nvme::StartMPWholeSystemWithoutBridge");
}
int MPTestOperationQM4120Nvme::StartMPClearWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4120Nvme::StartMPClearWithoutBridge");
}

// The SATA forms match the NVMe ones above, but each passes the SATA class's name, not the NVMe
// one.
int MPTestOperationQM4120Sata::StartMPNormalWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4120Sata::StartMPNormalWithoutBridge");
}
int MPTestOperationQM4120Sata::StartMPWholeSystemWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4120Sata::StartMPWholeSystemWithoutBridge");
}
int MPTestOperationQM4120Sata::StartMPClearWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4120Sata::StartMPClearWithoutBridge");
}
