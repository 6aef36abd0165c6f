// A System V segment outlives a process that crashed while holding it, so a plain create() would
// lock the user out after one crash. A segment that nobody is attached to is stale: attaching and
// detaching again removes it (detach destroys a segment once no process is attached), and the
// second create() then succeeds. A live holder keeps its attachment, so detach leaves its segment
// alone and the second create() fails as it should.
#include "platform/instance_guard.h"

#include <QSharedMemory>
#include <QString>

namespace platform {
namespace {

class HostInstanceGuard final : public InstanceGuard
{
public:
    explicit HostInstanceGuard(const std::string &key)
        : m_memory(QString::fromStdString(key))
    {
    }

    bool acquire() override
    {
        if (m_memory.create(1, QSharedMemory::ReadWrite))
            return true;
        if (m_memory.error() != QSharedMemory::AlreadyExists || !m_memory.attach())
            return false;
        m_memory.detach();
        return m_memory.create(1, QSharedMemory::ReadWrite);
    }

private:
    QSharedMemory m_memory;
};

} // namespace

std::unique_ptr<InstanceGuard> createInstanceGuard(const std::string &key)
{
    return std::make_unique<HostInstanceGuard>(key);
}

} // namespace platform
