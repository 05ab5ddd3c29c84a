/*
 * Runs the one worker that owns every scanned drive and its operation object. The dialog posts
 * ThreadMessages into m_queue, Run takes them in order, and Dispatch hands each to an On* handler.
 * Results go back to the dialog as WindowMessages through PostToMain, or as calls on the main
 * window's host. A scan rebuilds m_vecSSD and m_arrOperation together under m_listLock and
 * advances m_nDeviceListId. The selection and drive handlers then refuse any request whose listId
 * no longer matches, so an index never reaches a drive other than the one the user saw.
 * WM_EXIT_THREAD frees the drives and ends the loop.
 */
#include "app/TestThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include "app/MessagePayloads.h"
#include "device/VtxAtad.h"
#include "device/VtxNvmed.h"
#include "device/VtxSSD.h"
#include "foundation/define.h"
#include "operation/MPTestOperation.h"
#include "operation/RdtLogDriveState.h"
#include "operation/families/OperationFactory.h"
#include "platform/text.h"

namespace {

// The main window's tab index compared with host->CurrentTab(). Only while this tab shows does a
// new selection also push that drive's bad-block records.
constexpr int kTabBadBlock = 3;

// Atomic and process-wide, so a test may install a starter from any thread. Null makes
// CreateThread fall back to a plain std::thread.
std::atomic<CTestThread::ThreadStarter> g_threadStarter{nullptr};

// The length is bounded by capacity, so a fixed-size field with no terminating zero still gives at
// most capacity characters. For example, a 20-byte field holding A, B and then zeros gives "AB".
std::string NarrowText(const char* text, std::size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

// Strips spaces only, not tabs. An empty or all-blank text becomes empty; for example, "  X1 "
// gives "X1".
std::wstring TrimBlanks(const std::wstring& text) {
    const auto first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos) return L"";
    const auto last = text.find_last_not_of(L' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

// Cuts at the first zero, widens, then trims, so a blank-padded model or serial shows without its
// padding in the device list.
std::wstring CTestThread::IdentityField(const char* text, std::size_t capacity) {
    return TrimBlanks(plat::NarrowToWide(NarrowText(text, capacity)));
}

// Starts from an empty list, so every index, count and scan array is reset before the first scan.
CTestThread::CTestThread() {
    ClearAllVxSSD();
    // Its device lists count from 1: what the log record kept names no drive of them.
    RdtLogDriveRecord::Forget();
}

// The queue is closed before the join, so that a loop still waiting for messages has a way to end.
CTestThread::~CTestThread() {
    ReportDebugMsg(L"%s -> \n", L"CTestThread::~CTestThread");
    m_queue.Close();
    // The dialog deletes the worker only once its thread has ended.  Should a thread still
    // run, wait for it: a detached loop would go on using this object's members.
    if (m_thread.joinable()) m_thread.join();
}

// Takes effect for every later CreateThread on any CTestThread, including ones already
// constructed.
void CTestThread::SetThreadStarter(ThreadStarter starter) { g_threadStarter.store(starter); }

// A second start is refused while a thread is joinable, so one object never runs two loops over
// the same members. The lambda captures this, so the object must outlive the thread; the
// destructor's join keeps that true.
bool CTestThread::CreateThread() {
    if (m_thread.joinable()) return false;
    try {
        const ThreadStarter start = g_threadStarter.load();
        m_thread = start ? start([this] { Run(); }) : std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        ReportDebugMsg(L"%s -> Start thread fail: %S\n", L"CTestThread::CreateThread", std::string(e.what()));
        return false;
    }
    return true;
}

// Posts may come before CreateThread and wait in the queue. The return value is whatever the
// queue's Post reports.
bool CTestThread::PostThreadMessage(ThreadMessage message) { return m_queue.Post(std::move(message)); }

// Polls m_bEnded every 5 ms instead of joining at once, so the caller can give up after timeoutMs.
// It joins only after the flag is set, and Run sets the flag as its last step. With a timeout of 0
// it returns true only if the thread has already ended.
bool CTestThread::WaitForExit(std::uint32_t timeoutMs) {
    // Real time on purpose: this waits for another thread, not for the drive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_bEnded.load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_thread.joinable()) m_thread.join();
    return true;
}

// InitInstance here always returns 1, so the loop always runs. ExitInstance runs whether the loop
// ended through WM_EXIT_THREAD or through Get failing. m_bEnded is stored last, so WaitForExit
// sees it only after every handler has finished.
void CTestThread::Run() {
    if (InitInstance()) {
        ThreadMessage message;
        while (m_queue.Get(message)) {
            if (!Dispatch(message)) break;
        }
    }
    ExitInstance();
    m_bEnded.store(true);
}

// Handlers run one after another on the worker, so no two overlap. An unknown message is logged
// and the loop goes on; only WM_EXIT_THREAD returns false.
bool CTestThread::Dispatch(const ThreadMessage& m) {
    switch (m.message) {
        case WM_SCAN_DEVICE: OnScanDevice(m); break;
        case WM_SELECT_DEVICE: OnSelectDevice(m); break;
        case WM_CLEAN_SMART: OnCleanSmart(m); break;
        case WM_SECURITY_ERASE: OnSecurityErase(m); break;
        case WM_GET_BAD_BLOCK: OnGetBadBlock(m); break;
        case WM_DUMP_FW_LOG: OnDumpFwLog(m); break;
        case WM_GEN_RDT_LOG: OnGenRdtLog(m); break;
        case WM_BAD_CE: OnBadCe(m); break;
        case WM_LLF_INIT: OnLlfInit(m); break;
        case WM_GEN_WS_RDT_LOG: OnGenWsRdtLog(m); break;
        case WM_DIE_MAP: OnDieMap(m); break;
        case WM_WRITE_IDENTITY: OnWriteIdentity(m); break;
        case WM_EXIT_THREAD:
            OnExitThread(m);
            return false;
        default:
            ReportDebugMsg(L"%s -> Unknown message %u dropped\n", L"CTestThread::Dispatch", m.message);
            break;
    }
    return true;
}

// With no sink on the main window, the message is dropped without a log.
void CTestThread::PostToMain(WindowMessage message) {
    if (auto* sink = GetMainWindow().sink) sink->PostMessage(std::move(message));
}

void CTestThread::PostDeviceInfo(std::int64_t wParam, const std::wstring& text) {
    WindowMessage m;
    m.message = WM_UPDATE_DEVICE_INFO;
    m.wParam = wParam;
    m.text = AllocateStrBuffer(text);
    PostToMain(std::move(m));
}

// wParam carries the result as callers pass it: 1 for success, 0 for failure.
void CTestThread::PostOperationResult(int result, const std::wstring& text) {
    WindowMessage m;
    m.message = WM_UPDATE_OPERATION_RESULT;
    m.wParam = result;
    m.text = AllocateStrBuffer(text);
    PostToMain(std::move(m));
}

// Carries no text: wParam is the percent, and callers pass 0 to clear the bar.
void CTestThread::SetProgress(int percent) {
    WindowMessage m;
    m.message = WM_UPDATE_PROGRESS;
    m.wParam = percent;
    PostToMain(std::move(m));
}

// Range-checked, so a stale index or the -1 that OnSelectDevice stores for no selection gives null
// instead of indexing the vector.
VtxSSD* CTestThread::DriveAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_vecSSD.size()) return nullptr;
    return m_vecSSD[static_cast<std::size_t>(index)].get();
}

// Same bounds rule as DriveAt. An entry in range may still be null when no operation class fit the
// drive.
MPTestOperation* CTestThread::OperationAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_arrOperation.size()) return nullptr;
    return m_arrOperation[static_cast<std::size_t>(index)].get();
}

