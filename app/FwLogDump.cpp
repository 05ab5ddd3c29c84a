/*
 * Dumps firmware debug areas of the worker's current drive into files in a requested folder.
 * OnDumpFwLog checks that there is a current drive whose identity was read, then runs gv.bin, the
 * ec step and, by device family, fp.bin (read by LBA or by block address) plus llf.bin, stopping
 * at the first step that fails. DumpChunks holds the shared order: allocate one buffer, open the
 * device, fill it chunk by chunk while setting progress, save it, close the device. Each step
 * shows its own failure through ShowOperationResult and returns 0, or 1 on success.
 */
#include "app/FwLogDump.h"

#include <new>
#include <vector>

#include "app/TestThread.h"
#include "device/VtxSSD.h"
#include "foundation/GlobalFunc.h"
#include "foundation/define.h"

namespace {
constexpr std::uint64_t kLbaLimit = 1ULL << 32;  // the drive command takes a 32-bit LBA
}  // namespace

using namespace FwLogDump;

// read(i, out) fills chunk i at offset i * chunkSize and returns false to stop; the file is
// written only when every chunk was read, and the device is closed on each path past DeviceOpen.
template <class Read>
int CTestThread::DumpChunks(const std::wstring& path, std::size_t chunks, std::size_t chunkSize, Read&& read) {
    m_szMsgBuffer.clear();
    // The file size: gv.bin is 128 blocks of 512 bytes, 65536 bytes.
    const std::size_t size = chunks * chunkSize;
    std::vector<std::uint8_t> buffer;
    try {
        // The buffer is allocated before the device is opened, so an allocation failure leaves the
        // device untouched.
        buffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
        ShowOperationResult(0, L"System fail");
        return 0;
    }
    if (!m_pCurSSD || !m_pCurSSD->DeviceOpen()) {
        ShowOperationResult(0, L"Device operation fail");
        return 0;
    }
    bool complete = true;
    for (std::size_t i = 0; i < chunks; ++i) {
        if (!read(i, buffer.data() + i * chunkSize)) {
            ShowOperationResult(0, L"Dump information fail");
            complete = false;
            break;
        }
        // Progress is the share of bytes read so far: after chunk 63 of gv.bin, 64 * 512 * 100 /
        // 65536 gives 50.
        SetProgress(static_cast<int>((i + 1) * chunkSize * 100 / size));
    }
    int written = 0;
    if (complete) {
        written = SaveBufferToFile(path, buffer.data(), static_cast<int>(size)) ? 1 : 0;
        if (!written) ShowOperationResult(0, L"Write dump information to file fail");
    }
    m_pCurSSD->DeviceClose();
    return written;
}

int CTestThread::DumpGvInfo(const std::wstring& path) {
    // GV block i is read at kGvAddress + i * 512, one 512-byte block per read.
    return DumpChunks(path, kGvBlocks, kBlockSize, [this](std::size_t i, std::uint8_t* out) {
        return m_pCurSSD->DeviceReadBlk(kGvAddress + static_cast<std::uint32_t>(i) * kBlockSize, 1, kBlockSize, out);
    });
}

// The EC area has a name but nothing is read from it.
int CTestThread::DumpEcInfo(const std::wstring&) { return 1; }

int CTestThread::DumpFpInfoByBlock(const std::wstring& path) {
    return DumpChunks(path, kFpBlocks, kBlockSize, [this](std::size_t i, std::uint8_t* out) {
        return m_pCurSSD->DeviceReadBlk(kFpAddress + static_cast<std::uint32_t>(i) * kBlockSize, 1, kBlockSize, out);
    });
}

