// The main window. It lays out the dialog template's controls and wires them
// to the window's parts: the device list (CProcessList over a DeviceListModel),
// the search and the watch, the address commands, the batch upgrade and the
// site file. It owns the site engine they drive for the life of the process;
// each part observes the engine itself.
#pragma once

#include "app/AddressController.h"
#include "app/CProcessList.h"
#include "app/DeviceListModel.h"
#include "app/ListCommands.h"
#include "app/SearchController.h"
#include "app/SiteFileController.h"
#include "app/UpgradeController.h"
#include "app/WindowLayout.h"
#include "app/WindowLogo.h"
#include "app/WindowParts.h"
#include "app/WindowSettings.h"
#include "app/shell/resource.h"
#include "site/FrontEndTypes.h"
#include "site/Site.h"

#include <QBrush>
#include <QDialog>
#include <QIcon>

#include <vector>

// A batch upgrade is being sent; column sorting is refused while it is set.
// The engine's run sets and clears it (UpgradeController).
extern int g_bUpgrading;

class CLynxDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = IDD_LYNX_DIALOG;

    explicit CLynxDlg(QWidget* parent = nullptr);
    ~CLynxDlg() override;

    // Creates the window's controls and runs OnInitDialog (once).
    void Create();
    // Create, then run modally; returns the modal result (1 OK, 2 Cancel).
    int DoModal();

    // Start-up and lifecycle.
    bool OnInitDialog();
    void OnClose();
    // A batch is being sent, or some of its cameras have not reported yet.
    bool BatchInProgress() const { return m_upgrades.BatchInProgress(); }
    // What ending the window now would stop, in the order the question names
    // it: Esc and the title bar's X ask first while any of it is in progress.
    enum class Work { UpgradeBatch, AddressBatch, AddressConfirmation, Watch, SiteFile };
    std::vector<Work> WorkInProgress() const;

    // The commands, each done by its part.
    void OnBnClickedSearch() { m_search.OnBnClickedSearch(); }
    void OnLvnColumnclickList(int column) { m_listCommands.OnLvnColumnclickList(column); }
    void OnBnClickedSelectAll();
    void OnNMRClickList(int row);
    void OnMenuIeBrowse() { m_listCommands.OnMenuIeBrowse(m_nMenuRow); }
    void OnMenuMoreInfo() { m_listCommands.OnMenuMoreInfo(m_nMenuRow); }
    void OnBnClickedOpen() { m_listCommands.OnBnClickedOpen(); }
    void OnBnClickedModifyIp() { m_addresses.OnBnClickedModifyIp(); }
    void OnBnClickedMulModifyIp() { m_addresses.OnBnClickedMulModifyIp(); }
    void OnBnClickedBatchUpgrade() { m_upgrades.OnBnClickedBatchUpgrade(); }
    void OnMenuExportList() { m_siteFiles.OnMenuExportList(); }
    void OnMenuLoadSiteFile() { m_siteFiles.OnMenuLoadSiteFile(); }
    void OnMenuUnloadSiteFile() { m_siteFiles.OnMenuUnloadSiteFile(); }
    // "持续监视" on or off: a search every interval, without clearing.
    void OnMenuMonitor() { m_search.OnMenuMonitor(); }
    // Classifies the list against the site file now (it does so by itself
    // shortly after each change).
    void RefreshSiteView() { m_siteFiles.RefreshSiteView(); }
    // The device shown in a row (its record), null for none.
    DeviceRecord* GetDeviceByRow(int row) { return m_listCommands.GetDeviceByRow(row); }
    static constexpr const char* kNoBrowser = ListCommands::kNoBrowser;
    static constexpr int kDefaultUpgradeWaitSeconds = WindowSettings{}.upgradeWaitSeconds;

    // Painting.
    void OnPaint();
    static bool LoadImageFromResource(QImage* image, int id, const char* type)
    {
        return WindowLogo::LoadImageFromResource(image, id, type);
    }
    QBrush OnCtlColor(QWidget* control);

    // What the window is set to, read once when it is created; the parts
    // read it when they use it.
    WindowSettings& settings() { return m_settings; }

    // What the window shows, for tests.
    int searchSeconds() const { return m_search.SearchSeconds(); }
    bool isSearching() const { return m_search.Searching(); }
    int deviceCount() const { return m_site.Count(); }
    lynx::site::Site& site() { return m_site; }
    const lynx::site::Site& site() const { return m_site; }
    CProcessList* listDevice() const { return m_listDevice; }
    DeviceListModel* listModel() const { return m_model; }
    int menuRow() const { return m_nMenuRow; }
    int lastNumSortCol() const { return m_listCommands.LastNumSortCol(); }
    uint32_t maxUdpRecvBufSize() const { return m_settings.maxUdpRecvBufSize; }
    uint16_t reportSocket() const { return m_site.Discovery().ReportSocket(); }
    bool fileServerStarted() const { return m_upgrades.FileServerStarted(); }
    const lynx::site::UpgradeBatch& upgradeBatch() const { return m_site.Upgrade().Batch(); }
    int upgradeTotal() const { return upgradeBatch().total(); }
    int upgradeDone() const { return upgradeBatch().done(); }
    int upgradeSucceeded() const { return upgradeBatch().succeeded(); }
    int upgradeFailed() const { return upgradeBatch().failed(); }
    bool awaitingAddressChanges() const { return m_addresses.AwaitingChanges(); }
    bool versionCheckRunning() const { return m_site.VersionChecking(); }
    bool siteFileLoaded() const { return m_siteFiles.Loaded(); }
    bool monitoring() const { return m_search.Monitoring(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Finds the controls the window works with, and connects their signals.
    void BindControls();
    void BringUpCameraSdk();
    // Esc and the title bar's X: whether the window may end, asked of the
    // user while work is in progress.
    bool MayEnd();

    // The engine, what drives it, and the list's model over it: the list
    // hears of the devices first, the parts after it.
    WindowSettings m_settings;
    lynx::site::Site m_site;
    DeviceListModel* m_model = nullptr;
    EngineDriver* m_driver = nullptr;
    WindowParts m_parts;
    WindowLayout m_layout;
    SiteFileController m_siteFiles;
    SearchController m_search;
    AddressController m_addresses;
    UpgradeController m_upgrades;
    ListCommands m_listCommands;
    WindowLogo m_logo;

    QIcon m_hIcon;
    QBrush m_brushBk;
    CProcessList* m_listDevice = nullptr;
    int m_nMenuRow = -1;  // the row the context menu was opened on, -1 below the last
    bool m_bCreated = false;
    bool m_bClosing = false;
};