// ---- scan ----

void CTestThread::ClearAllVxSSD() {
    ReportDebugMsg(L"%s -> \n", L"CTestThread::ClearAllVxSSD");
    // Exclusive, so an identity write holding the lock shared on another thread never finds its
    // drive freed under it.
    std::unique_lock<std::shared_mutex> lock(m_listLock);
    // The current operation object goes first, since it was built on m_pCurSSD.
    m_pMpTestOperation.reset();
    m_szMsgBuffer.clear();
    m_pCurSSD = nullptr;
    m_nSSDIndex = 0;
    m_arrOperation.clear();  // before the drives they point to
    m_arrBadBlocksRead.clear();
    m_vecSSD.clear();
    m_nDeviceCount = m_nNvmeCount = m_nAtaCount = 0;
    m_dwNvmeCtrl.fill(0);
    m_dwAtaDisk.fill(0);
    m_dwAhciFlag.fill(0);
}

// After the clear no drive is current, so every drive request is refused until the user selects in
// the new list. The new id is stored only when the list is posted.
void CTestThread::OnScanDevice(const ThreadMessage&) {
    ClearAllVxSSD();
    const std::int64_t listId = m_nDeviceListId + 1;  // the id this list goes out under
    std::vector<std::wstring> names;
    DeviceListSnapshot list;
    {
        std::unique_lock<std::shared_mutex> lock(m_listLock);
        // m_vecSSD holds the NVMe drives first and then the SATA ones. m_nDeviceCount is the sum
        // of both scans, which equals the size of m_vecSSD.
        m_nDeviceCount = ScanNewDevice();
        for (const auto& ssd : m_vecSSD) {
            names.push_back(plat::Format(L"%s %s", IdentityField(ssd->m_szModel.data(), ssd->m_szModel.size()),
                                         IdentityField(ssd->m_szSerial.data(), ssd->m_szSerial.size())));
            list.capacityBytes.push_back(ssd->m_ullCapacity);
        }
        // Entry i of m_arrOperation is built for drive i, in order, which OperationAt(i) relies
        // on.
        m_arrOperation.clear();
        for (int i = 0; i < m_nDeviceCount; ++i) {
            VtxSSD* ssd = m_vecSSD[static_cast<std::size_t>(i)].get();
            // What names this drive in the run for every object built on it (a freed drive's
            // address may come back in this list).
            ssd->m_listPlace = {listId, i};
            InitOperationArray(ssd->m_nIcVersion, ssd->m_nIcEdition, i);
        }
        // One flag per operation entry, all false: nothing of this list has been read yet.
        m_arrBadBlocksRead.assign(m_arrOperation.size(), false);
    }
    WindowMessage m;
    m.message = WM_UPDATE_DEVICE_LIST;
    m.wParam = m_nDeviceCount;
    // Stored as the list goes out, so the dialog's later requests carry this id back as listId.
    m.lParam = m_nDeviceListId = listId;
    m.names = std::move(names);
    m.snapshot = std::move(list);
    PostToMain(std::move(m));
}

