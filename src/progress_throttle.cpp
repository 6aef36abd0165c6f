#include "progress_throttle.h"

#include <utility>

ProgressThrottle::ProgressThrottle(Clock now)
    : m_now(std::move(now))
{
}

bool ProgressThrottle::admit(qint64 downloaded, qint64 total)
{
    if (m_anyQueued && downloaded == m_queuedDownloaded && total == m_queuedTotal) {
        m_holdingBack = false;
        return false;
    }
    const TimePoint now = m_now();
    if (m_anyQueued && (m_inFlight->load() || now - m_lastQueuedAt < kInterval)) {
        m_holdingBack = true;
        m_heldDownloaded = downloaded;
        m_heldTotal = total;
        return false;
    }
    m_lastQueuedAt = now;
    markQueued(downloaded, total);
    return true;
}

bool ProgressThrottle::takeHeldBack(qint64 *downloaded, qint64 *total)
{
    if (!m_holdingBack)
        return false;
    *downloaded = m_heldDownloaded;
    *total = m_heldTotal;
    markQueued(m_heldDownloaded, m_heldTotal);
    return true;
}

void ProgressThrottle::markQueued(qint64 downloaded, qint64 total)
{
    m_anyQueued = true;
    m_holdingBack = false;
    m_queuedDownloaded = downloaded;
    m_queuedTotal = total;
    m_inFlight->store(true);
}
