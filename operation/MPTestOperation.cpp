#include "operation/MPTestOperation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "foundation/IniFile.h"
#include "foundation/LangStringTable.h"
#include "operation/ConfigText.h"
#include "operation/NandFlashConfig.h"
#include "operation/RdtLogRun.h"
#include "operation/SettingKeys.h"
#include "platform/clock.h"
#include "platform/text.h"

std::map<std::uint16_t, std::wstring> g_mapErrorCodeMessage;
std::string g_strSerialNum;

namespace {

constexpr double kDefaultTemperatureLimit = 75.0;

// A second value of the configuration as milliseconds.  A value that would not fit in
// 32 bits once multiplied by 1000 (by `factor` times 1000 where a budget is a multiple of
// it), or a negative one (a wait that never ends once it becomes an unsigned sleep), is
// refused: its default is used and the read reports it.
int SecondsToMs(const CIniFile& ini, const wchar_t* key, int defSeconds, bool& ok, int factor = 1) {
    const int kMaxSeconds = INT_MAX / 1000 / factor;
    int seconds = ini.GetValueInt(kTestParameterSection, key, defSeconds);
    if (seconds < 0 || seconds > kMaxSeconds) {
        ReportDebugMsg(L"%s -> %s = %d s is outside 0 to %d s, default %d s used\n", L"MPTestOperation::GetTestConfig",
                       key, seconds, kMaxSeconds, defSeconds);
        seconds = defSeconds;
        ok = false;
    }
    return seconds * 1000;
}

unsigned HexOf(const CIniFile& ini, const SettingKey& key) {
    return ini.GetValueHex(key.section, key.name, key.missing);
}

}  // namespace

MPTestOperation::MPTestOperation() {
    ResetOperation(0);
    GetTestConfig(&g_iniConfig);
    ReportDebugMsg(L"%s -> \n", L"MPTestOperation::MPTestOperation");
}

MPTestOperation::~MPTestOperation() = default;

int MPTestOperation::GetTestConfig(CIniFile* ini) {
    if (!ini) return 0;
    // g_iniConfig may be reloaded on the UI thread meanwhile.
    plat::CriticalSectionLock lock(g_csIniConfig);
    bool ok = true;
    m_nPollInterval = 2000;
    m_bDebugMode = ini->GetValueBool(kApSection, L"DEBUG_MODE", false);
    m_bRunBurnin = ini->GetValueBool(kTestParameterSection, L"RUN_BURNIN", false);
    m_bProgramEfuse = ini->GetValueBool(settingkey::kProgramEfuse.section, settingkey::kProgramEfuse.name,
                                        settingkey::kProgramEfuse.missing != 0);
    m_nStartTime = SecondsToMs(*ini, L"START_TIME", 5, ok);
    m_nLlfInitWaitTime = SecondsToMs(*ini, L"LLF_INIT_WAIT_TIME", 30, ok);
    m_nLlfInitTimeout = SecondsToMs(*ini, L"LLF_INIT_TIMEOUT", 60, ok);
    // Kept in seconds; the same range as the others, since the poll count multiplies it.
    m_nLlfAllTimeout = SecondsToMs(*ini, L"LLF_ALL_TIMEOUT", 200, ok) / 1000;
    m_nResetDeviceTimeout = SecondsToMs(*ini, L"RESET_DEVICE_TIMEOUT", 10, ok);
    // The bridge search and the QM4120 SATA reset wait twice the reboot timeout.
    m_nRebootTimeout = SecondsToMs(*ini, L"REBOOT_TIMEOUT", 10, ok, 2);
    m_uFlashTypeSetting = ini->GetValueHex(kTestParameterSection, L"FLASH_TYPE", 0x18A25);
    m_uMappingValue = HexOf(*ini, settingkey::kMappingValue);
    m_uLowPower = HexOf(*ini, settingkey::kLowPower);
    m_dTemperatureLimit = ini->GetValueDouble(kTestParameterSection, L"TEMPERATURE_LIMIT", kDefaultTemperatureLimit);
    // No temperature is above "nan" or "inf": the check would pass on any drive.
    if (!std::isfinite(m_dTemperatureLimit)) {
        ReportDebugMsg(L"%s -> %s = %s is not a finite number, default %.1f used\n", L"MPTestOperation::GetTestConfig",
                       L"TEMPERATURE_LIMIT", ini->GetValueByName(kTestParameterSection, L"TEMPERATURE_LIMIT", L""),
                       kDefaultTemperatureLimit);
        m_dTemperatureLimit = kDefaultTemperatureLimit;
        ok = false;
    }
    m_nMpFlow = ini->GetValueInt(kTestParameterSection, L"MP_FLOW", 0);
    m_fwSetting.pid = static_cast<std::uint16_t>(HexOf(*ini, settingkey::kPid));
    m_fwSetting.svid = static_cast<std::uint16_t>(HexOf(*ini, settingkey::kSvid));
    m_fwSetting.spid = static_cast<std::uint16_t>(HexOf(*ini, settingkey::kSpid));
    m_fwSetting.pcieSpeed = static_cast<std::uint16_t>(HexOf(*ini, settingkey::kPcieSpeed));
    m_fwSetting.pmEnable = static_cast<std::uint8_t>(
        ini->GetValueInt(settingkey::kPmEnable.section, settingkey::kPmEnable.name,
                         static_cast<int>(settingkey::kPmEnable.missing)) &
        0xFF);
    m_nLlfAllPollCount =
        static_cast<int>(static_cast<long long>(m_nLlfAllTimeout) * 1000 / m_nPollInterval);
    return ok ? 1 : 0;
}

