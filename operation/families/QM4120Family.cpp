/*
 * Gives an operation object the QM4120 memory map: configuration, RAM code, LLF RAM and LLF
 * mailbox addresses. The flash-ID, error-info and response-data reads share one address, and the
 * RDT header and result addresses are 0.
 */
#include "operation/families/QM4120Family.h"

#include "operation/MPTestOperation.h"

void SetQM4120DeviceAddresses(MPTestOperation& op) {
    op.m_dwConfigAddr = 0x8021F000;
    op.m_dwRamCodeAddr = 0x80100000;
    op.m_dwLlfRamAddr = 0x00100000;
    op.m_dwRespStateReg = 0xAFF03850;
    op.m_dwRespDataReg = 0xAFF03860;
    op.m_dwFlashIdAddr = 0xAFF03860;
    op.m_dwErrCountReg = 0xAFF0385C;
    op.m_dwErrInfoReg = 0xAFF03860;
    op.m_dwRdtHeaderAddr = 0;
    op.m_dwRdtResultAddr = 0;
}
