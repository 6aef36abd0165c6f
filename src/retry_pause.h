#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The pause a transfer worker takes between two attempts. The manager ends every pause at once, and
// skips any later one, when it is destroyed, so that closing never waits out a back-off whose result
// nobody will receive. Tests hand in their own to see each pause without waiting it out.
class RetryPause
{
public:
    virtual ~RetryPause() = default;
    // Blocks the calling worker for `length`, or less once interrupt() has been called.
    virtual void wait(std::chrono::seconds length) = 0;
    // Ends the pauses in progress and makes every later one return at once.
    virtual void interrupt() = 0;
};

// The program's pause: the steady clock's time.
class ClockRetryPause : public RetryPause
{
public:
    void wait(std::chrono::seconds length) override;
    void interrupt() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_interrupted;
    bool m_isInterrupted = false;
};
