#include "app/EngineDriver.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// The reports come parsed (the receive thread parses them): what is left
// here is the table's insert, about a microsecond each. A burst of thousands
// is applied in slices that keep each turn of the event loop short, the paint
// included: 2 ms of reports, then their rows listed with one insertion.
constexpr std::chrono::milliseconds kDrainSlice(2);

} // namespace

EngineDriver::EngineDriver(lynx::site::Site& site, QObject* parent) : QObject(parent), m_site(site)
{
    m_site.AddObserver(this);
    // The UI thread wakes once for each burst the receive threads hand over.
    m_wake = new QSocketNotifier(m_site.Discovery().Inbox().WakeFd(), QSocketNotifier::Read, this);
    connect(m_wake, &QSocketNotifier::activated, this, [this] {
        m_site.Discovery().Inbox().ClearWake();
        // A slice now, unless one is due this turn anyway: a burst's later
        // slices come one per turn of the event loop.
        if (!m_drainScheduled)
            Drain();
    });
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // A coarse timer may fire early; the engine would only ask again.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &EngineDriver::Tick);
}

EngineDriver::~EngineDriver()
{
    delete m_wake;
    m_site.RemoveObserver(this);
}

void EngineDriver::ControlsReady()
{
    // What arrived before the controls existed (while a start-up message was
    // up, say) is applied now.
    m_ready = true;
    ScheduleDrain();
}

void EngineDriver::ArmTick(std::optional<int> atMostMs)
{
    std::optional<std::chrono::milliseconds> wait = m_site.NextTick(lynx::site::Site::Clock::now());
    if (atMostMs)
        wait = std::min(wait.value_or(std::chrono::milliseconds(*atMostMs)), std::chrono::milliseconds(std::max(0, *atMostMs)));
    if (!wait)
        return;
    const int ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait->count(), 24 * 3600 * 1000));
    if (!m_timer->isActive() || m_timer->remainingTime() > ms)
        m_timer->start(ms);
}

void EngineDriver::Tick()
{
    m_site.Tick(lynx::site::Site::Clock::now());
    ArmTick();
}

void EngineDriver::ScheduleDrain()
{
    // One slice per turn of the event loop, however the wake-ups come: the
    // turn in between paints.
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_drainScheduled = false;
        Drain();
    });
}

void EngineDriver::Drain()
{
    if (!m_ready)
        return;
    // One answer time for the slice: its reports came within its 2 ms.
    const bool more = m_site.Drain(m_filter ? m_filter() : lynx::site::DuplicateFilter{}, kDrainSlice,
                                   QDateTime::currentMSecsSinceEpoch());
    if (m_afterSlice)
        m_afterSlice();
    if (more)
        ScheduleDrain();
}
