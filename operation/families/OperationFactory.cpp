/*
 * Picks one operation class for a drive from its device type and IC edition, builds that class's
 * object through a replaceable maker or the built-in table, and runs the setup calls on it in a
 * fixed order. The maker is shared under one mutex. Each build copies it under the lock and calls
 * the copy outside it.
 */
#include "operation/families/OperationFactory.h"

#include <mutex>

#include "device/VtxSSD.h"
#include "operation/MPTestOperation.h"
#include "operation/families/MPTestOperationQM4120Nvme.h"
#include "operation/families/MPTestOperationQM4120Sata.h"
#include "operation/families/MPTestOperationQM4230Nvme.h"
#include "operation/families/MPTestOperationQM4340Sata.h"
#include "operation/families/MPTestOperationQM4340SataVb.h"
#include "operation/families/MPTestOperationQM4450Sata.h"

// Example: type 2 with edition 1 gives QM4340SataVb, and type 2 with edition 2 gives None. Type 0
// gives None for every edition but 2. Any type not listed, negative ones included, falls to
// QM4120Nvme.
OperationClass OperationClassFor(int deviceType, std::uint8_t icEdition) {
    switch (deviceType) {
        case 0: return icEdition == 2 ? OperationClass::QM4120Nvme : OperationClass::None;
        case 1: return OperationClass::QM4120Sata;
        case 2:
            if (icEdition == 0) return OperationClass::QM4340Sata;
            if (icEdition == 1) return OperationClass::QM4340SataVb;
            return OperationClass::None;
        case 3: return OperationClass::QM4450Sata;
        case 4: return OperationClass::QM4230Nvme;
        default: return OperationClass::QM4120Nvme;
    }
}

const wchar_t* OperationClassName(OperationClass cls) {
    switch (cls) {
        case OperationClass::QM4120Nvme: return L"MPTestOperationQM4120Nvme";
        case OperationClass::QM4120Sata: return L"MPTestOperationQM4120Sata";
        case OperationClass::QM4340Sata: return L"MPTestOperationQM4340Sata";
        case OperationClass::QM4340SataVb: return L"MPTestOperationQM4340SataVb";
        case OperationClass::QM4450Sata: return L"MPTestOperationQM4450Sata";
        case OperationClass::QM4230Nvme: return L"MPTestOperationQM4230Nvme";
        case OperationClass::None: break;
    }
    // None, and any value outside the enumeration, give an empty text.
    return L"";
}

namespace {
// One class per family; a drive of no known class gives no object, which the worker
// treats as a drive without an operation object.
std::unique_ptr<MPTestOperation> NewOperation(OperationClass cls) {
    switch (cls) {
        case OperationClass::QM4120Nvme: return std::make_unique<MPTestOperationQM4120Nvme>();
        case OperationClass::QM4120Sata: return std::make_unique<MPTestOperationQM4120Sata>();
        case OperationClass::QM4230Nvme: return std::make_unique<MPTestOperationQM4230Nvme>();
        case OperationClass::QM4340Sata: return std::make_unique<MPTestOperationQM4340Sata>();
        case OperationClass::QM4340SataVb: return std::make_unique<MPTestOperationQM4340SataVb>();
        case OperationClass::QM4450Sata: return std::make_unique<MPTestOperationQM4450Sata>();
        default: return nullptr;
    }
}

std::mutex g_makerLock;
OperationMaker g_maker;

std::unique_ptr<MPTestOperation> Make(OperationClass cls) {
    OperationMaker maker;
    {
        std::lock_guard<std::mutex> lock(g_makerLock);
        // The copy keeps the maker alive if another thread replaces g_maker meanwhile. Because the
        // lock is released before the call, a maker that itself calls SetOperationMaker does not
        // deadlock.
        maker = g_maker;
    }
    // An empty maker, never set or set to null, falls back to the built-in table.
    return maker ? maker(cls) : NewOperation(cls);
}
}  // namespace

void SetOperationMaker(OperationMaker maker) {
    std::lock_guard<std::mutex> lock(g_makerLock);
    g_maker = std::move(maker);
}

std::unique_ptr<MPTestOperation> CreateOperation(int deviceType, std::uint8_t icEdition, int dutIndex, VtxSSD* ssd) {
    // The type and edition of a drive read only in part are no family: the table's last row
    // would make any of them a QM4120 NVMe.
    if ((ssd && ssd->m_unread.Unread(UnreadFacts::Fact::Identity)) || deviceType == VtxSSD::kTypeUnknown) return nullptr;
    const OperationClass cls = OperationClassFor(deviceType, icEdition);
    if (cls == OperationClass::None) return nullptr;
    auto op = Make(cls);
    // A maker that returns null ends here, before any setup call runs.
    if (!op) return nullptr;
    // The resets and init run before SetSsdDevice, so the drive is attached last, to an object
    // already set up.
    op->ResetRdtInfo();
    op->ResetFlashInfo();
    op->ResetOperation(dutIndex);
    op->InitOperation();
    op->SetSsdDevice(ssd);
    return op;
}
