#include "simulator/bench/DefaultBench.h"

namespace sim {

// Capacities: the NVMe and normal-mode SATA drives are whole-system sized; the drives in
// LLF mode stay at or below 1,048,576 blocks (512 MiB).  The QM4340 A drive's family code
// stands only in its vendor text (read because it is above 1,024,000 blocks); the QM4340 B
// drive has exactly 1,024,000 blocks, so its code must stand in the model.  Every drive has
// a NAND of its family's geometry with a few original and runtime (reason 4) bad blocks;
// the QM4230 drive's dies fill only part of the array, and one of them answers another
// flash ID, so its bank map is not the plain one.  The QM4340 and QM4450 drives each show a
// die map, bad chip enables in eFuse and whole-system log cycles of their own; on the
// QM4340 A drive the die its map marks bad fails its RDT.
std::string_view DefaultBenchText() {
    return R"INI(; The built-in bench: one drive of each kind.
[QM4120 NVMe]
Family=QM4120
Bus=NVMe
Attach=PCIe
DeviceId=2210
Edition=2
Dram=0
Mode=normal
Blocks=1000215216
Model=VX NV1120 512GB
Serial=VX2210A0000001
Firmware=NV1R0120
Temperature=38
NandBlocks=1024
BadBlocks=0.2.0:17:0, 0.2.0:503:1, 3.5.0:96:4, 6.1.0:611:2, 6.1.0:612:4, 7.7.0:1020:0

[QM4230 NVMe]
Family=QM4230
Bus=NVMe
Attach=PCIe
DeviceId=2212
Edition=1
Dram=1
Mode=normal
Blocks=2000409264
Model=VX NV4230 1TB
Serial=VX2212B0000002
Firmware=NV4R0230
Temperature=41
NandBlocks=2048
NandPositions=*.0-1, 0-3.2-3
FlashId=2c 84 64 3c a5 08 00 00, 7.1:2c 84 64 3c a5 09 00 00
BadBlocks=0.0.0:33:0, 1.1.0:250:4, 2.3.0:1999:3, 5.0.0:7:0, 5.0.0:1500:4

[QM4120 SATA]
Family=QM4120
Bus=SATA
Attach=AHCI
Edition=2
Mode=normal
Blocks=500118192
Model=VX SA120 256GB
Serial=VXSA120C0000003
Firmware=SA1R0120
VendorText=VX_QM4120_SA
Temperature=36
NandBlocks=1024
BadBlocks=1.0.0:64:0, 1.0.0:65:0, 4.4.0:300:4, 5.2.0:901:6

[QM4340 A LLF]
Family=QM4340
Bus=SATA
Attach=AHCI
Edition=0
Mode=llf
Blocks=1048576
Model=VX SA340 LLF
Serial=VXSA340D0000004
Firmware=SA3L0340
VendorText=VX_QM4340_A
Temperature=44
NandBlocks=1024
BadBlocks=0.0.0:12:0, 0.3.0:400:5, 1.6.0:77:4, 1.6.0:78:4
RdtStatus=0.3:-1
DieMap=0xFFF70000
BadCe=new:0.3
WsLogCycles=3, 5, 2

[QM4340 B USB LLF]
Family=QM4340
Bus=SATA
Attach=USB
Edition=1
Mode=llf
Blocks=1024000
Model=VX QM4340 USB LLF
Serial=VXUS340E0000005
Firmware=SA3L0341
Temperature=45
NandBlocks=512
BadBlocks=0.1.0:5:0, 0.5.0:255:2, 1.2.0:128:4
DieMap=0xFBFF0000
BadCe=origin:1.2, new:0.5
WsLogCycles=2

[QM4450 SATA]
Family=QM4450
Bus=SATA
Attach=AHCI
Edition=0
Mode=normal
Blocks=250069680
Model=VX QM4450 128GB
Serial=VXSA450F0000006
Firmware=SA4R0450
VendorText=VX_QM4450
Temperature=39
NandBlocks=2048
BadBlocks=0.4.0:1024:0, 1.0.0:2000:7, 1.3.0:31:4, 1.3.0:1800:9
DieMap=0xFFFF0000
BadCe=origin:0.6
WsLogCycles=4, 4, 1

[QM4120 AHCI port]
Family=QM4120
Bus=SATA
Attach=AHCI_PORT
Edition=2
Mode=normal
Blocks=234441648
Model=VX SA120P 120GB
Serial=VXSA120G0000007
Firmware=SA1R0121
VendorText=VX_QM4120_P
Temperature=37
NandBlocks=1024
BadBlocks=2.6.0:10:0, 3.3.0:700:4, 7.0.0:512:8
)INI";
}

}  // namespace sim
