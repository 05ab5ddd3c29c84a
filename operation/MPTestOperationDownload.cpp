// Downloads into the drive's memory: the RAM code, the configuration image and the FC
// tables, each in 512-byte blocks read back and compared before the next, and the
// "LLFInit" action that runs them and starts the LLF initialisation.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "device/VtxNvmed.h"
#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "foundation/FileWrite.h"
#include "foundation/GlobalFunc.h"
#include "operation/DownloadSource.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// Loads files into the drive's memory at fixed addresses and starts LLF initialisation.
// DownloadFile is the common path: it opens the source and refuses an image that would run into
// the next area or past the SPI settings sector. It then opens the device, reads the file into a
// zero-padded buffer and writes it through WriteBlocksWithReadBack, with DownloadForm supplying
// pauses, hooks and message rows. DownloadFcTables lays four tables out back to back and checks
// them all before writing any. DownloadFileAndLLFInit regenerates config.bin, then runs the RAM
// code, config and FC-table steps under one HeldLlfChoice before LlfInit.
constexpr int kBlock = 512;
// Offset in the config image where the serial number is copied over the file's bytes.
constexpr std::size_t kSerialOffset = 0x40;
constexpr std::uint32_t kSeedTableGap = 0x200;  // the seed table sits this far behind the index table
// Device register read as a four-byte word; its first byte is the SPI version tag.
constexpr std::uint32_t kSpiVersionWord = 0xA003FFD0;

// Deleter for File; unique_ptr calls it only for a non-null pointer, so fclose never receives
// null.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Returns null when the path has no file-system form or fopen fails; the handle closes when the
// File leaves scope.
File OpenForReading(const std::wstring& path) {
    const std::optional<std::string> name = plat::ToFsPath(path);
    if (!name) return nullptr;
    return File(std::fopen(name->c_str(), "rb"));
}

// One past the last 32-bit address, used as the end of the highest area.
constexpr std::uint64_t kDeviceMemoryTop = 0x100000000ull;

// The file's bytes padded with zeros to a whole number of blocks.
std::vector<std::uint8_t> PaddedBuffer(unsigned size) {
    // Holds only the zero-filled room: 1000 bytes gives a 1024-byte buffer, and the file's bytes
    // are read into it later.
    return std::vector<std::uint8_t>(static_cast<std::size_t>(MPTestOperation::PaddedBytes(size)), 0);
}

}  // namespace

std::wstring MPTestOperation::FirmwareFolder() const {
    // While a HeldLlfChoice is alive the snapshot wins; otherwise the host's current folder is
    // used, or an empty string without a host.
    if (m_heldLlfChoice) return m_heldLlfChoice->folder;
    return m_pMainWnd.host ? m_pMainWnd.host->FirmwareFolder() : std::wstring();
}

std::wstring MPTestOperation::LlfConfigPath() const {
    if (m_heldLlfChoice) return m_heldLlfChoice->path;
    return m_pMainWnd.host ? m_pMainWnd.host->LlfConfigPath() : std::wstring();
}

// Both paths are read before m_heldLlfChoice is set, since after that the getters would return the
// held values instead of the host's. The configuration is loaded under the same lock, so it
// matches those paths.
MPTestOperation::HeldLlfChoice::HeldLlfChoice(MPTestOperation& op) : op_(op) {
    // The Browse sets both paths and loads the configuration under this same lock.
    plat::CriticalSectionLock lock(g_csIniConfig);
    LlfChoice choice{op.LlfConfigPath(), op.FirmwareFolder()};
    op.GetTestConfig(&g_iniConfig);
    op.m_heldLlfChoice = std::move(choice);
}

// Clears the snapshot, so later calls ask the host again.
MPTestOperation::HeldLlfChoice::~HeldLlfChoice() { op_.m_heldLlfChoice.reset(); }

int MPTestOperation::CompareBuffer(const void* a, const void* b, int n) {
    // Nothing to compare counts as equal, even with null pointers; only a positive count needs
    // both pointers.
    if (n <= 0) return 1;
    if (!a || !b) return 0;
    return std::memcmp(a, b, static_cast<std::size_t>(n)) == 0 ? 1 : 0;
}

