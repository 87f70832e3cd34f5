#include "app/UpgradeController.h"

#include "app/DeviceListModel.h"
#include "app/EngineDriver.h"
#include "app/shell/DialogBuilder.h"
#include "app/shell/FileDialog.h"
#include "app/shell/MessageBox.h"
#include "app/shell/resource.h"
#include "platform/Translation.h"
#include "site/FrontEndTypes.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

// A batch upgrade is being sent; column sorting is refused while it is set.
// The engine's run says when it begins and ends.
int g_bUpgrading = 0;

namespace {

namespace msg = lynx::site::msg;

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The server thread's messages are shown by the UI thread, without owner; the
// server waits until the box is dismissed, or until it is being stopped.
void ShowFromUiThread(const std::string& text, std::stop_token stop)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    lynx::platform::MessageBoxRequest request;
    request.text = QString::fromStdString(text);
    request.caption = Text("提示");
    if (QThread::currentThread() == app->thread()) {
        lynx::platform::ShowMessageBox(request);
        return;
    }
    struct Shown {
        std::mutex mutex;
        std::condition_variable dismissed;
        bool done = false;
    };
    auto shown = std::make_shared<Shown>();
    QMetaObject::invokeMethod(
        app,
        [shown, request] {
            lynx::platform::ShowMessageBox(request);
            std::lock_guard lock(shown->mutex);
            shown->done = true;
            shown->dismissed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(shown->mutex);
    while (!shown->done && !stop.stop_requested())
        shown->dismissed.wait_for(lock, std::chrono::milliseconds(100));
}

constexpr int kVersionRequestMs = 5000;

} // namespace

UpgradeController::UpgradeController(WindowParts& parts) : m_parts(parts)
{
    m_parts.site.AddObserver(this);
    lynx::site::UpgradeRun::FrontEnd frontEnd;
    frontEnd.stopped = [this] { return m_ending; };
    frontEnd.clientFailed = [this] {
        lynx::platform::MessageBoxRequest request;
        request.owner = &m_parts.window;
        request.text = Text(msg::kClientError);
        request.caption = Text("提示");
        request.icon = lynx::platform::MB_ICONQUESTION;
        lynx::platform::ShowMessageBox(request);
    };
    m_parts.site.Upgrade().SetFrontEnd(std::move(frontEnd));
    g_bUpgrading = 0;
}

UpgradeController::~UpgradeController()
{
    m_parts.site.Upgrade().SetFrontEnd({});
    m_parts.site.RemoveObserver(this);
}

void UpgradeController::UpgradeSummary(const std::string& text)
{
    if (QWidget* summary = lynx::res::GetDlgItem(m_parts.window, IDC_STATIC_UPGRADE_SUMMARY))
        summary->setProperty("text", QString::fromStdString(text));
}

void UpgradeController::UpgradingChanged(bool upgrading)
{
    g_bUpgrading = upgrading ? 1 : 0;
}

void UpgradeController::UpgradeComplete()
{
    // The restarted cameras' versions are checked later (while the box is up too).
    StartVersionCheck();
    // Told within a step of the batch (a datagram applied, a tick): the box
    // opens from the window's own loop once that step is over, so that no
    // step of the batch runs inside another.
    QTimer::singleShot(0, &m_parts.window,
                       [this] { lynx::platform::ShowMessageBox(&m_parts.window, Text(msg::kBatchComplete)); });
}

std::string UpgradeController::SummaryFormat() const
{
    return lynx::platform::TrUtf8(msg::kSummaryFormat);
}

void UpgradeController::StartUpgradeFileServer()
{
    m_fileServerStarted = ::StartUpgradeFileServer(ShowFromUiThread);
}

bool UpgradeController::BatchInProgress() const
{
    const lynx::site::UpgradeBatch& batch = m_parts.site.Upgrade().Batch();
    return g_bUpgrading != 0 || batch.Sending() || !batch.Settled();
}

QString UpgradeController::ChooseFirmware()
{
    lynx::platform::FileDialogRequest chooser;
    chooser.parent = &m_parts.window;
    chooser.filter = Text(msg::kZipFilter);
    const QString path = lynx::platform::GetOpenFileName(chooser);
    if (path.isEmpty())
        return {};
    // A file the cameras cannot unpack would fail each of them only after its
    // download: it is refused here, and no batch starts.
    if (const auto fault = lynx::site::FirmwareFileFault(path.toStdString())) {
        lynx::platform::ShowMessageBox(&m_parts.window, lynx::platform::TrPrefixed(fault->c_str(), path));
        return {};
    }
    return path;
}

void UpgradeController::OnBnClickedBatchUpgrade()
{
    using namespace lynx::platform;
    lynx::site::Site& site = m_parts.site;
    if (g_bUpgrading) {
        ShowMessageBox(&m_parts.window, Text(msg::kBatchRunning));
        return;
    }
    // The cameras' replies and notifications come to port 8025: a batch whose
    // outcomes another program would receive must not start.
    site.Discovery().StartServers();
    if (site.Discovery().PortTaken()) {
        ShowMessageBox(&m_parts.window, Text(msg::kPortsTaken));
        return;
    }
    if (!site.AnyTicked()) {
        ShowMessageBox(&m_parts.window, Text(msg::kNoneTicked));
        return;
    }
    const QString path = ChooseFirmware();
    if (path.isEmpty())
        return;
    m_file = path;
    if (QWidget* fileStatic = lynx::res::GetDlgItem(m_parts.window, IDC_STATIC_UPGRADE_FILE))
        fileStatic->setProperty("text", m_file);

    // The ticked devices, in the order the list shows them.
    std::vector<int> ticked;
    for (int row = 0; row < m_parts.model.rowCount(); ++row) {
        if (const int device = m_parts.model.DeviceAt(row); site.Ticked(device))
            ticked.push_back(device);
    }
    lynx::site::UpgradeBatch& batch = site.Upgrade().Batch();
    if (batch.Prepare(site.BatchOf(ticked)) == 0)
        return;
    if (ShowMessageBox(&m_parts.window, Text(msg::kConfirmUpgrade), MB_OKCANCEL) != IDOK) {
        batch.Cancel();
        return;
    }
    // The last batch's check would write over this batch's status cells.
    site.CancelVersionCheck();
    site.Upgrade().SetReportWait(std::chrono::seconds(m_parts.settings.upgradeWaitSeconds));
    // The first request goes out now, the others from the ticks.
    site.Upgrade().Confirm(m_file.toStdString());
    m_parts.driver.ArmTick();
}

void UpgradeController::StartVersionCheck()
{
    lynx::site::Site& site = m_parts.site;
    site.CancelVersionCheck();
    const WindowSettings& settings = m_parts.settings;
    if (!settings.verifyAfterUpgrade)
        return;
    lynx::site::Site::VersionCheckTiming timing;
    timing.reboot = std::chrono::seconds(settings.verifyRebootSeconds);
    timing.every = std::chrono::milliseconds(kVersionRequestMs);
    timing.searches = (settings.verifySearchSeconds * 1000 + kVersionRequestMs - 1) / kVersionRequestMs;
    if (site.StartVersionCheck(timing, lynx::site::Site::Clock::now()))
        m_parts.driver.ArmTick();
}
