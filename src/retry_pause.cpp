#include "retry_pause.h"

void ClockRetryPause::wait(std::chrono::seconds length)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_interrupted.wait_for(lock, length, [this] { return m_isInterrupted; });
}

void ClockRetryPause::interrupt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_isInterrupted = true;
    m_interrupted.notify_all();
}