int MPTestOperation::ReadDataFromFile(const std::wstring& path, std::uint8_t* buffer, unsigned n) {
    File file = OpenForReading(path);
    if (!file || (n > 0 && !buffer)) return 0;
    // A short file fails, since exactly n bytes must be read.
    return std::fread(buffer, 1, n, file.get()) == n ? 1 : 0;
}

int MPTestOperation::GetFileSize(const std::wstring& path, unsigned* size) {
    DownloadSource file;
    if (!size || !file.Open(path)) return 0;
    *size = file.Size();
    return 1;
}

int MPTestOperation::GetPageShift(int pagesPerBlock) {
    int shift = 0;
    while (shift < 31 && (1LL << shift) < pagesPerBlock) ++shift;
    ReportDebugMsg(L"%s -> [DUT %d] Page num: %u, page shift: %u\n", L"MPTestOperation::GetPageShift", m_nDutIndex,
                   static_cast<unsigned>(pagesPerBlock), static_cast<unsigned>(shift));
    return shift;
}

// Rounds up to whole blocks: 513 gives 1024, 512 stays 512, and 0 stays 0.
std::uint64_t MPTestOperation::PaddedBytes(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// Returns the lowest area start strictly above start, or the top of memory. With start 0x1000 and
// areas at 0x1000, 0x3000 and 0x8000, the end is 0x3000. An area equal to start is its own and is
// not counted, and an area at address zero never counts.
std::uint64_t MPTestOperation::DownloadAreaEnd(std::uint32_t start) const {
    std::uint64_t end = kDeviceMemoryTop;
    for (const std::uint32_t area : {m_dwRamCodeAddr, m_dwConfigAddr, m_dwFcTableAddr, m_dwLlfRamAddr})
        if (area > start && area < end) end = area;
    return end;
}

bool MPTestOperation::FitsDownloadArea(const wchar_t* function, std::uint32_t address, std::uint64_t bytes) const {
    const std::uint64_t end = DownloadAreaEnd(address);
    // The sum is 64-bit, so a range near the top cannot wrap around and pass.
    if (address + bytes <= end) return true;
    if (end == kDeviceMemoryTop)
        ReportDebugMsg(L"%s -> [DUT %d] %I64u bytes at 0x%08x pass the top of device memory\n", function, m_nDutIndex,
                       static_cast<unsigned long long>(bytes), address);
    else
        ReportDebugMsg(L"%s -> [DUT %d] %I64u bytes at 0x%08x reach the next area at 0x%08x\n", function, m_nDutIndex,
                       static_cast<unsigned long long>(bytes), address, static_cast<std::uint32_t>(end));
    return false;
}

int MPTestOperation::WriteMultiBlocks(std::uint32_t address, int size, const std::uint8_t* data) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::WriteMultiBlocks";
    // The range must end at or below 2^32, so the per-block address addition cannot wrap. m_pSSD
    // is used unchecked, so the caller must have opened the device.
    if (size < 0 || (size > 0 && !data) || static_cast<std::uint64_t>(address) + static_cast<unsigned>(size) > 0x100000000ull) {
        ReportDebugMsg(L"%s -> %d bytes at 0x%08x refused\n", kFunction, size, address);
        return 0;
    }
    // 1300 bytes gives 3 blocks: 512, 512, then 276 bytes sent as a full block with 236 zeros
    // after them.
    const int blocks = (size + kBlock - 1) / kBlock;
    std::array<std::uint8_t, kBlock> out{}, back{};
    int remaining = size;
    for (int i = 0; i < blocks; ++i) {
        ReportDebugMsg(L"%s -> Download complete %d/%d, addr: 0x%08x.\n", kFunction, i, blocks, address);
        const int n = remaining < kBlock ? remaining : kBlock;
        out.fill(0);
        std::memcpy(out.data(), data, static_cast<std::size_t>(n));
        if (!m_pSSD->DeviceWriteBlk(address, 1, kBlock, out.data())) {
            ReportDebugMsg(L"%s -> Write block: 0x%08x fail", kFunction, address);
            return 0;
        }
        back.fill(0);
        if (!m_pSSD->DeviceReadBlk(address, 1, kBlock, back.data())) {
            ReportDebugMsg(L"%s -> Read block: 0x%08x fail", kFunction, address);
            return 0;
        }
        // Only the n data bytes are compared, so the zero tail of a short last block is not
        // checked.
        if (!CompareBuffer(out.data(), back.data(), n)) {
            ReportDebugMsg(L"%s -> Block data: 0x%08x compare fail", kFunction, address);
            return 0;
        }
        // Advances by the bytes written, which is one whole block on every pass but the last.
        address += static_cast<std::uint32_t>(n);
        remaining -= n;
        data += n;
    }
    return 1;
}

