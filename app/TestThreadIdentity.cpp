// The worker's side of the "UpdateInfo" page's identity writes.
#include <utility>

#include "app/TestThread.h"
#include "foundation/define.h"

bool CTestThread::PostIdentityWrites(IdentityBatch batch) {
    {
        std::lock_guard<std::mutex> lock(m_identityLock);
        m_identityBatches.push_back(std::move(batch));
    }
    ThreadMessage m;
    m.message = WM_WRITE_IDENTITY;
    if (PostThreadMessage(std::move(m))) return true;
    // Only the UI thread queues batches, so the last one is the one just added.
    std::lock_guard<std::mutex> lock(m_identityLock);
    m_identityBatches.pop_back();
    return false;
}

void CTestThread::OnWriteIdentity(const ThreadMessage&) {
    IdentityBatch batch;
    {
        std::lock_guard<std::mutex> lock(m_identityLock);
        if (m_identityBatches.empty()) return;
        batch = std::move(m_identityBatches.front());
        m_identityBatches.pop_front();
    }
    WindowMessage m;
    m.message = WM_UPDATE_IDENTITY_RESULT;
    m.snapshot = WriteIdentityBatch(batch);
    PostToMain(std::move(m));
}

IdentityResults CTestThread::WriteIdentityBatch(const IdentityBatch& batch) {
    IdentityResults results;
    results.tag = batch.tag;
    // The rows name drives by their place in the list they were made for; after a rescan
    // that place may hold another drive.
    const bool sameList = batch.listId == m_nDeviceListId;
    if (!sameList)
        ReportDebugMsg(L"%s -> Device list %I64d was replaced by list %I64d, nothing written\n",
                       L"CTestThread::WriteIdentityBatch", batch.listId, m_nDeviceListId);
    for (const IdentityBatch::Row& row : batch.rows) {
        int ok = sameList ? 1 : 0;
        if (ok && batch.model)
            ok = UpdateModelName(row.index, batch.model->data(), static_cast<int>(batch.model->size()));
        if (ok && batch.writeSerial)
            ok = UpdateSerialNumber(row.index, row.serial.data(), static_cast<int>(row.serial.size()));
        if (ok && batch.firmware)
            ok = UpdateFwVersion(row.index, batch.firmware->data(), static_cast<int>(batch.firmware->size()));
        results.rows.push_back({row.index, ok != 0});
    }
    return results;
}
