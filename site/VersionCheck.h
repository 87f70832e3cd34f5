// After a batch, the engine listens again to the cameras that reported
// success: each one restarts with its new firmware and, asked by searches,
// answers with the version it now runs. A camera heard with a new version
// shows it ("升级成功，版本已更新"); one heard only with its old version says so
// at the end ("升级成功，版本未变"); one not heard keeps "升级成功". Each camera's
// verdict is told to the engine's observers. Only the camera's own word
// counts: a report from the address it names, on the card the camera was
// found on. The check adds no device: every report while it runs is its.
#pragma once

#include "protocol/DatagramInbox.h"
#include "site/Site.h"

#include <memory>
#include <string>
#include <vector>

namespace lynx::site {

class VersionCheck {
public:
    using Tell = std::function<void(const VersionVerdict&)>;
    // The check of the last batch's successful cameras; null when there is
    // none, or when a device of the batch is no longer listed as it was.
    static std::unique_ptr<VersionCheck> Begin(Site& site, VersionRule rule, Tell tell);

    // A report that arrived while the check runs.
    void Take(const protocol::Datagram& datagram);
    // Every camera of the check has been heard with a new version.
    bool Done() const { return m_cameras.empty(); }
    // The end: the cameras heard only with their old version say so, and
    // every camera not heard with the new version has its verdict.
    void Finish();

private:
    struct Camera {
        int number = 0;       // the device
        std::string mac;      // as reported
        std::string macKey;   // its MacKey
        std::string card;     // the network card it was found on
        std::string before;   // its version before the batch, as compared
        std::string heard;    // the version it was last heard with
        std::string ip;       // where it answered from
        bool heardSame = false;
    };
    VersionCheck(Site& site, VersionRule rule, Tell tell)
        : m_site(site), m_rule(std::move(rule)), m_tell(std::move(tell))
    {
    }
    std::string VersionOf(const DeviceRecord& record) const;

    Site& m_site;
    VersionRule m_rule;
    Tell m_tell;
    std::vector<Camera> m_cameras;
};

} // namespace lynx::site