int MPTestOperation::DownloadFile(const std::wstring& title, const wchar_t* function, const std::wstring& path,
                                  std::uint32_t address, const DownloadForm& form) {
    if (form.logPath) ReportDebugMsg(L"%s [DUT %d] File path: %s\n", function, m_nDutIndex, path);
    DownloadSource file;
    if (!file.Open(path)) {
        SetDeviceInfo(GetMsgString(32), title, path);
        return 0;
    }
    const unsigned size = file.Size();
    // The end is checked in 64 bits, so a large file cannot wrap below the settings sector and
    // pass.
    if (form.withinSpiWindow &&
        (address < kSpiWindow || static_cast<std::uint64_t>(address) + size > kSpiSettingsSector)) {
        // Refused before anything is erased: the image would overwrite the settings sector.
        ReportDebugMsg(L"%s -> [DUT %d] %u bytes at 0x%08x pass the SPI settings sector at 0x%08x\n", function,
                       m_nDutIndex, size, address, kSpiSettingsSector);
        SetDeviceInfo(L"%s File(%s) too large for SPI, fail", title, path);
        return 0;
    }
    // Written whole blocks at a time, the file must end before the next area begins: what a
    // download wrote there before would be overwritten after its compare passed.
    if (!form.withinSpiWindow && !FitsDownloadArea(function, address, PaddedBytes(size))) {
        SetDeviceInfo(GetMsgString(32), title, path);
        return 0;
    }
    // Every check above runs before the device is opened; past this call every path ends with
    // StepEnd and DeviceClose.
    if (!OpenDeviceForStep(title)) return 0;
    StepBegin(title);
    int result = 0;
    // Sized to whole blocks, so the zero tail is written and compared along with the file's last
    // block.
    std::vector<std::uint8_t> buffer = PaddedBuffer(size);
    // The file first: a file that cannot be read must not cost an erased SPI flash.
    if (!file.Read(buffer.data())) {
        SetDeviceInfo(GetMsgString(33), title, path);
    } else if (form.beforeBlocks && !form.beforeBlocks()) {
        // It has reported why.
    } else {
        // The serial number the production flow chose (zeros when none ran).
        if (form.spliceSerial && buffer.size() >= kSerialOffset + sizeof(m_fwSetting.serialNum))
            std::memcpy(buffer.data() + kSerialOffset, m_fwSetting.serialNum, sizeof(m_fwSetting.serialNum));
        // Reached only after the file read and the beforeBlocks hook pass, so the serial is
        // already in the buffer when the first block goes out.
        result = WriteBlocksWithReadBack(title, address, buffer, form);
        if (result) {
            // afterBlocks, when set, decides the result and reports for itself; otherwise the
            // success row is shown.
            if (form.afterBlocks) result = form.afterBlocks();
            else SetDeviceInfo(GetMsgString(100), title);
        }
    }
    StepEnd();
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::DownloadFile(const std::wstring& title, const wchar_t* function, const std::wstring& path,
                                  std::uint32_t address) {
    return DownloadFile(title, function, path, address, DownloadForm{});
}

int MPTestOperation::WriteBlocksWithReadBack(const std::wstring& title, std::uint32_t address,
                                             const std::vector<std::uint8_t>& buffer, const DownloadForm& form) {
    std::array<std::uint8_t, kBlock> back{};
    // Steps through whole 512-byte blocks, so the buffer is expected to come from PaddedBuffer.
    // Block k goes to address + k * 512, so the third block lands at address + 0x400.
    for (std::size_t o = 0; o < buffer.size(); o += kBlock) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(o);
        // The form's pauses apply to every block, and a zero pause is skipped.
        if (form.pauseBeforeWriteMs) plat::Sleep(form.pauseBeforeWriteMs);
        if (!m_pSSD->DeviceWriteBlk(at, 1, kBlock, buffer.data() + o)) {
            SetDeviceInfo(GetMsgString(form.rows.write), title, at);
            return 0;
        }
        if (form.pauseBeforeReadMs) plat::Sleep(form.pauseBeforeReadMs);
        back.fill(0);
        if (!m_pSSD->DeviceReadBlk(at, 1, kBlock, back.data())) {
            SetDeviceInfo(GetMsgString(form.rows.read), title, at);
            return 0;
        }
        // The full block, padding included, must match; back is zeroed first, so bytes from the
        // previous block cannot match.
        if (!CompareBuffer(buffer.data() + o, back.data(), kBlock)) {
            // The pair is saved before the message row is set.
            if (form.dumpMismatch) SaveMismatchedBlock(back.data(), buffer.data() + o);
            SetDeviceInfo(GetMsgString(form.rows.compare), title, at);
            return 0;
        }
    }
    return 1;
}

