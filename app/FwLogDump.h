#pragma once
// The steps of the firmware-log dump that CTestThread::OnDumpFwLog runs on the worker for
// its current drive.  Each takes the file's path and returns non-zero when the file was
// written; a failing step has reported its own failure text to the main window.  Qt-free.
#include <cstdint>
#include <string>

class CTestThread;
class VtxSSD;

class FwLogDump {
public:
    // Areas and sizes of the dump files.
    static constexpr std::uint32_t kGvAddress = 0x80200000;
    static constexpr int kGvBlocks = 128;
    static constexpr std::uint32_t kFpAddress = 0x00200000;
    static constexpr int kFpBlocks = 2048;
    static constexpr std::uint64_t kFpLbaOffset = 0x4800;  // past the drive's capacity
    static constexpr int kFpLbaReads = 1024;
    static constexpr std::uint32_t kFpLbaSectorsPerRead = 2;
    static constexpr std::uint32_t kBlockSize = 512;
    static constexpr std::uint32_t kLlfSsdInfoSize = 512;

    // ssd: the worker's current drive (not null).
    FwLogDump(CTestThread& worker, VtxSSD& ssd) : m_worker(worker), m_ssd(ssd) {}

    int DumpGvInfo(const std::wstring& path);
    int DumpEcInfo(const std::wstring& path);
    int DumpFpInfoByBlock(const std::wstring& path);
    int DumpFpInfoByLba(const std::wstring& path);
    int DumpLlfSsdInfo(const std::wstring& path);

    // The first LBA of the vendor area fp.bin is read from on drives of device types 2 to
    // 4: the capacity in 512-byte units plus 0x4800, whatever the sector size.
    static std::uint64_t FpStartLba(std::uint64_t capacityBytes) { return capacityBytes / 512 + kFpLbaOffset; }

private:
    // Reads `chunks` pieces of `chunkSize` bytes with read(index, buffer) and writes them
    // to path; the shared frame of the block dumps.
    template <class Read>
    int DumpChunks(const std::wstring& path, std::size_t chunks, std::size_t chunkSize, Read&& read);
    void Fail(const wchar_t* text);

    CTestThread& m_worker;
    VtxSSD& m_ssd;
};