int CTestThread::ScanNewDevice() {
    // NVMe first: the drive index is the position in m_vecSSD.
    const int nvme = ScanNewNvmeDevice();
    return nvme + ScanNewAtaDevice();
}

// The controller array is zeroed before the library fills it. A failed scan gives zero drives and
// leaves m_nNvmeCount at 0. The reported count is clamped to kMaxScan, so a count of 200 becomes
// 128 and the loop never reads past m_dwNvmeCtrl.
int CTestThread::ScanNewNvmeDevice() {
    static const wchar_t* kName = L"CTestThread::ScanNewNvmeDevice";
    m_nNvmeCount = 0;
    m_dwNvmeCtrl.fill(0);
    int count = 0;
    if (!NvmeScanController(m_dwNvmeCtrl.data(), &count, 0)) return 0;
    ReportDebugMsg(L"%s -> NvmeScanController %u\n", kName, count);
    count = std::clamp(count, 0, kMaxScan);
    for (int i = 0; i < count; ++i) {
        auto ssd = std::make_unique<VtxSSD>();
        ssd->SetDevice(i, m_dwNvmeCtrl[static_cast<std::size_t>(i)], VtxSSD::kBusNvme);
        ReportDebugMsg(L"%s -> GetControllerInfo\n", kName);
        // A drive whose info reads fail is still added, so every drive the library reported keeps
        // its place in the list.
        if (!ssd->GetControllerInfo()) ReportDebugMsg(L"%s -> GetControllerInfo fail\n", kName);
        ReportDebugMsg(L"%s -> GetDiskInfo\n", kName);
        if (!ssd->GetDiskInfo()) ReportDebugMsg(L"%s -> GetDiskInfo fail\n", kName);
        m_vecSSD.push_back(std::move(ssd));
    }
    m_nNvmeCount = count;
    ReportDebugMsg(L"%s ret %d\n", kName, count);
    return count;
}