void MPTestOperation::SaveMismatchedBlock(const std::uint8_t* readBack, const std::uint8_t* written) {
    std::wstring folder;
    GetModulePath(folder);
    const plat::LocalTime t = plat::Clock().LocalNow();
    // A local-time stamp of year, month, day, hour, minute and second, with no separators.
    const std::wstring stamp =
        plat::Format(L"%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    // Two failures in one second (two drives, two blocks) each keep their pair: a pair
    // never replaces another but takes the next number for both its files.
    std::vector<int> fds;
    std::vector<std::wstring> names;
    if (!CreateNumberedFiles({plat::Format(L"%sReadBlk_%s.dat", folder, stamp),
                              plat::Format(L"%sWriteBlk_%s.dat", folder, stamp)},
                             0, fds, names)) {
        ReportDebugMsg(L"%s -> [DUT %d] Cannot create the block files in %s\n", L"MPTestOperation::SaveMismatchedBlock",
                       m_nDutIndex, folder);
        return;
    }
    // Same order as the two names, so fds[0] receives the read-back block and fds[1] the written
    // one.
    const std::uint8_t* blocks[] = {readBack, written};
    for (std::size_t k = 0; k < fds.size(); ++k) {
        if (!WriteAllAndClose(fds[k], blocks[k], kBlock))
            ReportDebugMsg(L"%s -> [DUT %d] Write %s fail\n", L"MPTestOperation::SaveMismatchedBlock", m_nDutIndex,
                           names[k]);
    }
}

int MPTestOperation::DownloadBanka1() {
    const std::wstring title = plat::Format(GetMsgString(3), m_nStepIndex);
    // Loads banka1_llf.ram from the firmware folder (the held one while a HeldLlfChoice is alive)
    // to the RAM code address.
    return DownloadFile(title, L"MPTestOperation::DownloadBanka1", FirmwareFolder() + L"banka1_llf.ram",
                        m_dwRamCodeAddr);
}

int MPTestOperation::DownloadBanka1File(const std::wstring& path) {
    const std::wstring title = plat::Format(GetMsgString(3), m_nStepIndex);
    return DownloadFile(title, L"MPTestOperation::DownloadBanka1File", path, m_dwRamCodeAddr);
}

int MPTestOperation::DownloadConfig() {
    const std::wstring title = plat::Format(GetMsgString(2), m_nStepIndex);
    std::wstring folder;
    // config.bin comes from the module's folder, where DownloadFileAndLLFInit writes it, not from
    // the firmware folder.
    GetModulePath(folder);
    // The image needs a moment in the drive before each block reads back.
    return DownloadFile(title, L"MPTestOperation::DownloadConfig", folder + L"config.bin", m_dwConfigAddr,
                        {.logPath = false, .pauseBeforeReadMs = 10, .spliceSerial = true});
}

int MPTestOperation::GetSpiVersionTag(std::uint8_t* tag) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::GetSpiVersionTag";
    ReportDebugMsg(L"%s -> [DUT %d] Get spi version tag\n", kFunction, m_nDutIndex);
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Device open fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    std::array<std::uint8_t, 4> word{};
    const int read = m_pSSD->DeviceReadReg(kSpiVersionWord, 4, word.data());
    if (read) {
        // tag may be null to only test the read; the return value is DeviceReadReg's.
        if (tag) *tag = word[0];
        ReportDebugMsg(L"%s -> [DUT %d] Get spi version tag: 0x%02x\n", kFunction, m_nDutIndex, word[0]);
    }
    m_pSSD->DeviceClose();
    return read;
}

