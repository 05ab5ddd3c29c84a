/*
 * Builds the Bad Block page: two inner tab controls, each holding a count page and a list page,
 * plus a button whose click asks the main dialog for bad-block data. OnInitDialog binds the
 * controls and wires the button and both tab selection changes. It then creates and places the
 * four sub-pages and sets up the button and the list columns. The main dialog later calls
 * ShowBadBlocks, which stores the view and pushes it to all four sub-pages. Switching a tab item
 * only changes which of that half's two pages is visible.
 */
#include "app/pages/BadBlockDlg.h"

#include "app/DriveCraftsDlg.h"
#include "app/UiTabCtrl.h"
#include "app/controls/ButtonST.h"
#include "foundation/define.h"

namespace {

// The sub-pages sit inside the inner tab control's client area, clear of its item strip.
constexpr int kPageTop = 20, kPageBottom = 4, kPageLeft = 3, kPageRight = 4;
constexpr int kCountItem = 0;
constexpr int kIndexItem = 1;

// Item 0 shows the half's count page, item 1 its list page.
void ShowHalf(UiTabCtrl* tab, CBadBlockCountDlg& count, CBadBlockIndexDlg& index) {
    // Without a tab control the count page is assumed, so it is shown and the list hidden. Any
    // selection other than items 0 and 1 leaves visibility unchanged.
    const int item = tab ? tab->GetCurSel() : kCountItem;
    if (item != kCountItem && item != kIndexItem) return;
    count.ShowWindow(item == kCountItem);
    index.ShowWindow(item == kIndexItem);
}

}  // namespace

// Both grids start as the no-record marker, so a count page fed the stored view before any report
// shows empty cells. The icons are loaded here so InitControls can pick one.
CBadBlockDlg::CBadBlockDlg(QWidget* parent) : UiDialog(IDD_BAD_BLOCK, parent) {
    // Before the first report: empty cells, empty lists.
    m_view.originalGrid.fill(BadBlockView::kNoRecord);
    m_view.runtimeGrid.fill(BadBlockView::kNoRecord);
    LoadIconResource();
}

CBadBlockDlg::~CBadBlockDlg() { UnloadIconResource(); }

void CBadBlockDlg::LoadIconResource() {
    struct Load {
        UiIcon* slot;
        int id;
        const wchar_t* name;
    };
    const Load loads[] = {{&m_hIconBadBlock[0], IDI_ICON_BAD_BLOCK_EN, L"bad_block_en"},
                          {&m_hIconBadBlock[1], IDI_ICON_BAD_BLOCK_CN, L"bad_block_cn"}};
    for (const Load& l : loads) {
        *l.slot = ::LoadIconResource(l.id);
        if (l.slot->IsNull())
            ReportDebugMsg(L"%s -> Load %s.icon error, error num: %d\n", L"CBadBlockDlg::LoadIconResource", l.name,
                           static_cast<int>(UiGetLastError()));
    }
}

void CBadBlockDlg::UnloadIconResource() {
    for (UiIcon& icon : m_hIconBadBlock) icon = UiIcon{};
}

void CBadBlockDlg::DoDataExchange() {
    m_btnBadBlock = Item<CButtonST>(IDC_BUTTON_BAD_BLOCK);
    m_tabOriginal = Item<UiTabCtrl>(IDC_TAB_ORIGINAL);
    m_tabRuntime = Item<UiTabCtrl>(IDC_TAB_RUNTIME);
}

bool CBadBlockDlg::OnInitDialog() {
    UiDialog::OnInitDialog();
    DoDataExchange();
    MapCommand(IDC_BUTTON_BAD_BLOCK, [this] { OnBnClickedBadBlock(); });
    MapSelChange(IDC_TAB_ORIGINAL, [this] { OnTcnSelchangeTabOriginal(); });
    MapSelChange(IDC_TAB_RUNTIME, [this] { OnTcnSelchangeTabRuntime(); });
    CreateTabPages();
    InitControls();
    return true;
}

void CBadBlockDlg::CreateTabPages() {
    struct Half {
        UiTabCtrl* tab;
        CBadBlockCountDlg& count;
        CBadBlockIndexDlg& index;
    };
    const Half halves[] = {{m_tabOriginal, m_dlgCountOriginal, m_dlgIndexOriginal},
                           {m_tabRuntime, m_dlgCountRuntime, m_dlgIndexRuntime}};
    for (const Half& h : halves) {
        if (!h.tab) continue;
        h.tab->InsertItem(kCountItem, L"BadBlockCount");
        h.tab->InsertItem(kIndexItem, L"BadBlockIndex");
        h.count.Create(h.tab);
        h.index.Create(h.tab);
        // Example: a client area from 0,0 to 400,300 gives each page 3,20 to 396,296, below the
        // item strip.
        UiRect page = h.tab->GetClientRect();
        page.top += kPageTop;
        page.bottom -= kPageBottom;
        page.left += kPageLeft;
        page.right -= kPageRight;
        h.count.MoveWindow(page);
        h.index.MoveWindow(page);
        h.count.ShowWindow(true);
        h.index.ShowWindow(false);
        h.tab->SetCurSel(kCountItem);
    }
}

void CBadBlockDlg::InitControls() {
    if (m_btnBadBlock) {
        m_btnBadBlock->DrawTransparent(false);
        // Any language value other than 1 falls back to icon slot 0.
        m_btnBadBlock->SetIcon(m_hIconBadBlock[MainDialogLanguage(this) == 1 ? 1 : 0]);
        m_btnBadBlock->SizeToContent();
    }
    // The list pages fill rows only once their list has all kColumns columns, so the columns must
    // exist before the first ShowBadBlocks.
    m_dlgIndexOriginal.InitListColumns();
    m_dlgIndexRuntime.InitListColumns();
}

void CBadBlockDlg::ShowBadBlocks(BadBlockView view) {
    m_view = std::move(view);
    // Both count pages take the same LUN labels; only the grids and the lists differ between the
    // halves.
    m_dlgCountOriginal.UpdateCeLunIndication(m_view.lunsAtCe);
    m_dlgCountRuntime.UpdateCeLunIndication(m_view.lunsAtCe);
    m_dlgCountOriginal.UpdateBadBlockInfo(m_view.originalGrid.data(), BadBlockView::kGridCells);
    m_dlgCountRuntime.UpdateBadBlockInfo(m_view.runtimeGrid.data(), BadBlockView::kGridCells);
    m_dlgIndexOriginal.UpdateBadBlockIndex(m_view.original.data(), static_cast<int>(m_view.original.size()));
    m_dlgIndexRuntime.UpdateBadBlockIndex(m_view.runtime.data(), static_cast<int>(m_view.runtime.size()));
}

void CBadBlockDlg::OnBnClickedBadBlock() {
    if (CDriveCraftsDlg* main = MainDialogOf(this)) main->GetBadBlockInfo();
}

void CBadBlockDlg::OnTcnSelchangeTabOriginal() { ShowHalf(m_tabOriginal, m_dlgCountOriginal, m_dlgIndexOriginal); }

void CBadBlockDlg::OnTcnSelchangeTabRuntime() { ShowHalf(m_tabRuntime, m_dlgCountRuntime, m_dlgIndexRuntime); }