std::optional<std::uint32_t> MPTestOperation::ConfiguredSetting(const wchar_t* function, const SettingKey& key,
                                                                const wchar_t* refusal) {
    // Read when the step runs: a configuration loaded since the object was built is the
    // one in use.
    std::wstring text;
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        const int keyId = g_iniConfig.FindKeyIndex(key.section);
        const int valueId = keyId < 0 ? -1 : g_iniConfig.FindValueIndex(static_cast<unsigned>(keyId), key.name);
        if (valueId < 0) return key.missing;
        text = g_iniConfig.GetValueAt(static_cast<unsigned>(keyId), static_cast<unsigned>(valueId), std::wstring());
    }
    // The getters of GetTestConfig take such a text as 0, or cut a wider value to the field.
    std::uint32_t value = 0;
    const bool hexForm = cfgtext::Lowered(cfgtext::TrimWhite(text)).starts_with(L"0x");
    if ((hexForm || !key.hex) && NandFlashConfig::GetIntValue(text, &value) && value <= key.max) return value;
    const int bits = std::bit_width(key.max);
    const std::wstring form = std::wstring(key.hex ? L"hexadecimal number" : L"number") +
                              (bits < 32 ? plat::Format(L" of %d bits", bits) : std::wstring());
    ReportDebugMsg(L"%s -> [DUT %d] %s \"%s\" is no %s, %s\n", function, m_nDutIndex, key.name, text, form, refusal);
    return std::nullopt;
}

