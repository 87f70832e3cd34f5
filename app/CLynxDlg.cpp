#include "app/CLynxDlg.h"

#include "app/EngineDriver.h"
#include "app/shell/DialogBuilder.h"
#include "app/shell/MessageBox.h"
#include "app/shell/PopupMenu.h"
#include "platform/Translation.h"
#include "site/CameraSdk.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

// The window's address as the camera SDK's context: the one it is brought up
// with is the one its search is stopped with.
void* SdkContext(QWidget& window)
{
    return &window;
}

} // namespace

CLynxDlg::CLynxDlg(QWidget* parent)
    : QDialog(parent),
      m_site(lynx::site::DatagramInbox::Wake::EventFd, {}),
      m_model(new DeviceListModel(m_site, this)),
      m_driver(new EngineDriver(m_site, this)),
      m_parts{*this, m_site, *m_model, *m_driver, m_settings},
      m_layout(*this),
      m_siteFiles(m_parts, m_layout),
      m_search(m_parts, m_siteFiles),
      m_addresses(m_parts),
      m_upgrades(m_parts),
      m_listCommands(m_parts)
{
    m_driver->SetFilter([this] { return m_search.DuplicateBoxes(); });
    m_driver->SetAfterSlice([this] { m_search.SayWhenListIsFull(); });
    lynx::site::InitTransport();
    m_site.Discovery().StartServers();
    lynx::res::EnsureResources();
    m_hIcon = QIcon(QStringLiteral(":/res/" QT_STRINGIFY(IDR_MAINFRAME) ".png"));
    m_brushBk = QBrush(QColor(255, 255, 255));
    BringUpCameraSdk();
}

void CLynxDlg::BringUpCameraSdk()
{
    if (const char* failure = lynx::site::BringUpCameraSdk(SdkContext(*this))) {
        // This comes before the window exists: no owner.
        lynx::platform::MessageBoxRequest request;
        request.text = QString::fromUtf8(failure);
        request.caption = QStringLiteral("提示");
        lynx::platform::ShowMessageBox(request);
        return;
    }
    m_upgrades.StartUpgradeFileServer();
}

CLynxDlg::~CLynxDlg()
{
    // What observes the engine goes before it does; the list's model and the
    // driver are the window's children, which would go after it.
    delete m_driver;
    delete m_model;
    m_site.Table().Clear();
    lynx::site::TakeDownCameraSdk();
}

void CLynxDlg::Create()
{
    if (m_bCreated)
        return;
    m_bCreated = true;
    lynx::res::BuildDialog(*this, lynx::res::MainDialogTemplate(), [](const lynx::res::ControlTemplate& c, QWidget* parent) -> QWidget* {
        if (c.id == IDC_LIST_DEVICE)
            return new CProcessList(parent);
        return nullptr;
    });
    // It opens at its template size and can be resized and maximised.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    BindControls();
    OnInitDialog();
    m_layout.Capture(*m_listDevice);
    // The first tab-stop control takes the focus, as the framework does for TRUE.
    if (QWidget* first = nextInFocusChain(); first && first != this)
        first->setFocus();
    m_driver->ControlsReady();
    // Told once the window is up, on top of it: everything that needs no port
    // (the list, export, the address dialogs) still works.
    if (m_site.Discovery().PortTaken())
        QTimer::singleShot(0, this, [this] { lynx::platform::ShowMessageBox(this, QString::fromUtf8(lynx::site::msg::kPortsTaken)); });
}

int CLynxDlg::DoModal()
{
    Create();
    return exec();
}

