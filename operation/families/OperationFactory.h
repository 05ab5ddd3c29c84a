#pragma once
// Which operation class serves a drive, by its device type and IC edition, and the
// construction sequence every object goes through before use.
#include <cstdint>
#include <functional>
#include <memory>

class MPTestOperation;
class VtxSSD;

enum class OperationClass { None, QM4120Nvme, QM4120Sata, QM4340Sata, QM4340SataVb, QM4450Sata, QM4230Nvme };

OperationClass OperationClassFor(int deviceType, std::uint8_t icEdition);
const wchar_t* OperationClassName(OperationClass cls);

// Constructs the class, then ResetRdtInfo, ResetFlashInfo, slot 0 with dutIndex, slot 1 and
// SetSsdDevice(ssd).  Null when no class fits, and for a drive whose identity the last read
// left incomplete (VtxSSD::m_unread, its identity) or whose type is unknown.
std::unique_ptr<MPTestOperation> CreateOperation(int deviceType, std::uint8_t icEdition, int dutIndex, VtxSSD* ssd);

// Test seam: what constructs the object of a class (OperationClass::None never reaches
// it).  A test installs a maker to hand the worker objects of its own, e.g. one that
// records which slots are called; the construction sequence above still runs on them.
// A null maker restores the real table.  Install it while no worker thread builds objects.
using OperationMaker = std::function<std::unique_ptr<MPTestOperation>(OperationClass)>;
void SetOperationMaker(OperationMaker maker);
