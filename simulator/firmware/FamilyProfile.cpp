#include "simulator/firmware/FamilyProfile.h"

namespace sim {

const FamilyProfile& ProfileOf(Family family) {
    static const FamilyProfile k4120{Family::QM4120, reg::kEditionA, EfuseKind::Bytes, 0xAFF03850, 0xAFF0385C,
                                     0xAFF03860, 0xAFF03860, 0x80100000, 0x8021F000, 0x8021F000, 0, 0};
    static const FamilyProfile k4230{Family::QM4230, reg::kEditionB, EfuseKind::None, 0xAFF03850, 0xAFF0385C,
                                     0xAFF03860, 0xAFF03860, 0x80100000, 0x8810C000, 0x8021F000, 0x88102040, 0x8011E000};
    static const FamilyProfile k4340{Family::QM4340, reg::kEditionB, EfuseKind::Words, 0xAFF00410, 0xAFF0041C,
                                     0xAFF00420, 0xAFF00420, 0x80100000, 0xAFF06000, 0xAFF06000, 0x8011E000, 0x8011E000};
    static const FamilyProfile k4450{Family::QM4450, reg::kEditionB, EfuseKind::Words, 0xAFF00410, 0xAFF0041C,
                                     0xAFF00420, 0xAFF00420, 0x80100000, 0x8021F000, 0x8021F000, 0x8011E000, 0x8011E000};
    switch (family) {
        case Family::QM4120: return k4120;
        case Family::QM4230: return k4230;
        case Family::QM4340: return k4340;
        case Family::QM4450: return k4450;
    }
    return k4120;
}

}  // namespace sim