void CLynxDlg::BindControls()
{
    m_listDevice = lynx::res::GetDlgItemAs<CProcessList>(*this, IDC_LIST_DEVICE);
    m_listDevice->setModel(m_model);
    m_parts.list = m_listDevice;
    m_search.BindControls();
    auto button = [this](int id) { return lynx::res::GetDlgItemAs<QAbstractButton>(*this, id); };
    connect(button(IDC_BTN_SEARCH), &QAbstractButton::clicked, this, &CLynxDlg::OnBnClickedSearch);
    connect(m_listDevice, &CProcessList::rightClicked, this, &CLynxDlg::OnNMRClickList);
    connect(button(IDC_BTN_OPEN), &QAbstractButton::clicked, this, &CLynxDlg::OnBnClickedOpen);
    connect(button(IDC_CHK_SELECT_ALL), &QAbstractButton::clicked, this, &CLynxDlg::OnBnClickedSelectAll);
    connect(button(IDC_BTN_MODIFY_IP), &QAbstractButton::clicked, this, &CLynxDlg::OnBnClickedModifyIp);
    connect(button(IDC_BTN_MUL_MODIFY_IP), &QAbstractButton::clicked, this, &CLynxDlg::OnBnClickedMulModifyIp);
    connect(button(IDC_BTN_BATCH_UPGRADE), &QAbstractButton::clicked, this, &CLynxDlg::OnBnClickedBatchUpgrade);
    connect(m_listDevice, &CProcessList::columnClicked, this, &CLynxDlg::OnLvnColumnclickList);
}

bool CLynxDlg::OnInitDialog()
{
    setWindowIcon(m_hIcon);
    static constexpr int kColumnWidths[lynx::site::kColumnCount] = {50, 110, 120, 100, 100, 120, 230, 160};
    for (int i = 0; i < lynx::site::kColumnCount; ++i)
        m_listDevice->setColumnWidth(i, kColumnWidths[i]);
    auto* protocol = lynx::res::GetDlgItemAs<QComboBox>(*this, IDC_COMBO_PROTOCOL);
    protocol->addItem(QStringLiteral("TARN"));
    protocol->setCurrentIndex(0);
    lynx::res::GetDlgItemAs<QLineEdit>(*this, IDC_EDIT_SEARCH_SECONDS)->setText(QString::number(12));
    lynx::res::GetDlgItemAs<QCheckBox>(*this, IDC_CHK_HIDE_SAME_IP)->setChecked(true);
    lynx::res::GetDlgItemAs<QCheckBox>(*this, IDC_CHK_HIDE_SAME_MAC)->setChecked(true);
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        OnCtlColor(control);
    OnCtlColor(this);
    m_settings = WindowSettings::Read();
    m_search.ApplyListCapacity();
    // The setting's evident purpose: a larger receive buffer, for sites whose
    // bursts of reports outgrow the default.
    lynx::site::SetReceiveBufferSize(m_settings.maxUdpRecvBufSize);
    return true;
}

void CLynxDlg::OnClose()
{
    m_search.Stop();
    m_bClosing = true;
    reject();
}

void CLynxDlg::closeEvent(QCloseEvent* event)
{
    if (!m_bClosing && isVisible()) {
        if (!MayEnd()) {
            event->ignore();
            return;
        }
        OnClose();
    }
    event->accept();
}

std::vector<CLynxDlg::Work> CLynxDlg::WorkInProgress() const
{
    std::vector<Work> running;
    if (BatchInProgress())
        running.push_back(Work::UpgradeBatch);
    if (m_addresses.InBatch())
        running.push_back(Work::AddressBatch);
    if (awaitingAddressChanges())
        running.push_back(Work::AddressConfirmation);
    if (monitoring())
        running.push_back(Work::Watch);
    if (siteFileLoaded())
        running.push_back(Work::SiteFile);
    return running;
}

namespace {

const char* WhatEndingStops(CLynxDlg::Work work)
{
    switch (work) {
    case CLynxDlg::Work::UpgradeBatch:
        return "正在批量升级，退出将中止升级。";
    case CLynxDlg::Work::AddressBatch:
        return "正在批量修改IP，退出将中止修改。";
    case CLynxDlg::Work::AddressConfirmation:
        return "正在等待设备在新地址应答，退出将不再确认修改。";
    case CLynxDlg::Work::Watch:
        return "正在持续监视，退出将停止监视。";
    case CLynxDlg::Work::SiteFile:
        return "已载入站点清单，退出将卸载清单。";
    }
    return "";
}

} // namespace