int MPTestOperation::ResetOperation(int dutIndex) {
    m_nDutIndex = dutIndex;
    m_pMainWnd = MainWindowRef{};
    m_pSSD = nullptr;
    m_nCurState = 0;
    m_nMpFlow = 0;
    m_nStepIndex = 0;
    m_bStepOpen = 0;
    m_szDevInfo.clear();
    std::memset(m_fwSetting.serialNum, 0, sizeof(m_fwSetting.serialNum));
    m_dTemperatureLimit = 0;
    m_strDevSummary.clear();
    m_bWholeSystem = 0;
    m_bForceLlf = 0;
    m_bEaMode = 0;
    m_bDebugMode = 0;
    m_bRunBurnin = 0;
    m_bProgramEfuse = 0;
    m_bClearFlow = 0;
    m_bSpiDownloadInFlow = 0;
    m_bEraseCountRead = 0;
    m_nLlfAllPollCount = 0;
    m_nLlfAllTimeout = 0;
    m_nLlfInitWaitTime = 0;
    m_nLlfInitTimeout = 0;
    m_nStartTime = 0;
    m_nResetDeviceTimeout = 0;
    m_nRebootTimeout = 0;
    m_uFlashTypeSetting = 0;
    m_uMappingValue = 0;
    m_fwSetting.pid = 0;
    m_fwSetting.svid = 0;
    m_fwSetting.spid = 0;
    m_fwSetting.pcieSpeed = 0;
    m_fwSetting.pmEnable = 0;
    m_bankErrInfo.fill(BankErrInfo{});
    m_strBadBlockInfo.clear();
    m_nStepDelay = 1000;
    m_nPollInterval = 500;
    return GetTestConfig(&g_iniConfig);
}

void MPTestOperation::InitOperation() {
    m_pMainWnd = GetMainWindow();
    ReportDebugMsg(L"%s -> DUT index: %d\n", L"MPTestOperation::InitOperation", m_nDutIndex);
}

void MPTestOperation::ResetFlashInfo() {
    ReportDebugMsg(L"%s -> \n", L"MPTestOperation::ResetFlashInfo");
    m_arrFlashId.clear();
    m_arrFlashIdValid.clear();
}

void MPTestOperation::ResetRdtInfo() {
    ReportDebugMsg(L"%s -> \n", L"MPTestOperation::ResetRdtInfo");
    ClearRdtResult();
}

// ---- step reporting --------------------------------------------------------------------

void MPTestOperation::Post(IMainWindowSink* target, std::uint32_t number, std::int64_t wParam,
                           std::optional<std::wstring> text, std::int64_t lParam) const {
    if (!target) return;
    WindowMessage m;
    m.message = number;
    m.wParam = wParam;
    m.lParam = lParam;
    m.text = std::move(text);
    target->PostMessage(std::move(m));
}

void MPTestOperation::StepBegin(const std::wstring& title) {
    Post(m_pMainWnd.sink, WM_START_WAITING, m_nDutIndex, AllocateStrBuffer(title));
    m_bStepOpen = 1;
}

void MPTestOperation::StepEnd() {
    if (!m_bStepOpen) return;
    Post(m_pMainWnd.sink, WM_STOP_WAITING, m_nDutIndex, std::nullopt);
    m_bStepOpen = 0;
}

bool MPTestOperation::OpenDeviceForStep(const std::wstring& title) {
    if (m_pSSD && m_pSSD->DeviceOpen()) return true;
    SetDeviceInfo(GetMsgString(25), title);
    return false;
}

void MPTestOperation::PostDeviceInfo() {
    ReportDebugMsg(L"%s -> [Dut %d] %s\n", L"MPTestOperation::SetDeviceInfo", m_nDutIndex, m_szDevInfo);
    Post(m_pMainWnd.sink, WM_UPDATE_DEVICE_INFO, m_nDutIndex, AllocateStrBuffer(m_szDevInfo));
}

void MPTestOperation::PauseMs(int ms) { plat::Sleep(ms > 0 ? static_cast<std::uint32_t>(ms) : 0u); }

// ---- device memory -----------------------------------------------------------------------

bool MPTestOperation::ReadDeviceWord(std::uint32_t address, std::uint32_t& value) {
    std::array<std::uint8_t, 4> word{};
    if (!m_pSSD || !m_pSSD->DeviceReadReg(address, 4, word.data())) return false;
    value = LoadLe32(word);
    return true;
}

bool MPTestOperation::WriteDeviceWord(std::uint32_t address, std::uint32_t value) {
    std::array<std::uint8_t, 4> word{};
    StoreLe32(word, 0, value);
    return m_pSSD && m_pSSD->DeviceWriteReg(address, 4, word.data());
}

