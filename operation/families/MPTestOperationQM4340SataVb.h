#pragma once
// The operation class of the QM4340 controller of silicon versions B and C: the QM4340
// behaviour with its own SPI download, a bank-mapping clear that erases three times, and
// the list of bad chip enables kept in the controller's eFuse.  Its production flows are
// declared here and come with their own steps.
#include <cstdint>
#include <string>

#include "operation/families/MPTestOperationQM4340Sata.h"

class MPTestOperationQM4340SataVb : public MPTestOperationQM4340Sata {
public:
    MPTestOperationQM4340SataVb();

    int StartMPNormalWithoutBridge() override;       // 4
    int StartMPWholeSystemWithoutBridge() override;  // 5
    int StartMPClearWithoutBridge() override;        // 6
    int DownloadSpi() override;                      // 10
    int LoadBadCeInfo() override;                    // 40
    virtual int StartOperationDefault();             // 50
    virtual int StartMPClear();                      // 51
    // Hides the single-erase form, which the operations of the base class keep calling.
    virtual int ClearBankMapping();                  // 52
    // The "Origin" and "New" lists of bad chip enables, or *allGood when the first record
    // is empty.  0 when the drive or an eFuse word could not be read: the lists are then
    // not the drive's.
    virtual int GetBadCeInfo(std::wstring* originList, std::wstring* newList, int* allGood);  // 53

    // One eFuse word, its two 16-bit halves through the index and data registers, ORed
    // into *out.  The drive is open.
    int DirectReadEfuseWord(int word, std::uint32_t* out);

    static constexpr std::uint32_t kRegEfuseIndex = 0xFF501144;
    static constexpr std::uint32_t kRegEfuseData = 0xFF501150;
};
