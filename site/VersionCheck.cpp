#include "site/VersionCheck.h"

#include "platform/MacKey.h"
#include "protocol/JsonMessages.h"

#include <algorithm>
#include <cstring>

namespace lynx::site {

namespace {

// A camera of the check is known by its MAC, compared as address plans compare it.
std::string MacKeyOf(const DeviceRecord& record)
{
    return platform::MacKey(protocol::FieldBytes(record.mac));
}

} // namespace

std::string VersionCheck::VersionOf(const DeviceRecord& record) const
{
    return m_rule.withDate ? protocol::SoftwareVersionText(record) : protocol::FieldText(record.softwareVersion);
}

std::unique_ptr<VersionCheck> VersionCheck::Begin(Site& site, VersionRule rule, Tell tell)
{
    std::unique_ptr<VersionCheck> check(new VersionCheck(site, std::move(rule), std::move(tell)));
    for (const UgInfo* job : site.Upgrade().Batch().jobs()) {
        if (job->state != upgrade::UgState::Succeeded)
            continue;
        // Only while every device of the batch is still listed as it was.
        const DeviceRecord* record = site.Device(job->device);
        if (!record || protocol::FieldBytes(record->deviceIp) != job->ip)
            return nullptr;
        Camera camera;
        camera.number = job->device;
        camera.mac = protocol::FieldText(record->mac);
        camera.macKey = MacKeyOf(*record);
        if (const std::optional<protocol::ReportArrival> arrival = site.Table().ArrivalOf(camera.number))
            camera.card = arrival->interfaceName;
        camera.before = check->VersionOf(*record);
        check->m_cameras.push_back(std::move(camera));
    }
    return check->m_cameras.empty() ? nullptr : std::move(check);
}

void VersionCheck::Take(const protocol::Datagram& datagram)
{
    const DeviceRecord report = protocol::ReportOf(datagram);
    if (report.mac[0] == '\0')
        return;
    const std::string mac = MacKeyOf(report);
    const auto it = std::find_if(m_cameras.begin(), m_cameras.end(), [&](const Camera& c) { return c.macKey == mac; });
    // Anyone on the LAN could claim a camera's MAC and a version.
    if (it == m_cameras.end() || !protocol::FromItsOwnAddress(report, protocol::ArrivalOf(datagram), it->card))
        return;
    it->heard = VersionOf(report);
    it->ip = protocol::FieldText(report.deviceIp);
    if (it->heard == it->before) {
        it->heardSame = true;
        return;
    }
    // Another version than the one it must run: it may yet restart again.
    if (!m_rule.expect.empty() && it->heard != m_rule.expect)
        return;
    // The device takes the version the camera now runs.
    m_site.SetVersion(it->number, report);
    m_site.SetStatus(it->number, DeviceStatus{DeviceState::VersionUpdated});
    const VersionVerdict verdict{VersionVerdict::Kind::Updated, it->number, it->mac, it->heard, it->ip};
    m_cameras.erase(it);
    if (m_tell)
        m_tell(verdict);
}

void VersionCheck::Finish()
{
    const std::vector<Camera> cameras = std::move(m_cameras);
    m_cameras.clear();
    for (const Camera& camera : cameras) {
        using Kind = VersionVerdict::Kind;
        // The version it was last heard with decides.
        const Kind kind = camera.heard.empty()           ? Kind::NotHeard
                          : camera.heard == camera.before ? Kind::Unchanged
                                                          : Kind::NotExpected;
        if (kind == Kind::Unchanged)
            m_site.SetStatus(camera.number, DeviceStatus{DeviceState::VersionUnchanged});
        if (m_tell)
            m_tell({kind, camera.number, camera.mac, camera.heard, camera.ip});
    }
}

} // namespace lynx::site