bool CLynxDlg::MayEnd()
{
    const std::vector<Work> running = WorkInProgress();
    if (!running.empty()) {
        QStringList lines;
        for (Work work : running)
            lines << lynx::platform::Tr(WhatEndingStops(work));
        lines << lynx::platform::Tr("确定退出吗？");
        lynx::platform::MessageBoxRequest question;
        question.owner = this;
        question.text = lines.join(QStringLiteral("\n"));
        question.caption = QStringLiteral("提示");
        question.buttons = lynx::platform::MB_OKCANCEL;
        question.icon = lynx::platform::MB_ICONQUESTION;
        if (lynx::platform::ShowMessageBox(question) != lynx::platform::IDOK)
            return false;
    }
    m_upgrades.End();
    return true;
}

void CLynxDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Esc ends the dialog without the close steps, once the user has
        // agreed to stop what is in progress.
        if (MayEnd())
            reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter never ends the program: a focused push button is clicked, and
        // in the seconds box Enter starts the search that was just typed;
        // anywhere else it does nothing.
        if (auto* pushButton = qobject_cast<QPushButton*>(focusWidget())) {
            pushButton->click();
        } else if (focusWidget() == lynx::res::GetDlgItem(*this, IDC_EDIT_SEARCH_SECONDS)) {
            if (!isSearching())
                OnBnClickedSearch();
        }
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CLynxDlg::OnBnClickedSelectAll()
{
    m_listCommands.OnBnClickedSelectAll(lynx::res::GetDlgItemAs<QCheckBox>(*this, IDC_CHK_SELECT_ALL)->isChecked());
}

void CLynxDlg::OnNMRClickList(int row)
{
    m_nMenuRow = row;
    // Below the last row only the export and the site commands are offered.
    lynx::platform::MenuItems items;
    if (m_nMenuRow != -1)
        items = {{ID_MENU_IE_BROWSE, lynx::platform::Tr("IE浏览")}, {ID_MENU_MORE_INFO, lynx::platform::Tr("更多信息")}};
    items.emplace_back(ID_MENU_EXPORT_LIST, lynx::platform::Tr("导出列表…"));
    items.emplace_back(ID_MENU_LOAD_SITE, lynx::platform::Tr("载入站点清单…"));
    if (siteFileLoaded())
        items.emplace_back(ID_MENU_UNLOAD_SITE, lynx::platform::Tr("卸载站点清单"));
    items.emplace_back(ID_MENU_MONITOR, lynx::platform::Tr("持续监视"));
    std::vector<int> checked;
    if (monitoring())
        checked.push_back(ID_MENU_MONITOR);
    const int command = lynx::platform::TrackPopupMenu(this, items, QCursor::pos(), checked);
    if (command == ID_MENU_IE_BROWSE)
        OnMenuIeBrowse();
    else if (command == ID_MENU_MORE_INFO)
        OnMenuMoreInfo();
    else if (command == ID_MENU_EXPORT_LIST)
        OnMenuExportList();
    else if (command == ID_MENU_LOAD_SITE)
        OnMenuLoadSiteFile();
    else if (command == ID_MENU_UNLOAD_SITE)
        OnMenuUnloadSiteFile();
    else if (command == ID_MENU_MONITOR)
        OnMenuMonitor();
}

void CLynxDlg::paintEvent(QPaintEvent*)
{
    OnPaint();
}

void CLynxDlg::OnPaint()
{
    QPainter painter(this);
    painter.fillRect(rect(), m_brushBk);
    m_logo.Paint(painter, lynx::res::ControlRect(*this, IDC_STATIC_LOGO));
}

QBrush CLynxDlg::OnCtlColor(QWidget* control)
{
    // Qt has no per-paint colour message: the colours are given once, as the
    // palette of each control.
    QPalette palette = control->palette();
    palette.setBrush(QPalette::Window, m_brushBk);
    if (control->property("controlId").toInt() == IDC_STATIC_UPGRADE_SUMMARY)
        palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    control->setPalette(palette);
    control->setAutoFillBackground(control == this);
    return m_brushBk;
}

void CLynxDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_layout.Resized();
}
