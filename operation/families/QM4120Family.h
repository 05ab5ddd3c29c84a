#pragma once
// What the two QM4120 classes share: the controller's memory map is the same over NVMe
// and over SATA.
class MPTestOperation;

// The configuration image, RAM code, LLF RAM code and LLF mailbox addresses of the QM4120
// controller.  It has no FC-table address: the family keeps no FC tables in device
// memory, so the "LLFInit" action skips that download.
void SetQM4120DeviceAddresses(MPTestOperation& op);