int MPTestOperation::ReadDeviceBlocks(const wchar_t* function, std::uint32_t address, int count,
                                      std::uint8_t* buffer) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i) * kDeviceBlockSize;
        if (!m_pSSD || !m_pSSD->DeviceReadBlk(at, 1, kDeviceBlockSize, buffer + static_cast<std::size_t>(i) * kDeviceBlockSize)) {
            ReportDebugMsg(L"%s -> [DUT %d] Read block(0x%08x) fail\n", function, m_nDutIndex, at);
            return 0;
        }
    }
    return 1;
}

void MPTestOperation::UpdateProgress(int percent) {
    if (m_pMainWnd.host) m_pMainWnd.host->SetProgress(percent);
}

int MPTestOperation::EndEmptyLog(const wchar_t* function, const std::wstring& path, int firstWrite,
                                 const RdtLogTexts& texts, const wchar_t* cause) {
    ReportDebugMsg(L"%s -> [DUT %d] No data read, no log written\n", function, m_nDutIndex);
    // Only a run's first chunk replaces the file: an earlier run's stays for its own.
    if (firstWrite) ReportDebugMsg(L"%s -> [DUT %d] %s of an earlier run left unchanged\n", function, m_nDutIndex, path);
    // The file under the log's name, perhaps another drive's, is not this run's: the
    // screen says so as after a run that read part of the log.
    if (m_pMainWnd.host)
        m_pMainWnd.host->MessageBox(plat::Format(L"%s: %s\r\n%s %s\r\nThis run's data: none", texts.fail, cause, path,
                                                 firstWrite ? L"left as it was" : L"not written"),
                                    MB_OK);
    return 0;
}

int MPTestOperation::EndLogRun(const wchar_t* function, RdtLogRun& run, int result, const RdtLogTexts& texts) {
    if (!run.AnyRead()) {
        const wchar_t* cause = run.Refusal() ? run.Refusal() : result ? L"the drive gave no log data" : L"no data read";
        return EndEmptyLog(function, run.Path(), run.Earlier() ? 1 : 0, texts, cause);
    }
    // Data was read: a write that failed is the cause whatever else stopped.
    const wchar_t* cause = run.WriteFailed() ? L"write file fail" : !result ? L"log not read whole" : nullptr;
    // Only a whole run's file takes the log's place.
    if (!cause && !run.Commit()) cause = L"replace file fail";
    if (!cause) {
        if (m_pMainWnd.host) m_pMainWnd.host->MessageBox(texts.done, MB_OK);
        UpdateProgress(0);
        return 1;
    }
    const std::wstring kept = run.KeepAsEvidence();
    ReportDebugMsg(L"%s -> [DUT %d] Log %s not made: %s\n", function, m_nDutIndex, run.Path(), cause);
    if (kept.empty())
        ReportDebugMsg(L"%s -> [DUT %d] No file could be made for what this run read\n", function, m_nDutIndex);
    else
        ReportDebugMsg(L"%s -> [DUT %d] What this run wrote is kept in %s\n", function, m_nDutIndex, kept);
    if (run.Earlier())
        ReportDebugMsg(L"%s -> [DUT %d] %s of an earlier run left unchanged\n", function, m_nDutIndex, run.Path());
    // The file under the log's name is not this run's: the screen says so.
    if (m_pMainWnd.host)
        m_pMainWnd.host->MessageBox(plat::Format(L"%s: %s\r\n%s %s\r\nThis run's data: %s", texts.fail, cause,
                                                 run.Path(), run.Earlier() ? L"left as it was" : L"not written",
                                                 kept.empty() ? std::wstring(L"not kept") : kept),
                                    MB_OK);
    return 0;
}

namespace {

// Its place in the run, and the serial number without the blanks that pad its identify
// field; no drive has the place of none.
BankMapDrive DriveOf(const VtxSSD* ssd) {
    if (!ssd) return {};
    std::string serial(ssd->m_szSerial.data(), ::strnlen(ssd->m_szSerial.data(), ssd->m_szSerial.size()));
    serial.erase(0, serial.find_first_not_of(' '));
    serial.erase(serial.find_last_not_of(' ') + 1);
    return {serial, ssd->m_listPlace};
}

}  // namespace

