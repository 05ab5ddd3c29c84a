#pragma once
// The one worker thread: owns the drives and their operation objects and serves every
// drive request of the pages, one message at a time in posting order.  The identity writes
// of the "UpdateInfo" page come as a batch (PostIdentityWrites), so they too run between
// the other requests and never during a scan or another command on the same drive.
//
// Sharing: the drive list and the operation array change only on the worker, in a scan or
// at exit, under m_listLock held exclusively; the identity writes hold it shared, so they
// stay safe when called from another thread.  Nothing that waits on the UI thread (a
// message box) runs under it, so the UI thread can never deadlock against a worker that
// waits for an answer.  The drive objects themselves are only read by concurrent callers;
// the device libraries serialise the device.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/MessagePayloads.h"
#include "app/MessageQueue.h"
#include "device/DevInst.h"
#include "foundation/MainWindowHost.h"
#include "foundation/define.h"
#include "foundation/Messages.h"
#include "platform/wformat.h"

class MPTestOperation;
class VtxSSD;

class CTestThread {
public:
    static constexpr int kMaxScan = 128;  // entries of each library's scan array

    CTestThread();
    ~CTestThread();
    CTestThread(const CTestThread&) = delete;
    CTestThread& operator=(const CTestThread&) = delete;

    // Thread life: the queue takes posts from construction on; CreateThread starts the loop.
    // False when it already runs or the system cannot start a thread (logged).
    bool CreateThread();
    // Test seam: how CreateThread starts the thread (null: std::thread).  A test installs a
    // starter that throws std::system_error, as std::thread does when the system cannot
    // create one.  Process-wide, so it reaches the dialog's worker too.
    using ThreadStarter = std::thread (*)(std::function<void()> body);
    static void SetThreadStarter(ThreadStarter starter);
    bool PostThreadMessage(ThreadMessage message);
    // Waits up to timeoutMs (real time) for the thread to end; true once it has.
    bool WaitForExit(std::uint32_t timeoutMs);
    bool HasEnded() const { return m_bEnded.load(); }
    int InitInstance() { return 1; }
    int ExitInstance() { return 0; }

    // Runs one message as the loop would (tests drive the worker without its thread).
    // False for WM_EXIT_THREAD (the loop ends).
    bool Dispatch(const ThreadMessage& message);

    // ---- thread message handlers ----
    void OnScanDevice(const ThreadMessage& m);
    void OnSelectDevice(const ThreadMessage& m);
    void OnCleanSmart(const ThreadMessage& m);
    void OnSecurityErase(const ThreadMessage& m);
    void OnExitThread(const ThreadMessage& m);
    void OnGetBadBlock(const ThreadMessage& m);
    void OnDumpFwLog(const ThreadMessage& m);
    void OnGenRdtLog(const ThreadMessage& m);
    void OnBadCe(const ThreadMessage& m);
    void OnLlfInit(const ThreadMessage& m);
    void OnGenWsRdtLog(const ThreadMessage& m);
    void OnDieMap(const ThreadMessage& m);

    // ---- the firmware-log dump steps, on the current drive ----
    // Each takes the file's path and returns non-zero when the file was written; a failing
    // step has reported its own failure text.
    int DumpGvInfo(const std::wstring& path);
    int DumpEcInfo(const std::wstring& path);
    int DumpFpInfoByBlock(const std::wstring& path);
    int DumpFpInfoByLba(const std::wstring& path);
    int DumpLlfSsdInfo(const std::wstring& path);

    // ---- identity writes ----
    // Each opens drive `index`, stores the value as its super-block item and closes it;
    // non-zero for success.
    int UpdateModelName(int index, const std::uint8_t* data, int length);
    int UpdateSerialNumber(int index, const std::uint8_t* data, int length);
    int UpdateFwVersion(int index, const std::uint8_t* data, int length);
    // UI thread: queues the batch and posts WM_WRITE_IDENTITY for it; false when the
    // worker takes no more requests.  The results come back as WM_UPDATE_IDENTITY_RESULT.
    bool PostIdentityWrites(IdentityBatch batch);
    void OnWriteIdentity(const ThreadMessage& m);
    // Per row: the model, the serial number, the firmware version, the first failure
    // ending that drive's writes.  A batch made for an earlier device list writes nothing.
    IdentityResults WriteIdentityBatch(const IdentityBatch& batch);

