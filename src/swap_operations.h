#pragma once

#include "platform/file_tree.h"

#include <QString>

#include <functional>
#include <memory>

// The renames and removals of a folder swap, each tried again for a few seconds while it fails for
// a reason that passes by itself (another program holding an entry for a moment), every retry
// logged; only then does it fail.
class SwapOperations
{
public:
    // Waits the given milliseconds before the next attempt.
    using Pause = std::function<void(int milliseconds)>;

    // On the system's folders, pausing the thread between attempts.
    SwapOperations();
    SwapOperations(std::unique_ptr<platform::FileTree> tree, Pause pause);
    ~SwapOperations();

    platform::FileTree &tree() { return *m_tree; }
    // Never over an existing entry. Empty on success, else the system's words for the last failure.
    QString rename(const QString &from, const QString &to);
    bool removeFile(const QString &path);
    bool removeLink(const QString &path);
    bool removeEmptyDirectory(const QString &path);

private:
    // Runs the operation until it succeeds or the retry rule gives up; true on success.
    bool attempt(const QString &what, const std::function<bool()> &operation, const std::function<QString()> &problem);

    std::unique_ptr<platform::FileTree> m_tree;
    Pause m_pause;
};