int MPTestOperation::DownloadCodeForUnlockSpi() {
    std::uint8_t tag = 0;
    if (!GetSpiVersionTag(&tag)) {
        SetDeviceInfo(GetMsgString(26));
        return 0;
    }
    const std::wstring title = plat::Format(GetMsgString(3), m_nStepIndex);
    // The tag, in decimal, picks the file: tag 3 loads unlock_spi_3.ram.
    const std::wstring path = plat::Format(L"%sunlock_spi_%d.ram", FirmwareFolder(), static_cast<int>(tag));
    return DownloadFile(title, L"MPTestOperation::DownloadCodeForUnlockSpi", path, m_dwRamCodeAddr);
}

int MPTestOperation::DownloadFcTables() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::DownloadFcTables";
    if (m_dwFcTableAddr == 0) {
        // The family keeps no FC tables in device memory (QM4120).
        ReportDebugMsg(L"%s -> [DUT %d] No FC table address for this family, FC tables skipped\n", kFunction,
                       m_nDutIndex);
        // Counts as success, so the LLF sequence goes on to its next step.
        return 1;
    }
    const std::wstring title = plat::Format(GetMsgString(5), m_nStepIndex);
    const std::wstring folder = FirmwareFolder();
    struct Table {
        const wchar_t* file = nullptr;
        const wchar_t* failText = nullptr;
        std::wstring path;
        unsigned size = 0;
        DownloadSource source;  // open from its size to its read
        std::vector<std::uint8_t> data;
        std::uint32_t address = 0;
    };
    constexpr const wchar_t* kFailTexts[] = {
        L"%sDownload parser tables fail.",
        L"%sDownload sequencer tables fail.",
        L"%sDownload index tables fail.",
        L"%sDownload seed tables fail.",
    };
    std::array<Table, 4> tables;
    // All four files are opened and sized before any check or write, so a missing one fails with
    // nothing sent.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        Table& t = tables[i];
        t.file = kFcTableFiles[i];
        t.failText = kFailTexts[i];
        t.path = folder + t.file;
        if (!t.source.Open(t.path)) {
            SetDeviceInfo(GetMsgString(32), title, t.path);
            return 0;
        }
        t.size = t.source.Size();
    }
    // The third entry of kFcTableFiles; its size must fit before the seed table's offset.
    Table& index = tables[2];
    if (index.size > kSeedTableGap) {
        // The seed table would overwrite the index table's tail after its compare passed.
        ReportDebugMsg(L"%s -> [DUT %d] Index table of %u bytes exceeds 0x%x, the seed table would overwrite it\n",
                       kFunction, m_nDutIndex, index.size, kSeedTableGap);
        SetDeviceInfo(index.failText, title);
        return 0;
    }
    // The tables follow one another, the seed table kSeedTableGap after the index table.
    // Each one's last block goes whole (the seed table's zero-padded one too); the first
    // that would reach the next area is refused before anything is written.
    std::uint64_t at = m_dwFcTableAddr;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        // Measured from the table area's start, so every table is checked against the same area
        // end; at is 64-bit, so the sum cannot wrap. A 0x300-byte parser table at A puts the
        // sequencer at A + 0x300. A 0x180-byte index table at B still puts the seed table at B +
        // 0x200.
        if (!FitsDownloadArea(kFunction, m_dwFcTableAddr, at + PaddedBytes(tables[i].size) - m_dwFcTableAddr)) {
            SetDeviceInfo(tables[i].failText, title);
            return 0;
        }
        tables[i].address = static_cast<std::uint32_t>(at);  // below the area's end
        // Tables pack at their unpadded sizes, so a table's zero padding may lie over the start of
        // the next one, which is written after it.
        at += &tables[i] == &index ? kSeedTableGap : tables[i].size;
    }
    // Files are read before the device is opened, so a read failure leaves the drive untouched.
    for (Table& t : tables) {
        t.data = PaddedBuffer(t.size);
        if (!t.source.Read(t.data.data())) {
            SetDeviceInfo(GetMsgString(33), title, t.path);
            return 0;
        }
    }
    if (!OpenDeviceForStep(title)) return 0;
    StepBegin(title);
    int result = 1;
    for (Table& t : tables) {
        // Written in array order, so each later table lands over any padding an earlier one left
        // at its start; the first failure stops the rest.
        if (!WriteMultiBlocks(t.address, static_cast<int>(t.size), t.data.data())) {
            SetDeviceInfo(t.failText, title);
            result = 0;
            break;
        }
    }
    if (result) SetDeviceInfo(GetMsgString(100), title);
    StepEnd();
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::DownloadFileAndLLFInit() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::DownloadFileAndLLFInit";
    // Held for the whole action, so every step uses the config path and firmware folder captured
    // here.
    const HeldLlfChoice choice(*this);
    if (!IsLlfMode()) {
        if (m_pMainWnd.host) m_pMainWnd.host->MessageBox(L"Not LLF Mode", MB_OK);
        return 0;
    }
    std::wstring folder;
    GetModulePath(folder);
    // An unconvertible path becomes an empty string rather than stopping here.
    const std::string iniPath = plat::ToFsPath(LlfConfigPath()).value_or(std::string());
    const std::wstring bin = folder + L"config.bin";
    // The library writes whatever name it is given: a new file beside config.bin, which
    // takes its place only once the image is whole, so a failure leaves the earlier one
    // (the replacement logs its own failures).
    FileReplacement image(bin, kFunction);
    const std::string newPath = plat::ToFsPath(image.NewFile()).value_or(std::string());
    // Nothing can be initialised without the image; a click must not end in silence.
    auto fail = [&] {
        if (m_pMainWnd.host) m_pMainWnd.host->MessageBox(L"LLF Init Fail", MB_OK);
        return 0;
    };
    // Each failure before the steps shows the same LLF Init Fail box and returns 0 through fail.
    if (!image.IsOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] No new file can be made for %s\n", kFunction, m_nDutIndex, bin);
        return fail();
    }
    if (!NvmeConfigToBin(iniPath.c_str(), newPath.c_str())) {
        ReportDebugMsg(L"%s -> [DUT %d] NvmeConfigToBin(%s, %s) fail\n", kFunction, m_nDutIndex, LlfConfigPath(),
                       image.NewFile());
        return fail();
    }
    if (!image.Commit()) {
        ReportDebugMsg(L"%s -> [DUT %d] The new image could not take the place of %s\n", kFunction, m_nDutIndex, bin);
        return fail();
    }

    // Step titles number from 0 and count up as each step passes; the index goes back to 0 after
    // success.
    m_nStepIndex = 0;
    struct Step {
        int (MPTestOperation::*run)();
        int progress;
        const wchar_t* failLine;
    };
    const Step steps[] = {
        {&MPTestOperation::DownloadBanka1, 25, L"%s -> [DUT %d] DownloadBanka1 fail\n"},
        {&MPTestOperation::DownloadConfig, 50, L"%s -> [DUT %d] DownloadConfig fail\n"},
        {&MPTestOperation::DownloadFcTables, 75, L"%s -> [DUT %d] DownloadFcTables fail\n"},
    };
    for (const Step& step : steps) {
        // A failing step returns without a message box; only a failed LlfInit shows one.
        if (!(this->*step.run)()) {  // virtual: the family's own step where it has one
            ReportDebugMsg(step.failLine, kFunction, m_nDutIndex);
            return 0;
        }
        // Progress reads 25, 50 and 75 after the three steps, 100 after LlfInit, then 0 again
        // after the done message.
        UpdateProgress(step.progress);
        // m_nStepDelay separates consecutive steps.
        PauseMs(m_nStepDelay);
        ++m_nStepIndex;
    }
    if (!LlfInit(5, m_nLlfInitTimeout)) {
        ReportDebugMsg(L"%s -> [DUT %d] LlfInit fail\n", kFunction, m_nDutIndex);
        if (m_pMainWnd.host) m_pMainWnd.host->MessageBox(L"LLF Init Fail", MB_OK);
        return 0;
    }
    UpdateProgress(100);
    if (m_pMainWnd.host) m_pMainWnd.host->MessageBox(L"LLF Init Done", MB_OK);
    UpdateProgress(0);
    m_nStepIndex = 0;
    return 1;
}
