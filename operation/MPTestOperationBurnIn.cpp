// The raw read/write burn-in: the first 10 MiB of the drive written and read back, and
// the data patterns it writes.
#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "device/VtxSSD.h"
#include "device/WinTypes.h"
#include "operation/MPTestOperation.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// Checks a drive's raw read/write path. RawDiskBurnIn fills a buffer with one of GenDataPattern's
// patterns, writes it over consecutive LBAs from zero, reads each transfer back and compares it.
// ReadWriteTest wraps that run in a numbered step. The step first needs controller and disk info
// and ends by reporting serial, model and capacity. Once the device is open, it stays open for the
// whole burn-in and is closed on every path.
constexpr std::uint32_t kBlock = 512;
// Pattern -6 repeats these four bytes, so byte i is kGroupPattern[i % 4]: 55 55 AA AA 55 55 and so
// on.
constexpr std::uint8_t kGroupPattern[] = {0x55, 0x55, 0xAA, 0xAA};

// Cuts the fixed-size field at its first NUL or at size bytes, then strips leading and trailing
// spaces. For "  AB " first is 2 and last is 3, so substr(2, 2) gives "AB"; an all-space or empty
// field gives an empty string.
std::wstring Trimmed(const char* text, std::size_t size) {
    std::string s(text, ::strnlen(text, size));
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::wstring();
    return plat::NarrowToWide(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

}  // namespace

int MPTestOperation::GenDataPattern(int pattern, std::uint8_t* buffer, unsigned length) {
    // Any pattern from -6 to 255 is accepted. A length of 0 fills nothing, which lets a caller
    // check a pattern number without a buffer; only a positive length needs a non-null buffer.
    if (pattern < -6 || pattern > 255 || (length > 0 && !buffer)) return 0;
    // Seeded anew on each call; the read-back is compared against this same buffer, so the random
    // bytes never need regenerating.
    std::minstd_rand random(plat::GetTickCount());
    for (unsigned i = 0; i < length; ++i) {
        // The step wraps every 256 bytes, so the ramps restart. For -5, byte 3 is 0x80 - 3 = 0x7D
        // and byte 256 is 0x80 again; -3 runs 00, FF, FE.
        const auto step = static_cast<std::uint8_t>(i);
        switch (pattern) {
            case -6: buffer[i] = kGroupPattern[i % 4]; break;
            case -5: buffer[i] = static_cast<std::uint8_t>(0x80 - step); break;
            case -4: buffer[i] = static_cast<std::uint8_t>(0x80 + step); break;
            case -3: buffer[i] = static_cast<std::uint8_t>(0x00 - step); break;
            case -2: buffer[i] = step; break;
            case -1: buffer[i] = static_cast<std::uint8_t>(random() >> 8); break;
            default: buffer[i] = static_cast<std::uint8_t>(pattern); break;
        }
    }
    return 1;
}

int MPTestOperation::RawDiskBurnIn(int pattern) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::RawDiskBurnIn";
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    int result = 0;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> out, in;
    if (!m_pSSD->DeviceGetMaxTxLen(length)) {
        ReportDebugMsg(L"%s -> [DUT %d] Get max tx size fail\n", kFunction, m_nDutIndex);
    } else if (length < kBlock || length % kBlock != 0 || length > kBurnInBytes) {
        // The transfer counts are made of it: a length that is no whole number of blocks,
        // or none, would divide by zero or leave the area untested.
        ReportDebugMsg(L"%s -> [DUT %d] Max tx size %u refused\n", kFunction, m_nDutIndex, length);
    } else {
        // Each transfer covers length / 512 blocks and starts where the previous one ended. With a
        // length of 65536, transfer i writes 128 blocks from LBA i * 128; only whole transfers are
        // counted.
        const std::uint32_t blocks = length / kBlock;
        const std::uint32_t transfers = kBurnInBytes / length;
        try {
            out.assign(length, 0);
            in.assign(length, 0);
        } catch (const std::bad_alloc&) {
            ReportDebugMsg(L"%s -> [DUT %d] Allocate memory fail\n", kFunction, m_nDutIndex);
        }
        // A throw from either assign leaves that vector empty, which is how an allocation failure
        // ends the run with 0.
        result = out.empty() || in.empty() ? 0 : 1;
        // Length 0 only validates the pattern number, so a refused pattern fails before any write.
        if (result && !GenDataPattern(pattern, out.data(), 0)) {
            ReportDebugMsg(L"%s -> [DUT %d] Pattern %d refused\n", kFunction, m_nDutIndex, pattern);
            result = 0;
        }
        for (std::uint32_t i = 0; result && i < transfers; ++i) {
            const std::uint32_t start = i * blocks;
            ReportDebugMsg(L"%s -> [DUT %d] Burnin test, index: %u, startlba: %u\n", kFunction, m_nDutIndex, i, start);
            std::fill(out.begin(), out.end(), 0);
            // The read buffer is zeroed on every pass, so only data read in this transfer can
            // match the written buffer.
            std::fill(in.begin(), in.end(), 0);
            GenDataPattern(pattern, out.data(), length);
            if (!m_pSSD->DeviceWrite10(start, blocks, length, out.data())) {
                ReportDebugMsg(L"%s -> [DUT %d] Write data to disk fail, ErrorCode: %u\n", kFunction, m_nDutIndex,
                               GetLastError());
                result = 0;
            } else if (!m_pSSD->DeviceRead10(start, blocks, length, in.data())) {
                ReportDebugMsg(L"%s -> [DUT %d] Read data from disk fail, ErrorCode: %u\n", kFunction, m_nDutIndex,
                               GetLastError());
                result = 0;
            } else if (!CompareBuffer(out.data(), in.data(), static_cast<int>(length))) {
                ReportDebugMsg(L"%s -> [DUT %d] Compare data fail\n", kFunction, m_nDutIndex);
                result = 0;
            }
        }
    }
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::ReadWriteTest() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::ReadWriteTest";
    const std::wstring title = plat::Format(GetMsgString(18), m_nStepIndex);
    // Taken before the info queries, so the logged burn-in time includes them.
    const std::uint64_t start = plat::Clock().NowMs();
    if (!m_pSSD || !m_pSSD->GetControllerInfo()) {
        SetDeviceInfo(GetMsgString(59), title);
        return 0;
    }
    if (!m_pSSD->GetDiskInfo()) {
        SetDeviceInfo(GetMsgString(60), title);
        return 0;
    }
    // StepBegin comes only after both queries pass; the failures above report without a step, and
    // every path from here reaches StepEnd.
    StepBegin(title);
    int result = 0;
    if (!RawDiskBurnIn()) {
        SetDeviceInfo(GetMsgString(61), title);
    } else {
        ReportDebugMsg(L"%s -> [DUT %d] Burnin time: %d\n", kFunction, m_nDutIndex,
                       static_cast<int>(plat::Clock().NowMs() - start));
        // Capacity in bytes divided by 2^30: 256060514304 bytes shows as about 238.47.
        const double gigabytes = static_cast<double>(m_pSSD->m_ullCapacity) / (1024.0 * 1024.0 * 1024.0);
        SetDeviceInfo(GetMsgString(75), title, Trimmed(m_pSSD->m_szSerial.data(), m_pSSD->m_szSerial.size()),
                      Trimmed(m_pSSD->m_szModel.data(), m_pSSD->m_szModel.size()), gigabytes);
        result = 1;
    }
    StepEnd();
    return result;
}