int CTestThread::ScanNewAtaDevice() {
    static const wchar_t* kName = L"CTestThread::ScanNewAtaDevice";
    m_nAtaCount = 0;
    m_dwAtaDisk.fill(0);
    m_dwAhciFlag.fill(0);
    int count = 0;
    if (!VaScanDisk(m_dwAtaDisk.data(), m_dwAhciFlag.data(), &count, 1)) return 0;
    count = std::clamp(count, 0, kMaxScan);
    // The number passed to SetDevice restarts at 0 here. A SATA drive's own number therefore
    // differs from its position in m_vecSSD whenever NVMe drives came first.
    for (int i = 0; i < count; ++i) {
        auto ssd = std::make_unique<VtxSSD>();
        const auto k = static_cast<std::size_t>(i);
        // A disk behind AHCI is set up with its controller's device instance instead of the disk's
        // own.
        if (m_dwAhciFlag[k]) {
            DEVINST controller = 0;
            VaGetAhciController(m_dwAtaDisk[k], &controller);  // result not checked: 0 stays
            ssd->SetDevice(i, controller, VtxSSD::kBusSataViaAhci);
        } else {
            ssd->SetDevice(i, m_dwAtaDisk[k], VtxSSD::kBusSata);
        }
        ReportDebugMsg(L"%s -> GetControllerInfo\n", kName);
        if (!ssd->GetControllerInfo()) ReportDebugMsg(L"%s -> GetControllerInfo fail\n", kName);
        ReportDebugMsg(L"%s -> GetDiskInfo\n", kName);
        if (!ssd->GetDiskInfo()) ReportDebugMsg(L"%s -> GetDiskInfo fail\n", kName);
        m_vecSSD.push_back(std::move(ssd));
    }
    m_nAtaCount = count;
    return count;
}

// DriveAt(index) must already find the drive, so this runs only after the scan has filled
// m_vecSSD. The new entry is pushed at the end, so callers must go in index order.
void CTestThread::InitOperationArray(int deviceType, std::uint8_t icEdition, int index) {
    ReportDebugMsg(L"%s -> TestOperationArray Index: %d\n", L"CTestThread::InitOperationArray",
                   static_cast<int>(m_arrOperation.size()));
    m_arrOperation.push_back(CreateOperation(deviceType, icEdition, index, DriveAt(index)));
}

// Replaces the single current operation object, built on m_pCurSSD with drive number 0. The old
// object is released before the new one is made, so the two are never alive together.
void CTestThread::InitThread(int deviceType, std::uint8_t icEdition) {
    ReportDebugMsg(L"%s -> Device type: %d, icversion: %d\n", L"CTestThread::InitThread", deviceType,
                   static_cast<int>(icEdition));
    m_pMpTestOperation.reset();
    m_pMpTestOperation = CreateOperation(deviceType, icEdition, 0, m_pCurSSD);
}

VtxSSD* CTestThread::CurrentDriveFor(const ThreadMessage& m, const wchar_t* handler) const {
    // After a rescan an index names whichever drive now sits there: a request made for an
    // earlier list has no drive here, whatever is current now.
    if (m.listId != m_nDeviceListId) {
        ReportDebugMsg(L"%s -> Request for device list %I64d, the list is now %I64d\n", handler, m.listId,
                       m_nDeviceListId);
        return nullptr;
    }
    return m_pCurSSD;
}

// Every operation request rebuilds the current object from the drive's type and edition, so it
// never acts with one built for an earlier selection. When no class fits, the refusal is shown and
// the null object is returned.
MPTestOperation* CTestThread::RebuildCurrentOperation(const ThreadMessage& m, const wchar_t* handler) {
    VtxSSD* ssd = CurrentDriveFor(m, handler);
    if (!ssd) return nullptr;
    InitThread(ssd->m_nIcVersion, ssd->m_nIcEdition);
    if (!m_pMpTestOperation) RefuseWithoutOperation(handler, m_nCurIndex);
    return m_pMpTestOperation.get();
}

// ---- selection ----

