#pragma once
// Drive layouts for tests of the simulated disks.
#include <cstdint>

#include "simulator/windows/DiskLayer.h"

namespace dctest {

// An MBR layout of `partitions` NTFS partitions of 1 GiB each, numbered from 1.
inline sim::DriveLayout MbrLayout(int partitions) {
    sim::DriveLayout layout;
    layout.style = sim::PartitionStyle::MBR;
    layout.mbrSignature = 0x5EED0001;
    for (int k = 0; k < partitions; ++k) {
        sim::Partition p;
        p.number = static_cast<std::uint32_t>(k + 1);
        p.offset = (1ull << 20) + static_cast<std::uint64_t>(k) * (1ull << 30);
        p.length = 1ull << 30;
        p.mbrType = 0x07;
        layout.partitions.push_back(p);
    }
    return layout;
}

}  // namespace dctest