void MPTestOperation::PublishBankMap(const wchar_t* countKey, int bankCount,
                                     std::span<const std::pair<std::wstring, std::uint32_t>> words) {
    std::vector<std::pair<std::wstring, std::wstring>> values;
    values.emplace_back(countKey, cfgtext::FormatNumber(static_cast<std::uint32_t>(bankCount), 0));
    for (const auto& [key, word] : words) values.emplace_back(key, cfgtext::FormatNumber(word, 1));
    NandFlashConfig::SetBankMapOfDrive(DriveOf(m_pSSD), values);
}

bool MPTestOperation::MayLogAtBank0(const wchar_t* function, bool bank0Located, const wchar_t** cause) {
    if (!bank0Located) {
        ReportDebugMsg(L"%s -> [DUT %d] Bank map gives bank 0 no position, no log\n", function, m_nDutIndex);
        *cause = L"bank map gives bank 0 no position";
        return false;
    }
    // A map a read of this run made is only that drive's: the drive at the same place of
    // the same device list (a drive of a later scan reads its own map first).
    const std::optional<BankMapDrive> maker = NandFlashConfig::BankMapDriveNow();
    if (!maker) return true;
    const BankMapDrive self = DriveOf(m_pSSD);
    if (maker->place == self.place) return true;
    if (maker->place.listId && self.place.listId && maker->place.listId != self.place.listId) {
        ReportDebugMsg(L"%s -> [DUT %d] Bank map made by the bad-block read of a drive of an earlier device list "
                       L"(serial \"%S\"), no log\n",
                       function, m_nDutIndex, maker->serial);
        *cause = L"bank map made by a drive of an earlier device list";
    } else {
        ReportDebugMsg(L"%s -> [DUT %d] Bank map made by the bad-block read of another drive (serial \"%S\"), no log\n",
                       function, m_nDutIndex, maker->serial);
        *cause = L"bank map made by another drive's bad-block read";
    }
    return false;
}

const wchar_t* MPTestOperation::GetMsgString(int row) { return LangStringTable::GetTestString(row); }

void MPTestOperation::FormatDeviceInfo() {
    std::uint64_t capacity = 0;
    if (!NandFlashConfig::GetConfigValue(L"MaxCapacity", &capacity)) capacity = 0;
    std::wstring model;
    NandFlashConfig::GetConfigValue(kFwSection, L"Model_Name", &model);
    const std::size_t first = model.find_first_not_of(L' ');
    model = first == std::wstring::npos ? std::wstring() : model.substr(first, model.find_last_not_of(L' ') - first + 1);
    // The serial field has no terminator: read at most its 24 bytes.
    const char* serial = m_fwSetting.serialNum;
    const std::string serialText(serial, ::strnlen(serial, sizeof(m_fwSetting.serialNum)));
    const int gigabytes = static_cast<int>(std::min<std::uint64_t>(capacity, INT_MAX));
    m_strDevSummary = plat::Format(GetMsgString(76), model, plat::NarrowToWide(serialText), gigabytes);
}

// ---- slots whose base only returns -----------------------------------------------------

int MPTestOperation::ReturnToRomCode() { return 0; }
int MPTestOperation::ReturnToSpiCode() { return 0; }
int MPTestOperation::ResetDevice(int) { return 0; }
int MPTestOperation::GenerateRDTLog() { return 1; }
int MPTestOperation::GenerateRDTLogWS() { return 1; }
int MPTestOperation::LoadBadCeInfo() { return 1; }
int MPTestOperation::DetectFlashProperty() { return 1; }
void MPTestOperation::ReadDieMap() {
    if (m_pMainWnd.host) m_pMainWnd.host->SetDieMapText(L"UnValid", L"UnValid");
}