int CTestThread::DumpFpInfoByLba(const std::wstring& path) {
    if (!m_pCurSSD) {
        ShowOperationResult(0, L"Device operation fail");
        return 0;
    }
    // For a capacity of 512000000000 bytes, start is 1000000000 + 0x4800 = 1000018432, well inside
    // the 32-bit limit.
    const std::uint64_t start = FpStartLba(m_pCurSSD->m_ullCapacity);
    // A range past 32 bits would wrap around and read another area of the drive.
    if (start + static_cast<std::uint64_t>(kFpLbaReads) * kFpLbaSectorsPerRead > kLbaLimit) {
        ReportDebugMsg(L"%s -> [DEV %d] LBA 0x%I64x does not fit the drive command\n", L"CTestThread::DumpFpInfoByLba",
                       m_pCurSSD->m_nDevNum, start);
        ShowOperationResult(0, L"Dump information fail");
        return 0;
    }
    // Each read covers 2 sectors, 1024 bytes, so fp.bin read by LBA is 1024 reads and 1048576
    // bytes in all.
    const std::uint32_t chunk = kFpLbaSectorsPerRead * kBlockSize;
    return DumpChunks(path, kFpLbaReads, chunk, [this, start, chunk](std::size_t i, std::uint8_t* out) {
        // The cast keeps every bit, because the check above holds start plus all the reads within
        // 32 bits.
        const auto lba = static_cast<std::uint32_t>(start + i * kFpLbaSectorsPerRead);
        return m_pCurSSD->DeviceReadLba(lba, kFpLbaSectorsPerRead, chunk, out);
    });
}

// The LLF info comes in one device call of kLlfSsdInfoSize bytes, in the same allocate, open,
// save, close order as DumpChunks.
int CTestThread::DumpLlfSsdInfo(const std::wstring& path) {
    m_szMsgBuffer.clear();
    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(kLlfSsdInfoSize, 0);
    } catch (const std::bad_alloc&) {
        ShowOperationResult(0, L"System fail");
        return 0;
    }
    if (!m_pCurSSD || !m_pCurSSD->DeviceOpen()) {
        ShowOperationResult(0, L"Device operation fail");
        return 0;
    }
    int written = 0;
    if (!m_pCurSSD->DeviceLlfSsdInfo(0, kLlfSsdInfoSize, buffer.data())) {
        ShowOperationResult(0, L"Get llf ssd info fail");
    } else {
        written = SaveBufferToFile(path, buffer.data(), static_cast<int>(buffer.size())) ? 1 : 0;
        if (!written) ShowOperationResult(0, L"Write llf ssd info to file fail");
    }
    m_pCurSSD->DeviceClose();
    return written;
}

void CTestThread::OnDumpFwLog(const ThreadMessage& m) {
    // The folder came as a copy made when the request was posted.
    const std::wstring folder = m.text.value_or(L"");
    if (!CurrentDriveFor(m, L"CTestThread::OnDumpFwLog")) {
        // A request that crossed a rescan: there is no drive to dump.
        ReportDebugMsg(L"%s -> No current device\n", L"CTestThread::OnDumpFwLog");
        ShowOperationResult(0, L"Device operation fail");
        SetProgress(0);
        return;
    }
    VtxSSD& ssd = *m_pCurSSD;
    InitThread(ssd.m_nIcVersion, ssd.m_nIcEdition);  // built anew, not used by the dump
    // The areas and their reads follow the family, and the start of fp the capacity.
    if (ssd.m_unread.Unread(UnreadFacts::Fact::Identity)) {
        ShowOperationResult(0, L"%s", NoOperationText(L"CTestThread::OnDumpFwLog", m_nCurIndex));
        SetProgress(0);
        return;
    }

    // The paths are plain concatenations, so the folder has to end in a separator already.
    const std::wstring gvPath = folder + L"gv.bin";
    const std::wstring ecPath = folder + L"ec.bin";
    const std::wstring fpPath = folder + L"fp.bin";
    const std::wstring llfPath = folder + L"llf.bin";
    ShowDeviceInfo(0, L"Dumping debug information");

    // The && chain stops at the first failing step; DumpEcInfo returns 1 and never stops it.
    bool ok = DumpGvInfo(gvPath) && DumpEcInfo(ecPath);
    if (ok) {
        // A family not listed here dumps only gv.bin and still reports success.
        switch (ssd.m_nIcVersion) {
            case VtxSSD::kTypeQM4340:
            case VtxSSD::kTypeQM4450:
            case VtxSSD::kTypeQM4230: ok = DumpFpInfoByLba(fpPath) != 0; break;
            case VtxSSD::kTypeQM4120Nvme:
            case VtxSSD::kTypeQM4120Sata: ok = DumpFpInfoByBlock(fpPath) && DumpLlfSsdInfo(llfPath); break;
            default: break;
        }
    }
    // Each failure has already shown its own result, so only success is shown here; progress is
    // reset either way.
    if (ok) ShowOperationResult(1, L"Dump information succeed");
    SetProgress(0);
}
