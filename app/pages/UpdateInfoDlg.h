#pragma once
// The "UpdateInfo" page (tab 1): writes a model name, a serial number that advances by one
// from drive to drive, and a firmware version into every listed drive.  The values come
// from a device-information INI file (section "Overview") that the page opens, edits and
// saves back; the list shows what each drive will get and, after Update, the result.
//
// The writes go to the worker as one batch (CDriveCraftsDlg::WriteIdentity), which runs
// them between its other requests; the results come back to ShowIdentityResults.  A batch
// whose texts a drive cannot take (not printable ASCII) or that would write a serial number
// twice (to two drives, or one the page sent since the field was last set by the user or
// from a file) is refused before anything is written.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/MessagePayloads.h"
#include "app/UiDialog.h"
#include "app/UiIcons.h"
#include "app/UiResource.h"
#include "foundation/IniFile.h"

class CButtonST;
class CStyleEdit;
class CStyleStatic;
class UiListCtrl;

class CUpdateInfoDlg : public UiDialog {
    Q_OBJECT
public:
    static constexpr int kModelNameChars = 40;
    static constexpr int kSerialNumberChars = 20;
    static constexpr int kFwVersionChars = 8;
    // List columns.
    enum Column { kColIndex, kColDevice, kColModelName, kColSerialNumber, kColFwVersion, kColResult, kColumnCount };

    explicit CUpdateInfoDlg(QWidget* parent = nullptr);
    ~CUpdateInfoDlg() override;

    // Called by the main dialog after every device list with at least one drive, and by
    // the page itself: the three edits into the narrow values and the padded fields.
    void GetParamFromEdit();
    // Rebuilds the list, one row per drive, each with the next serial number.
    void UpdateListCtrl();
    // From the main dialog's closing: offers to save an open device-information file.
    // False when the user asked for the save and it failed: the close stops there.
    bool ConfirmSaveConfig();
    // The worker's answer to the last Update: PASS or FAIL per written row (dropped when
    // the list was rebuilt since).
    void ShowIdentityResults(const IdentityResults& results);

    void OnBnClickedButtonBrowseConfig();
    void OnBnClickedButtonSaveConfig();
    void OnBnClickedButtonSaveAsConfig();
    void OnBnClickedButtonUpdate();
    void OnEnKillfocusEditSerialNumber();
    void OnEnKillfocusEditModelName();
    void OnEnKillfocusEditFwVersion();
    // Enter: the focus goes to Update; the page stays.
    void OnOK() override;

    // ---- members, as the tests read them ----
    std::wstring m_strInitialDir;  // both file dialogs open here: the program folder
    std::wstring m_strConfigPath;  // the current device-information file; empty: none
    CIniFile m_iniInfo;
    // The edit texts as the data exchange takes them.
    std::wstring m_strEditModelName, m_strEditSerialNumber, m_strEditFwVersion;
    // The same as narrow text; m_strSerialNumber is advanced by the counter.
    std::string m_strModelName, m_strSerialNumber, m_strFwVersion;
    // Blank-padded to the drive's width, zero-terminated.
    std::array<char, kSerialNumberChars + 1> m_szSerialNumber{};
    std::array<char, kModelNameChars + 1> m_szModelName{};
    std::array<char, kFwVersionChars + 1> m_szFwVersion{};
    CStyleStatic* m_staticConfigPath = nullptr;
    CStyleStatic* m_staticModelName = nullptr;
    CStyleStatic* m_staticSerialNumber = nullptr;
    CStyleStatic* m_staticFwVersion = nullptr;
    CStyleEdit* m_editConfigPath = nullptr;
    CStyleEdit* m_editModelName = nullptr;
    CStyleEdit* m_editSerialNumber = nullptr;
    CStyleEdit* m_editFwVersion = nullptr;
    CButtonST* m_btnBrowseConfig = nullptr;
    CButtonST* m_btnSaveConfig = nullptr;
    CButtonST* m_btnSaveAsConfig = nullptr;
    CButtonST* m_btnUpdate = nullptr;
    UiListCtrl* m_listDevice = nullptr;
    // Two per button, English then Chinese: Browse, Save, Save As, Update.
    UiIcon m_hIcons[8];

protected:
    bool OnInitDialog() override;

private:
    void DoDataExchange();
    void LoadIconResource();
    void InitControls();
    void InitListCtrl();
    void GenSerialNum();
    static bool IsStringEmpty(const std::string& text) { return text.empty(); }
    void StoreEditsInDocument();
    // Writes the document to path, keeping the old file when that fails (then a box).
    bool WriteConfig(const CIniFile& document, const std::wstring& path);
    // Save: the edits into the document and, once a file is current, the document into it.
    // False only when that write failed.
    bool SaveConfig();
    // The box of interface row 11 ("Config setting invalid!").
    void ShowConfigInvalid();
    // The batch of the rows Update writes; none when a check refuses it (after its box).
    std::optional<IdentityBatch> BuildIdentityBatch();

    // The field set anew (typed, or from a file): its serial numbers may be written again.
    void ForgetSentSerials() { m_sentSerials.clear(); }

    std::set<std::string> m_sentSerials;  // the drives' 20 bytes, since the field was last set
    std::wstring m_strSerialLeftByPage;   // what Update left in the serial field
    std::int64_t m_nListBuild = 0;       // counts the list's rebuilds; a batch carries it
    std::int64_t m_nListDeviceList = 0;  // the device list the rows were built from
};
