/*
 * Builds a QM4450 operation object by giving it the QM4450 family constants and its own low-power
 * value.
 */
#include "operation/families/MPTestOperationQM4450Sata.h"

MPTestOperationQM4450Sata::MPTestOperationQM4450Sata() {
    SetFamilyConstants(kQM4450);
    m_uLowPower = kLowPower;
    ReportDebugMsg(L"%s -> \n", L"MPTestOperationQM4450Sata::MPTestOperationQM4450Sata");
}
