/*
 * Tracks one RDT-log run. ChunkFile makes the FileReplacement on its first call and reuses it
 * afterwards, Saved counts chunks and latches any short write, and Commit and KeepAsEvidence act
 * only once a file was made.
 */
#include "operation/RdtLogRun.h"

#include <utility>

RdtLogRun::RdtLogRun(const wchar_t* function, std::wstring path, bool earlier)
    : function_(function), path_(std::move(path)), earlier_(earlier) {}

const std::wstring* RdtLogRun::ChunkFile() {
    if (!file_) file_ = std::make_unique<FileReplacement>(path_, function_);
    return file_->IsOpen() ? &file_->NewFile() : nullptr;
}

void RdtLogRun::Saved(bool whole) {
    ++chunks_;
    if (!whole) writeFailed_ = true;
}

bool RdtLogRun::Commit() { return file_ && file_->Commit(); }

std::wstring RdtLogRun::KeepAsEvidence() { return file_ ? file_->KeepAsEvidence() : std::wstring(); }
