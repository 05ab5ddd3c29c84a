#pragma once
// The operation class of the QM4450 SATA controller: the QM4340 behaviour with the
// QM4450's configuration and LLF RAM addresses, firmware image and low-power value.
#include "operation/families/MPTestOperationQM4340Sata.h"

class MPTestOperationQM4450Sata : public MPTestOperationQM4340Sata {
public:
    MPTestOperationQM4450Sata();

    // Until the worker's reset reloads the configured value.
    static constexpr std::uint32_t kLowPower = 0xFFFFFFE5;

protected:
    static constexpr FamilyConstants kQM4450{L"QM450.bin", 0x8021F000, 0xD0000000};
};
