#include "app/WindowSettings.h"

#include "platform/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr const char* kKey = "Software\\Kova\\Harbor";

uint32_t Clamped(const std::optional<uint32_t>& value, uint32_t fallback, uint32_t least, uint32_t most)
{
    return std::clamp(value.value_or(fallback), least, most);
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
    settings.confirmSeconds = static_cast<int>(Clamped(dword("ConfirmSeconds"), 60, 1, 3600));
    settings.upgradeWaitSeconds = static_cast<int>(Clamped(dword("UpgradeWaitSeconds"), 600, 1, 86400));
    const char* forced = std::getenv("LYNX_VERIFY_AFTER_UPGRADE");
    settings.verifyAfterUpgrade =
        forced && *forced ? std::string(forced) != "0" : dword("VerifyAfterUpgrade").value_or(1) != 0;
    settings.verifyRebootSeconds = static_cast<int>(Clamped(dword("VerifyRebootSeconds"), 90, 0, 3600));
    settings.verifySearchSeconds = static_cast<int>(Clamped(dword("VerifySearchSeconds"), 60, 1, 3600));
    return settings;
}