void CTestThread::OnSelectDevice(const ThreadMessage& m) {
    // A selection made in an earlier list, or an index outside this one, leaves no drive
    // current: the same index may name another drive now.
    const bool sameList = m.listId == m_nDeviceListId;
    if (!sameList)
        ReportDebugMsg(L"%s -> Selection in device list %I64d, the list is now %I64d\n", L"CTestThread::OnSelectDevice",
                       m.listId, m_nDeviceListId);
    // wParam is the index the user picked. With 3 drives, an index of 3 or -1 is out of range,
    // stores -1 and leaves nothing current.
    const bool inRange = m.wParam >= 0 && m.wParam < static_cast<std::int64_t>(m_vecSSD.size());
    const bool chosen = sameList && inRange;
    m_nCurIndex = chosen ? static_cast<int>(m.wParam) : -1;
    m_pCurSSD = chosen ? DriveAt(m_nCurIndex) : nullptr;
    WindowMessage reply;
    reply.message = WM_UPDATE_SELECT_DEVICE;
    // 1 tells the dialog a drive is current and the snapshot is filled; 0 sends no snapshot.
    reply.wParam = m_pCurSSD ? 1 : 0;
    if (m_pCurSSD) {
        DriveSnapshot snap;
        // The identity texts and numbers are copied into the snapshot, so the dialog never needs
        // the drive object, which a later scan frees.
        snap.model = NarrowText(m_pCurSSD->m_szModel.data(), m_pCurSSD->m_szModel.size());
        snap.serial = NarrowText(m_pCurSSD->m_szSerial.data(), m_pCurSSD->m_szSerial.size());
        snap.firmware = NarrowText(m_pCurSSD->m_szFirmware.data(), m_pCurSSD->m_szFirmware.size());
        snap.capacityBytes = m_pCurSSD->m_ullCapacity;
        snap.lbaCount = m_pCurSSD->m_ullLbaCount;
        snap.driverName = m_pCurSSD->m_strDriverName;
        snap.deviceType = m_pCurSSD->m_nIcVersion;
        snap.icEdition = m_pCurSSD->m_nIcEdition;
        snap.busType = m_pCurSSD->m_nBusType;
        snap.index = m_nCurIndex;
        reply.snapshot = snap;
    }
    PostToMain(std::move(reply));
    if (m_pCurSSD) {
        auto* host = GetMainWindow().host;
        if (host && host->CurrentTab() == kTabBadBlock) PostBadBlockUpdate(m_nCurIndex);
    }
}

// Builds a copy of the records for the dialog. An index with no operation object sends
// hasOperation false and no banks. The bank count is bounded by kMaxBanks, and each valid bank's
// entries by kBadBlockEntries, so a large count never reads past the arrays. A negative count
// gives no entries.
void CTestThread::PostBadBlockUpdate(int index) {
    WindowMessage m;
    m.message = WM_UPDATE_BAD_BLOCK;
    m.wParam = index;
    BadBlockSnapshot snap;
    if (const MPTestOperation* op = OperationAt(index)) {
        snap.hasOperation = true;
        const auto k = static_cast<std::size_t>(index);
        snap.recordsRead = k < m_arrBadBlocksRead.size() && m_arrBadBlocksRead[k];
        for (int b = 0; b < op->m_nBankCount && b < rdt::kMaxBanks; ++b) {
            const RdtBankResult& bank = op->m_bankResult[static_cast<std::size_t>(b)];
            BankBadBlocks out;
            out.valid = bank.valid;
            out.ch = bank.ch;
            out.ce = bank.ce;
            out.lun = bank.lun;
            out.badBlockCount = bank.badBlockCount;
            out.laterBadCount = bank.failReasonCount[static_cast<std::size_t>(BadBlockReason::LaterBad)];
            if (bank.valid) {
                const int n = std::clamp(bank.badBlockCount, 0, static_cast<int>(rdt::kBadBlockEntries));
                for (int k = 0; k < n; ++k) {
                    RdtBadBlockEntry e = bank.BadBlockEntry(k);
                    out.entries.push_back({e.failReason, e.blockIndex});
                }
            }
            snap.banks.push_back(std::move(out));
        }
    }
    m.snapshot = std::move(snap);
    PostToMain(std::move(m));
}

