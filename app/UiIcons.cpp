/*
 * Maps the program's icon ids to PNG images in the Qt resource bundle and loads them on demand.
 * LoadIconResource registers the bundle once, scans kIcons for the id and leaves a per-thread
 * error code that UiGetLastError reports, as the platform's last-error call does. AllIconIds
 * returns the ids in table order, which is ascending.
 */
#include "app/UiIcons.h"

#include <QFile>
#include <QString>
#include <mutex>

#include "app/UiResource.h"

// The resources live in a static library: their registration has to be pulled in by name.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace {

struct IconFile {
    int id;
    const char* file;
};

constexpr IconFile kIcons[] = {
    {IDR_MAINFRAME, "128_app.png"},
    {IDI_ICON_FAIL, "130_fail.png"},
    {IDI_ICON_NO_CN, "131_no_cn.png"},
    {IDI_ICON_NO_EN, "132_no_en.png"},
    {IDI_ICON_PASS, "133_pass.png"},
    {IDI_ICON_YES_CN, "136_yes_cn.png"},
    {IDI_ICON_YES_EN, "137_yes_en.png"},
    {IDI_ICON_SEARCH, "140_search.png"},
    {IDI_ICON_READY, "141_ready.png"},
    {IDI_ICON_CLEAN_SMART_CN, "142_clean_smart_cn.png"},
    {IDI_ICON_CLEAN_SMART_EN, "144_clean_smart_en.png"},
    {IDI_ICON_BROWSE, "149_browse.png"},
    {IDI_ICON_SAVE_CN, "150_save_cn.png"},
    {IDI_ICON_SAVE_EN, "151_save_en.png"},
    {IDI_ICON_SAVE_AS_CN, "152_save_as_cn.png"},
    {IDI_ICON_SAVE_AS_EN, "153_save_as_en.png"},
    {IDI_ICON_UPDATE_CN, "154_update_cn.png"},
    {IDI_ICON_UPDATE_EN, "155_update_en.png"},
    {IDI_ICON_BAD_BLOCK_CN, "160_bad_block_cn.png"},
    {IDI_ICON_BAD_BLOCK_EN, "161_bad_block_en.png"},
    {IDI_ICON_SECURITY_ERASE_CN, "172_security_erase_cn.png"},
    {IDI_ICON_SECURITY_ERASE_EN, "173_security_erase_en.png"},
};

// Per thread, so a failed load on one thread never overwrites the result another thread is about
// to read.
thread_local unsigned long t_lastError = 0;

}  // namespace

UiIcon LoadIconResource(int id) {
    static std::once_flag once;
    // call_once registers the bundle exactly once, even when the first loads race on several
    // threads.
    std::call_once(once, [] { InitIconResources(); });
    for (const IconFile& f : kIcons) {
        if (f.id != id) continue;
        UiIcon icon{id, QPixmap(QStringLiteral(":/icons/") + QString::fromLatin1(f.file))};
        // A listed id whose image fails to load sets the same error as an unknown id, so callers
        // cannot tell the two apart.
        t_lastError = icon.IsNull() ? kErrorResourceNameNotFound : 0;
        return icon;
    }
    t_lastError = kErrorResourceNameNotFound;
    return UiIcon{id, QPixmap()};
}

unsigned long UiGetLastError() { return t_lastError; }

int UiLanguageIndex(std::uint16_t languageId) { return languageId == 2052 ? 1 : 0; }

// Each table row gives one id, so the count equals the number of images.
std::vector<int> AllIconIds() {
    std::vector<int> ids;
    for (const IconFile& f : kIcons) ids.push_back(f.id);
    return ids;
}