    // ---- helpers ----
    void ClearAllVxSSD();
    int ScanNewDevice();
    int ScanNewNvmeDevice();
    int ScanNewAtaDevice();
    void InitOperationArray(int deviceType, std::uint8_t icEdition, int index);
    void InitThread(int deviceType, std::uint8_t icEdition);
    template <class... A>
    void ShowDeviceInfo(std::int64_t wParam, const wchar_t* fmt, const A&... args) {
        plat::FormatBounded(m_szMsgBuffer, kMaxMessageChars, fmt, args...);
        PostDeviceInfo(wParam, m_szMsgBuffer);
    }
    template <class... A>
    void ShowOperationResult(int result, const wchar_t* fmt, const A&... args) {
        plat::FormatBounded(m_szMsgBuffer, kMaxMessageChars, fmt, args...);
        PostOperationResult(result, m_szMsgBuffer);
    }
    void SetProgress(int percent);
    VtxSSD* GetSSD();
    int IsDeviceWholeSystem(int& whole);
    int ReadFileToBuffer(const std::wstring& path, std::uint8_t* buffer, int& size);

    // The drive at index, or null out of range (any thread; the caller holds m_listLock or
    // is the worker).
    VtxSSD* DriveAt(int index) const;
    MPTestOperation* OperationAt(int index) const;
    int DeviceCount() const { return m_nDeviceCount; }

    // ---- data (as the dialog and the tests read it) ----
    std::unique_ptr<MPTestOperation> m_pMpTestOperation;
    // The worker's format buffer for posted texts.  The device names do not travel in it:
    // WM_UPDATE_DEVICE_LIST carries its own copy of every name, so no later text can
    // overwrite them and the list is not limited to what one buffer holds.
    std::wstring m_szMsgBuffer;
    int m_nDeviceCount = 0;
    std::int64_t m_nDeviceListId = 0;  // counts the scans: the lParam of WM_UPDATE_DEVICE_LIST
    int m_nNvmeCount = 0;
    int m_nAtaCount = 0;
    int m_nCurIndex = 0;
    std::array<DEVINST, kMaxScan> m_dwNvmeCtrl{};
    std::array<DEVINST, kMaxScan> m_dwAtaDisk{};
    std::array<int, kMaxScan> m_dwAhciFlag{};
    std::vector<std::unique_ptr<VtxSSD>> m_vecSSD;
    VtxSSD* m_pCurSSD = nullptr;
    int m_nSSDIndex = 0;
    std::vector<std::unique_ptr<MPTestOperation>> m_arrOperation;
    // Per drive: its operation object's records hold a bad-block read that succeeded (a
    // failed one leaves them cleared or partly filled).
    std::vector<bool> m_arrBadBlocksRead;

private:
    void Run();
    void PostToMain(WindowMessage message);
    void PostDeviceInfo(std::int64_t wParam, const std::wstring& text);
    void PostOperationResult(int result, const std::wstring& text);
    // Clean SMART and security erase share one shape.
    void RunDriveCommand(const ThreadMessage& m, const wchar_t* handler, int (VtxSSD::*command)(),
                         const wchar_t* successText);
    int WriteIdentityItem(const wchar_t* method, int index, std::uint32_t item, const std::uint8_t* data, int length);
    void PostBadBlockUpdate(int index);
    // Reads `chunks` pieces of `chunkSize` bytes from the current drive with read(index,
    // buffer) and writes them to path: the shared frame of the block dumps.
    template <class Read>
    int DumpChunks(const std::wstring& path, std::size_t chunks, std::size_t chunkSize, Read&& read);
    // The current drive, when the request was made for the device list the worker holds;
    // null when no drive is current or the request crossed a rescan (logged).
    VtxSSD* CurrentDriveFor(const ThreadMessage& m, const wchar_t* handler) const;
    // Rebuilds the current operation object for the request's current drive; null when
    // there is none or no class fits (then the refusal is shown and logged).
    MPTestOperation* RebuildCurrentOperation(const ThreadMessage& m, const wchar_t* handler);
    // An action that needs the drive's operation object finds none: logs, and gives the
    // box's text, which names the drive and why (what the scan could not read, or a type
    // and edition of no class).
    std::wstring NoOperationText(const wchar_t* handler, int index) const;
    // An identity text of a drive as the device list shows it: up to its first zero,
    // without the blanks around it.
    static std::wstring IdentityField(const char* text, std::size_t capacity);
    void RefuseWithoutOperation(const wchar_t* handler, int index);

    ThreadMessageQueue m_queue;
    std::thread m_thread;
    std::atomic<bool> m_bEnded{false};
    mutable std::shared_mutex m_listLock;
    std::mutex m_identityLock;  // guards m_identityBatches
    std::deque<IdentityBatch> m_identityBatches;
};
