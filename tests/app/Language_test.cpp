// The interface language: 2052 (Simplified Chinese) picks the second icon of each pair and
// the Chinese interface texts; any other language the first icon and the English texts.
// Result texts of the actions are English in both.
#include <QTest>

#include "foundation/LangStringTable.h"
#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"

using apptest::MainDialog;
using apptest::WaitUntil;

namespace {

// One QM4120 SATA drive, enough for the identity and Clean smart to succeed.
constexpr const char* kOneSata = R"(
[a]
Family = QM4120
Bus = SATA
Attach = AHCI
Blocks = 2000000
Model = M1
Serial = S1
Firmware = F1
)";

// One row per language: the id given to the override, the expected language index, icon ids and
// interface texts.
struct LanguageCase {
    std::uint16_t langId;
    int index;
    int cleanSmartIcon, securityEraseIcon;
    const wchar_t* deviceList;
    const wchar_t* driver;
    const wchar_t* noDevice;
    const wchar_t* pass;
    const wchar_t* error;
    const wchar_t* pathInvalid;
    int saveIcon, saveAsIcon, updateIcon;  // the "UpdateInfo" page's; Browse has one for both
    const wchar_t* configPath;
};

// 1041 shows that a language other than 2052 and 1033 still falls back to English.
const LanguageCase kCases[] = {
    {2052, 1, IDI_ICON_CLEAN_SMART_CN, IDI_ICON_SECURITY_ERASE_CN, L"设备列表:", L"驱动:", L"未检测到设备", L"成功",
     L"错误", L"无效路径!", IDI_ICON_SAVE_CN, IDI_ICON_SAVE_AS_CN, IDI_ICON_UPDATE_CN, L"配置路径:"},
    {1033, 0, IDI_ICON_CLEAN_SMART_EN, IDI_ICON_SECURITY_ERASE_EN, L"Device List:", L"Driver:", L"No Device", L"Pass",
     L"Error", L"Path invalid!", IDI_ICON_SAVE_EN, IDI_ICON_SAVE_AS_EN, IDI_ICON_UPDATE_EN, L"Config Path:"},
    {1041, 0, IDI_ICON_CLEAN_SMART_EN, IDI_ICON_SECURITY_ERASE_EN, L"Device List:", L"Driver:", L"No Device", L"Pass",
     L"Error", L"Path invalid!", IDI_ICON_SAVE_EN, IDI_ICON_SAVE_AS_EN, IDI_ICON_UPDATE_EN, L"Config Path:"},
};

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    UiScriptedPrompt prompt_;

private slots:
    // One prompt is installed for all the cases and cleared before each one.
    void initTestCase() { SetUiPrompt(&prompt_); }
    // Resets the override and the global language, so that anything run later in this process
    // starts in English.
    void cleanupTestCase() {
        SetUiPrompt(nullptr);
        plat::SetUiLanguageOverride(0);
        g_iUiLanguage = kLanguageEnglish;
    }

    void iconsAndTextsFollowTheInterfaceLanguage() {
        for (const LanguageCase& c : kCases) {
            prompt_.Clear();
            // Set before the bench and the dialog are made, so the dialog picks it up when it
            // opens.
            plat::SetUiLanguageOverride(c.langId);
            sim::ScopedBench bench(kOneSata);
            MainDialog dlg;
            QVERIFY(dlg.Open());
            QVERIFY(dlg.WaitForIdentity());
            QCOMPARE(dlg->m_nLanguageId, c.index);
            QCOMPARE(g_iUiLanguage, c.index);
            const CCleanSmartDlg& tools = dlg->m_dlgCleanSmart;
            QCOMPARE(tools.m_btnCleanSmart->GetIconId(), c.cleanSmartIcon);
            QCOMPARE(tools.m_btnSecurityErase->GetIconId(), c.securityEraseIcon);
            QCOMPARE(dlg->m_staticDeviceList->text().toStdWString(), std::wstring(c.deviceList));
            QCOMPARE(dlg->m_staticDriver->text().toStdWString(), std::wstring(c.driver));
            const CUpdateInfoDlg& info = dlg->m_dlgUpdateInfo;
            // The Browse icon is the same in every language.
            QCOMPARE(info.m_btnBrowseConfig->GetIconId(), IDI_ICON_BROWSE);
            QCOMPARE(info.m_btnSaveConfig->GetIconId(), c.saveIcon);
            QCOMPARE(info.m_btnSaveAsConfig->GetIconId(), c.saveAsIcon);
            QCOMPARE(info.m_btnUpdate->GetIconId(), c.updateIcon);
            QCOMPARE(info.m_staticConfigPath->text().toStdWString(), std::wstring(c.configPath));

            QTest::mouseClick(tools.m_btnCleanSmart, Qt::LeftButton);
            QVERIFY(WaitUntil([&] { return prompt_.MessageBoxes().size() == 1; }));
            QCOMPARE(prompt_.MessageBoxes()[0].text, std::wstring(L"Clean smart succeed"));
            // The text stays English, and only the caption follows the language.
            QCOMPARE(prompt_.MessageBoxes()[0].caption, std::wstring(c.pass));

            // No folder was chosen, so Dump answers before the click returns, and the count is
            // compared without a wait.
            QTest::mouseClick(dlg->m_dlgFwLog.Item<QPushButton>(IDC_BUTTON_DUMP), Qt::LeftButton);
            QCOMPARE(prompt_.MessageBoxes().size(), std::size_t(2));
            QCOMPARE(prompt_.MessageBoxes()[1].text, std::wstring(c.pathInvalid));
            QCOMPARE(prompt_.MessageBoxes()[1].caption, std::wstring(c.error));

            // An empty bench makes the rescan find nothing, which shows the language's "no device"
            // status.
            sim::TheBench().LoadText("; none\n");
            QTest::mouseClick(dlg->m_btnScan, Qt::LeftButton);
            QVERIFY(WaitUntil([&] { return dlg.Status() == c.noDevice; }));
            // Each case closes its dialog before the next case sets another language.
            QVERIFY(dlg.Close());
        }
    }
};

QTEST_MAIN(LanguageTest)
#include "Language_test.moc"
