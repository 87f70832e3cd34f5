// What the main window's parts share: the window (the owner of their boxes,
// where their controls are found), the engine, the list with its model, the
// engine's driver and the settings. The window owns each of them; the list
// is there once the window's controls are built.
#pragma once

#include "app/WindowSettings.h"

class CProcessList;
class DeviceListModel;
class EngineDriver;
class QWidget;

namespace lynx::site {
class Site;
}

struct WindowParts {
    QWidget& window;
    lynx::site::Site& site;
    DeviceListModel& model;
    EngineDriver& driver;
    const WindowSettings& settings;
    CProcessList* list = nullptr;
};
