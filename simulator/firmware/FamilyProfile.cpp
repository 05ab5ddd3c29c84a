/*
 * Gives each controller family one fixed description. ProfileOf builds all four once, as function
 * statics, and always returns a reference that lives for the whole program. Fields a profile does
 * not name keep the header's defaults of 0 or false, which the rest of the drive reads as "the
 * family has none". One example is SimDrive::SpiProtected, which returns false whenever spiProtect
 * is 0.
 */
#include "simulator/firmware/FamilyProfile.h"

namespace sim {

const FamilyProfile& ProfileOf(Family family) {
    // QM4120 sets no spiProtect, llfRamCode or RDT log words. It does set settingsAlias, so
    // HostParts redirects host accesses to the settings sector in EA mode. Its error words and
    // flash-ID table share one address, and fcTables of 0 means it downloads no FC tables.
    static const FamilyProfile k4120{.family = Family::QM4120, .editionRegister = reg::kEditionA,
                                     .efuse = EfuseKind::Bytes, .responseState = 0xAFF03850,
                                     .errorCount = 0xAFF0385C, .errorWords = 0xAFF03860, .flashIdTable = 0xAFF03860,
                                     .ramCode = 0x80100000, .configImage = 0x8021F000,
                                     .configImageDramLess = 0x8021F000, .fcTables = 0, .fcTablesDramLess = 0,
                                     .nandChannels = 8, .rdtResultArea = 0x80400000,
                                     .efuseRead = 0x3E01, .efuseProgram = 0x3E03, .settingsAlias = 0xA003FE00};
    // QM4230 has no settingsAlias, so HostParts never splits its accesses. Its settings sector is
    // reached through the spiControl and spiSetup registers instead, and it keeps an RDT record
    // rather than a log window.
    static const FamilyProfile k4230{.family = Family::QM4230, .editionRegister = reg::kEditionB,
                                     .efuse = EfuseKind::None, .responseState = 0xAFF03850,
                                     .errorCount = 0xAFF0385C, .errorWords = 0xAFF03860, .flashIdTable = 0xAFF03860,
                                     .ramCode = 0x80100000, .configImage = 0x8810C000,
                                     .configImageDramLess = 0x8021F000, .fcTables = 0x88102040,
                                     .fcTablesDramLess = 0x8011E000, .nandChannels = 8, .rdtResultArea = 0x88200000,
                                     .readIdDoneCode = 0x202D, .rdtLogSelector = 0xAFF03860,
                                     .rdtLogRound = 0xAFF03864, .rdtLogRecord = 0x8810D900, .spiControl = 0xBFD40008,
                                     .spiSetup = 0xBFD4011C, .spiSetupWord = 0x00000001,
                                     .spiSettingsEaView = 0xA003FE00};
    // With dieMapInSettings set, SeedSpiFlash seeds the SPI window and its die map. patchRegister
    // shares its address with reg::kMdio.
    static const FamilyProfile k4340{.family = Family::QM4340, .editionRegister = reg::kEditionB,
                                     .efuse = EfuseKind::Words, .responseState = 0xAFF00410,
                                     .errorCount = 0xAFF0041C, .errorWords = 0xAFF00420, .flashIdTable = 0xAFF00420,
                                     .ramCode = 0x80100000, .configImage = 0xAFF06000,
                                     .configImageDramLess = 0xAFF06000, .fcTables = 0x8011E000,
                                     .fcTablesDramLess = 0x8011E000, .nandChannels = 2, .rdtResultArea = 0x80140000,
                                     .efuseRead = 0x1E01, .efuseProgram = 0x3E03, .llfRamCode = 0xC0002040,
                                     .settingsAlias = 0xA003FE00, .dieMapInSettings = true,
                                     .spiProtect = 0xFF501198, .llfTag = 0xFF501024,
                                     .patchRegister = 0xFF50100C, .rdtLogSelector = 0xAFF00420,
                                     .rdtLogRound = 0xAFF00424, .rdtLogWindow = 0x80120000};
    // This profile differs from QM4340 only in configImage, configImageDramLess and llfRamCode.
    static const FamilyProfile k4450{.family = Family::QM4450, .editionRegister = reg::kEditionB,
                                     .efuse = EfuseKind::Words, .responseState = 0xAFF00410,
                                     .errorCount = 0xAFF0041C, .errorWords = 0xAFF00420, .flashIdTable = 0xAFF00420,
                                     .ramCode = 0x80100000, .configImage = 0x8021F000,
                                     .configImageDramLess = 0x8021F000, .fcTables = 0x8011E000,
                                     .fcTablesDramLess = 0x8011E000, .nandChannels = 2, .rdtResultArea = 0x80140000,
                                     .efuseRead = 0x1E01, .efuseProgram = 0x3E03, .llfRamCode = 0xD0000000,
                                     .settingsAlias = 0xA003FE00, .dieMapInSettings = true,
                                     .spiProtect = 0xFF501198, .llfTag = 0xFF501024,
                                     .patchRegister = 0xFF50100C, .rdtLogSelector = 0xAFF00420,
                                     .rdtLogRound = 0xAFF00424, .rdtLogWindow = 0x80120000};
    switch (family) {
        case Family::QM4120: return k4120;
        case Family::QM4230: return k4230;
        case Family::QM4340: return k4340;
        case Family::QM4450: return k4450;
    }
    // Reached only for a value outside the four enumerators, which then gets the QM4120 profile.
    return k4120;
}

}  // namespace sim
