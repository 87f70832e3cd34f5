// What the window is set to, read once at its start from the DWORD values
// under the registry key Software\Kova\Harbor, and handed to the parts that
// use it. A value not set keeps its default here.
#pragma once

#include <cstdint>

struct WindowSettings {
    // The receive buffer the report sockets ask for (MaxUdpRecvbufSize),
    // written with its default when the key does not exist yet.
    uint32_t maxUdpRecvBufSize = 2097152;
    // The rows the list holds at most (MaxDevices; 0: no limit): reports
    // beyond are not listed, and a box says so once per search.
    uint32_t maxDevices = 65536;
    // How long a camera is given to answer at its new address (ConfirmSeconds).
    int confirmSeconds = 60;
    // After the last request of a batch, how long its cameras are given to
    // report (UpgradeWaitSeconds); one that has not by then ends
    // "未报告升级结果", and the batch completes.
    int upgradeWaitSeconds = 600;
    // When a batch has ended, the cameras that reported success are searched
    // for again after their restart (VerifyAfterUpgrade; 0: off, as is
    // LYNX_VERIFY_AFTER_UPGRADE=0 while 1 forces it on), VerifyRebootSeconds
    // after the end, for VerifySearchSeconds.
    bool verifyAfterUpgrade = true;
    int verifyRebootSeconds = 90;
    int verifySearchSeconds = 60;
    // "持续监视": a search every interval, without clearing.
    int monitorIntervalMs = 10000;

    static WindowSettings Read();
};
