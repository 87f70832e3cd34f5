// The batch upgrade in the window: the "批量升级" button over the ticked
// devices, the summary line, the end of the batch told once, the version
// check after it, and the start of the upgrade-file server. The engine's run
// sends the requests, follows the cameras and waits for their reports; this
// shows what it tells.
#pragma once

#include "app/WindowParts.h"
#include "site/Site.h"

#include <QString>

#include <string>

class UpgradeController : private lynx::site::SiteObserver {
public:
    explicit UpgradeController(WindowParts& parts);
    ~UpgradeController() override;

    void OnBnClickedBatchUpgrade();
    // Starts the upgrade-file server (only once the camera SDK is up).
    void StartUpgradeFileServer();
    bool FileServerStarted() const { return m_fileServerStarted; }
    // The cameras that reported success heard again after their restart
    // (unless the settings turn it off).
    void StartVersionCheck();
    // A batch is being sent, or some of its cameras have not reported yet.
    bool BatchInProgress() const;
    // The user chose to end the window: a batch sends nothing more.
    void End() { m_ending = true; }

private:
    void UpgradeSummary(const std::string& text) override;
    void UpgradingChanged(bool upgrading) override;
    void UpgradeComplete() override;
    std::string SummaryFormat() const override;
    // A file the cameras can unpack, chosen by the user; empty: none.
    QString ChooseFirmware();

    WindowParts& m_parts;
    QString m_file;
    bool m_fileServerStarted = false;
    bool m_ending = false;
};