// ---- clean SMART and security erase ----

void CTestThread::RunDriveCommand(const ThreadMessage& m, const wchar_t* handler, int (VtxSSD::*command)(),
                                  const wchar_t* successText) {
    // host may be null; then progress is skipped, but the result texts still go out as messages.
    auto* host = GetMainWindow().host;
    auto setProgress = [&](int percent) {
        if (host) host->SetProgress(percent);
    };
    VtxSSD* current = CurrentDriveFor(m, handler);
    if (!current) {
        // No drive the user chose: a request that crossed a rescan or came before the new
        // list's selection.  "SELECT ALL" too: every drive of a list the user has not seen
        // is no choice of the user's.
        ReportDebugMsg(L"%s -> Device open fail\n", handler);
        ShowOperationResult(0, L"Device operation fail");
        if (m.selectAll) setProgress(0);
        return;
    }
    int result = 0;
    // With SELECT ALL the command runs on every drive in list order, each opened and closed in
    // turn. The first drive that fails to open ends everything with a failure, and the first
    // failing command stops the loop, leaving the later drives untouched. With 4 drives, progress
    // goes 25, 50, 75, 100.
    if (m.selectAll) {
        for (int i = 0; i < m_nDeviceCount; ++i) {
            VtxSSD* ssd = DriveAt(i);
            if (!ssd || !ssd->DeviceOpen()) {
                ReportDebugMsg(L"%s -> Device open fail\n", handler);
                ShowOperationResult(0, L"Device operation fail");
                setProgress(0);
                return;
            }
            result = (ssd->*command)();
            ssd->DeviceClose();
            if (!result) break;
            setProgress((i + 1) * 100 / m_nDeviceCount);
        }
    } else {
        if (!current->DeviceOpen()) {
            ReportDebugMsg(L"%s -> Device open fail\n", handler);
            ShowOperationResult(0, L"Device operation fail");
            return;  // the bar was never moved
        }
        result = (current->*command)();
        current->DeviceClose();
    }
    // result holds the last command run, so a loop stopped early reports failure.
    if (result) ShowOperationResult(1, L"%s", successText);
    else ShowOperationResult(0, L"Device operation fail");
    setProgress(0);
}

// The current drive, or every drive of the list with SELECT ALL.
void CTestThread::OnCleanSmart(const ThreadMessage& m) {
    RunDriveCommand(m, L"CTestThread::OnCleanSmart", &VtxSSD::DeviceCleanSmart, L"Clean smart succeed");
}

void CTestThread::OnSecurityErase(const ThreadMessage& m) {
    RunDriveCommand(m, L"CTestThread::OnSecurityErase", &VtxSSD::DeviceSecurityErase, L"Security erase succeed");
}

// ---- bad blocks and the "Running Info" actions ----

void CTestThread::OnGetBadBlock(const ThreadMessage& m) {
    // A request that crossed a rescan finds no current drive: it does nothing, with
    // "SELECT ALL" too.
    if (!CurrentDriveFor(m, L"CTestThread::OnGetBadBlock")) return;
    // read records its outcome in m_arrBadBlocksRead whether or not it succeeded.
    // PostBadBlockUpdate can then tell the dialog when the records come from a failed read.
    auto* host = GetMainWindow().host;
    auto read = [this](int i) {
        MPTestOperation* op = OperationAt(i);
        if (!op) RefuseWithoutOperation(L"CTestThread::OnGetBadBlock", i);
        const int result = op ? op->TryToRetriveBadBlockInfo() : 0;
        if (static_cast<std::size_t>(i) < m_arrBadBlocksRead.size())
            m_arrBadBlocksRead[static_cast<std::size_t>(i)] = result != 0;
        return result;
    };
    // SELECT ALL reads every drive but shows only the current one's records. A failure at any
    // drive stops the loop and shows nothing.
    if (m.selectAll) {
        int result = 0;
        for (int i = 0; i < m_nDeviceCount; ++i) {
            result = read(i);
            if (!result) break;
            if (host) host->SetProgress((i + 1) * 100 / m_nDeviceCount);
        }
        if (result) PostBadBlockUpdate(m_nCurIndex);
    } else {
        if (read(m_nCurIndex)) PostBadBlockUpdate(m_nCurIndex);
    }
    if (host) host->SetProgress(0);
}

