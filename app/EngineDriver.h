// What moves the site engine along in the window's event loop: the receive
// threads' wake-up, which applies what they handed over in short slices, and
// one timer for the engine's tick, armed for the earliest time the engine
// wants it.
#pragma once

#include "site/FrontEndTypes.h"
#include "site/Site.h"

#include <QObject>

#include <functional>
#include <optional>

class QSocketNotifier;
class QTimer;

class EngineDriver : public QObject, private lynx::site::SiteObserver {
public:
    EngineDriver(lynx::site::Site& site, QObject* parent);
    ~EngineDriver() override;

    // The duplicate boxes as they are when a slice is applied.
    void SetFilter(std::function<lynx::site::DuplicateFilter()> filter) { m_filter = std::move(filter); }
    // Told after each slice applied.
    void SetAfterSlice(std::function<void()> after) { m_afterSlice = std::move(after); }
    // Nothing reaches the list or the boxes before they exist: until this is
    // called, datagrams wait in the inbox.
    void ControlsReady();
    // One tick pending, at the earliest time the engine wants it (and, when
    // given, no later than atMostMs).
    void ArmTick(std::optional<int> atMostMs = std::nullopt);

private:
    void UpgradeReviewDue(int milliseconds) override { ArmTick(milliseconds); }
    void Tick();
    // Applies what the receive threads handed over, a burst in slices.
    void Drain();
    void ScheduleDrain();

    lynx::site::Site& m_site;
    std::function<lynx::site::DuplicateFilter()> m_filter;
    std::function<void()> m_afterSlice;
    QSocketNotifier* m_wake = nullptr;  // the inbox's eventfd
    QTimer* m_timer = nullptr;          // the engine's next tick
    bool m_ready = false;
    bool m_drainScheduled = false;
};
