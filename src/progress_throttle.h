#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Picks which of one transfer's progress figures are queued to the manager's thread. libcurl may
// report after every small read (version 8 does, tens of thousands of times for a large body), and
// every queued report costs the receiving thread a call; the user sees whole percentages at most a
// frame at a time. So a figure is queued only when the previous report has been delivered and at
// least kInterval has passed since it was queued, and never twice in a row. The last figure seen is
// queued before the transfer's final signal, so the receiver always learns where a transfer ended.
// Used by one worker thread; only the delivery mark is shared with the receiving thread.
class ProgressThrottle
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    static constexpr std::chrono::milliseconds kInterval{50};

    explicit ProgressThrottle(Clock now = &std::chrono::steady_clock::now);

    // Takes a figure as libcurl reports it; true when it is to be queued now (it then counts as
    // queued and in flight until the report clears deliveryMark()).
    bool admit(qint64 downloaded, qint64 total);
    // The last figure admit() held back, if it is not the one last queued; it then counts as queued.
    bool takeHeldBack(qint64 *downloaded, qint64 *total);
    // Set while a queued report waits for delivery; the receiving thread clears it on delivery.
    std::shared_ptr<std::atomic_bool> deliveryMark() const { return m_inFlight; }

private:
    void markQueued(qint64 downloaded, qint64 total);

    Clock m_now;
    std::shared_ptr<std::atomic_bool> m_inFlight = std::make_shared<std::atomic_bool>(false);
    bool m_anyQueued = false;
    TimePoint m_lastQueuedAt;
    qint64 m_queuedDownloaded = 0;
    qint64 m_queuedTotal = 0;
    bool m_holdingBack = false;
    qint64 m_heldDownloaded = 0;
    qint64 m_heldTotal = 0;
};
