#include "swap_operations.h"

#include "logger.h"
#include "rules/paths.h"
#include "rules/swap_retry.h"

#include <QDir>
#include <QThread>

namespace {

const char *const kCategory = "ZipHandler";

QString shown(const QString &path)
{
    return rules::toNativeSeparators(QDir::cleanPath(path));
}

rules::SwapFailure swapFailure(platform::OperationFailure failure)
{
    switch (failure) {
    case platform::OperationFailure::SharingViolation:
        return rules::SwapFailure::SharingViolation;
    case platform::OperationFailure::LockViolation:
        return rules::SwapFailure::LockViolation;
    case platform::OperationFailure::AccessDenied:
        return rules::SwapFailure::AccessDenied;
    default:
        return rules::SwapFailure::Other;
    }
}

QString failureText(platform::OperationFailure failure)
{
    switch (failure) {
    case platform::OperationFailure::SharingViolation:
        return QStringLiteral("another program has it open");
    case platform::OperationFailure::LockViolation:
        return QStringLiteral("another program has locked it");
    case platform::OperationFailure::AccessDenied:
        return QStringLiteral("access is denied");
    default:
        return QStringLiteral("it failed");
    }
}

} // namespace

SwapOperations::SwapOperations()
    : SwapOperations(platform::createFileTree(), [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); })
{
}

SwapOperations::SwapOperations(std::unique_ptr<platform::FileTree> tree, Pause pause)
    : m_tree(std::move(tree))
    , m_pause(std::move(pause))
{
}

SwapOperations::~SwapOperations() = default;

QString SwapOperations::rename(const QString &from, const QString &to)
{
    QString problem;
    const auto operation = [&] {
        problem = QString::fromStdWString(m_tree->rename(from.toStdWString(), to.toStdWString()));
        return problem.isEmpty();
    };
    attempt(QStringLiteral("the rename of %1 to %2").arg(shown(from), shown(to)), operation, [&] { return problem; });
    return problem;
}

bool SwapOperations::removeFile(const QString &path)
{
    return attempt(QStringLiteral("the removal of %1").arg(shown(path)),
                   [&] { return m_tree->removeFile(path.toStdWString()); },
                   [&] { return failureText(m_tree->lastFailure()); });
}

bool SwapOperations::removeLink(const QString &path)
{
    return attempt(QStringLiteral("the removal of %1").arg(shown(path)),
                   [&] { return m_tree->removeLink(path.toStdWString()); },
                   [&] { return failureText(m_tree->lastFailure()); });
}

bool SwapOperations::removeEmptyDirectory(const QString &path)
{
    return attempt(QStringLiteral("the removal of %1").arg(shown(path)),
                   [&] { return m_tree->removeEmptyDirectory(path.toStdWString()); },
                   [&] { return failureText(m_tree->lastFailure()); });
}

bool SwapOperations::attempt(const QString &what, const std::function<bool()> &operation,
                             const std::function<QString()> &problem)
{
    for (int failed = 1;; ++failed) {
        if (operation())
            return true;
        const int pause = rules::swapRetryPauseMs(swapFailure(m_tree->lastFailure()), failed);
        if (pause < 0)
            return false;
        LOG_INFO(kCategory, QStringLiteral("Trying %1 again in %2 ms (attempt %3 failed: %4)")
                                .arg(what, QString::number(pause), QString::number(failed), problem()));
        m_pause(pause);
    }
}
