#include "app/WindowSettings.h"

#include "platform/Registry.h"
#include "site/FrontEndTypes.h"
#include "site/ReaddressFlow.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

// The window's defaults are the engine's.
static_assert(WindowSettings{}.maxDevices == lynx::site::DeviceTable::kDefaultCapacity);
static_assert(WindowSettings{}.confirmSeconds == lynx::site::kDefaultConfirmSeconds);
static_assert(std::chrono::seconds(WindowSettings{}.upgradeWaitSeconds) == lynx::site::UpgradeRun::kDefaultReportWait);

namespace {

constexpr const char* kKey = "Software\\Kova\\Harbor";

uint32_t Clamped(const std::optional<uint32_t>& value, int fallback, uint32_t least, uint32_t most)
{
    return std::clamp(value.value_or(static_cast<uint32_t>(fallback)), least, most);
}

} // namespace

WindowSettings WindowSettings::Read()
{
    using lynx::platform::RegistryKey;
    WindowSettings settings;
    // The stored type is not checked: four bytes are four bytes. The receive
    // buffer's value is written at the first start, so that an administrator
    // finds it to change.
    if (auto key = RegistryKey::Open(kKey)) {
        if (const auto value = key->QueryDword("MaxUdpRecvbufSize"))
            settings.maxUdpRecvBufSize = *value;
    } else if (auto created = RegistryKey::Create(kKey)) {
        created->SetDword("MaxUdpRecvbufSize", settings.maxUdpRecvBufSize);
    }
    // Read-only: an administrator's value holds for users who cannot write it.
    const auto key = RegistryKey::Open(kKey, RegistryKey::Access::Read);
    const auto dword = [&key](const char* name) { return key ? key->QueryDword(name) : std::nullopt; };
    // MaxDevices bounds the rows held, so that a flood of made-up reports
    // cannot exhaust the PC.
    settings.maxDevices = dword("MaxDevices").value_or(settings.maxDevices);
    settings.confirmSeconds = static_cast<int>(Clamped(dword("ConfirmSeconds"), settings.confirmSeconds, 1, 3600));
    settings.upgradeWaitSeconds = static_cast<int>(Clamped(dword("UpgradeWaitSeconds"), settings.upgradeWaitSeconds, 1, 86400));
    const char* forced = std::getenv("LYNX_VERIFY_AFTER_UPGRADE");
    settings.verifyAfterUpgrade =
        forced && *forced ? std::string(forced) != "0" : dword("VerifyAfterUpgrade").value_or(1) != 0;
    settings.verifyRebootSeconds = static_cast<int>(Clamped(dword("VerifyRebootSeconds"), settings.verifyRebootSeconds, 0, 3600));
    settings.verifySearchSeconds = static_cast<int>(Clamped(dword("VerifySearchSeconds"), settings.verifySearchSeconds, 1, 3600));
    return settings;
}