// Each of these four handlers acts only when RebuildCurrentOperation returned an object for the
// current drive of the request's list.
void CTestThread::OnLlfInit(const ThreadMessage& m) {
    if (auto* op = RebuildCurrentOperation(m, L"CTestThread::OnLlfInit")) op->DownloadFileAndLLFInit();
}

void CTestThread::OnGenRdtLog(const ThreadMessage& m) {
    if (auto* op = RebuildCurrentOperation(m, L"CTestThread::OnGenRdtLog")) op->GenerateRDTLog();
}

void CTestThread::OnGenWsRdtLog(const ThreadMessage& m) {
    if (auto* op = RebuildCurrentOperation(m, L"CTestThread::OnGenWsRdtLog")) op->GenerateRDTLogWS();
}

void CTestThread::OnDieMap(const ThreadMessage& m) {
    if (auto* op = RebuildCurrentOperation(m, L"CTestThread::OnDieMap")) op->ReadDieMap();
}

void CTestThread::OnBadCe(const ThreadMessage& m) {
    static const wchar_t* kName = L"CTestThread::OnBadCe";
    VtxSSD* ssd = CurrentDriveFor(m, kName);
    if (!ssd) return;
    // Runs before the checks, so even a refused request leaves the current object rebuilt for this
    // drive.
    InitThread(ssd->m_nIcVersion, ssd->m_nIcEdition);
    // Not read whole, it may be a version B: the refusal says what is missing.
    const bool maybeVersionB = ssd->m_nIcVersion == VtxSSD::kTypeQM4340 || ssd->m_nIcVersion == VtxSSD::kTypeUnknown;
    // A refusal needs both conditions: the identity was not fully read, and the type is QM4340 or
    // unknown. A fully read drive of another type falls through to the message box below.
    if (ssd->m_unread.Unread(UnreadFacts::Fact::Identity) && maybeVersionB) {
        RefuseWithoutOperation(kName, m_nCurIndex);
        return;
    }
    // Only type QM4340 with edition 1 loads the chip-enable info. With no operation object built,
    // it does nothing.
    if (ssd->m_nIcVersion == VtxSSD::kTypeQM4340 && ssd->m_nIcEdition == 1) {
        if (m_pMpTestOperation) m_pMpTestOperation->LoadBadCeInfo();
        return;
    }
    if (auto* host = GetMainWindow().host) {
        // Refused: the page empties its fields, so that nothing shown before passes for
        // this drive's chip enables.
        host->SetDieMapText(L"", L"");
        host->ShowBadCeText(L"", L"", false);
        host->MessageBox(L"ONLY FOR 4340 VersionB or C", MB_OK);
    }
}

// ---- exit ----

void CTestThread::OnExitThread(const ThreadMessage&) {
    // Drives and operations are freed on the worker before WM_CLOSE_MAIN_WND goes out, so none
    // outlives the loop that used them.
    ClearAllVxSSD();
    WindowMessage m;
    m.message = WM_CLOSE_MAIN_WND;
    m.wParam = reinterpret_cast<std::intptr_t>(this);  // not used by the dialog
    PostToMain(std::move(m));
    m_queue.Close();
}

// ---- identity writes ----

namespace {
// The super-block item that holds the serial number.
constexpr std::uint32_t kSerialNumberItem = 0;

// The serial number just written, as the drive's identity reports it: its text up to the
// first zero, blank-padded to the field.
void KeepWrittenSerial(VtxSSD& ssd, const std::uint8_t* data, int length) {
    // kChars leaves the field's last byte zero; a 21-byte field keeps 20 characters. Data shorter
    // than the field, or cut at a zero, leaves the rest as blanks. Null data or a non-positive
    // length gives all blanks.
    constexpr std::size_t kChars = sizeof(ssd.m_szSerial) - 1;
    ssd.m_szSerial.fill('\0');
    std::fill_n(ssd.m_szSerial.begin(), kChars, ' ');
    const std::size_t count = data ? std::min(kChars, static_cast<std::size_t>(std::max(length, 0))) : 0;
    for (std::size_t i = 0; i < count && data[i]; ++i) ssd.m_szSerial[i] = static_cast<char>(data[i]);
}
}  // namespace

