// The QM4230 rescan after a reset: the drive is found again as its parent's first child,
// as the base search finds it, under this family's name.  This family has no return to
// ROM or SPI code of its own.
#include "operation/families/MPTestOperationQM4230Nvme.h"

int MPTestOperationQM4230Nvme::RescanDevice() {
    return RescanAsFirstChild(L"MPTestOperationQM4230Nvme::RescanDevice", RescanFailLine::WithDut);
}