int CTestThread::WriteIdentityItem(const wchar_t* method, int index, std::uint32_t item, const std::uint8_t* data,
                                   int length) {
    // Held shared because this may run on another thread, and it keeps a scan's exclusive lock
    // from freeing the drive during the write.
    std::shared_lock<std::shared_mutex> lock(m_listLock);
    VtxSSD* ssd = DriveAt(index);
    if (!ssd || !ssd->DeviceOpen()) {
        ReportDebugMsg(L"%s -> Device open fail\n", method);
        return 0;
    }
    std::array<std::uint8_t, 512> buffer{};
    // The value is copied into a zeroed 512-byte buffer, with its length clamped to 0..512. A
    // length of 600 writes 512 bytes, and the clamped size is the one sent as the item's size.
    const int n = std::clamp(length, 0, static_cast<int>(buffer.size()));
    if (data && n > 0) std::memcpy(buffer.data(), data, static_cast<std::size_t>(n));
    const int result = ssd->DeviceSetSblkItem(item, static_cast<std::uint32_t>(n), buffer.data());
    // The drive object tells its drive by the serial number after a reboot: it must hold
    // the one the drive reports now, not the one it had at the scan.
    // A read-back that fails does not undo the write: the drive holds what was written.
    if (result && item == kSerialNumberItem) {
        if (!ssd->ReadSerialNumber()) {
            KeepWrittenSerial(*ssd, buffer.data(), n);
            ReportDebugMsg(L"%s -> [DEV %d] Serial number read back fail, the one written kept\n", method,
                           ssd->m_nDevNum);
        }
    }
    ssd->DeviceClose();
    return result;
}

int CTestThread::UpdateSerialNumber(int index, const std::uint8_t* data, int length) {
    return WriteIdentityItem(L"CTestThread::UpdateSerialNumber", index, kSerialNumberItem, data, length);
}

// Item 1 here and item 2 below; only the serial item leads to the read-back.
int CTestThread::UpdateModelName(int index, const std::uint8_t* data, int length) {
    return WriteIdentityItem(L"CTestThread::UpdateModelName", index, 1, data, length);
}

int CTestThread::UpdateFwVersion(int index, const std::uint8_t* data, int length) {
    return WriteIdentityItem(L"CTestThread::UpdateFwVersion", index, 2, data, length);
}

// ---- methods no caller uses ----

VtxSSD* CTestThread::GetSSD() { return m_vecSSD.empty() ? nullptr : DriveAt(m_nSSDIndex); }

// Uses m_pCurSSD directly, with no list-id check. whole is set only when the capacity read
// succeeds: 1 at or above 0x20000001, otherwise 0.
int CTestThread::IsDeviceWholeSystem(int& whole) {
    static const wchar_t* kName = L"CTestThread::IsDeviceWholeSystem";
    if (!m_pCurSSD || !m_pCurSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> Device open fail\n", kName);
        return 0;
    }
    std::uint64_t capacity = 0;
    const int result = m_pCurSSD->DeviceCapacity(capacity);
    if (result) {
        ReportDebugMsg(L"%s -> Get device capacity: %I64u\n", kName, capacity);
        whole = capacity >= 0x20000001ULL ? 1 : 0;
    }
    m_pCurSSD->DeviceClose();
    return result;
}

// Reads at most size bytes and writes back how many were read, so a file shorter than the buffer
// gives its own length. Returns 0 for a path that cannot be converted, a null buffer, a negative
// size or a file that does not open. Size 0 reads nothing but still returns 1 when the file opens.
int CTestThread::ReadFileToBuffer(const std::wstring& path, std::uint8_t* buffer, int& size) {
    const std::optional<std::string> name = plat::ToFsPath(path);
    if (!name || !buffer || size < 0) return 0;
    std::ifstream file(*name, std::ios::binary);
    if (!file) return 0;
    file.read(reinterpret_cast<char*>(buffer), size);
    size = static_cast<int>(file.gcount());
    return 1;
}
