#pragma once

#include <QLockFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Puts a new version of a folder in place of the old one as a whole. The new content is made in
// a staging folder beside the target; what the old folder holds beyond it is copied over; then
// the old folder is set aside and the staging folder renamed into its place, and only then is the
// old one removed. At every moment the target is the whole old folder or the whole new one, or
// the set-aside old one waits beside it and the next replacement puts it back before anything
// else. Runs on the same target take turns through a lock file beside it, held from the start to
// the end, so no run ever takes away another's folders.
class FolderReplacement
{
public:
    // The steps in their order. A test stops a run before one of them through the hook.
    enum class Step {
        Fill,      // the caller fills the staging folder
        CarryOver, // the old folder's other entries are copied into the staging folder
        SetAside,  // the old folder is renamed aside
        PutInPlace, // the staging folder is renamed to the target
        MoveLinks, // the old folder's links are renamed into the new one
        Retire,    // the set-aside folder is renamed for removal
        RemoveOld, // and removed
    };
    // Called before each step; false makes the step fail as if the system had refused it.
    using StepHook = std::function<bool(Step)>;
    // Asked while another run holds the lock; true ends the wait (the program is closing).
    using StopCheck = std::function<bool()>;

    explicit FolderReplacement(const QString &target, StepHook hook = {}, StopCheck stopWaiting = {});
    // Releases the lock; a staging folder still there (the run failed) is removed first.
    ~FolderReplacement();
    FolderReplacement(const FolderReplacement &) = delete;
    FolderReplacement &operator=(const FolderReplacement &) = delete;

    // Takes the lock (waiting while another run holds it), puts back or clears away what an
    // interrupted run left, and makes this run's staging folder. Empty on success, else why not.
    QString begin();
    QString stagingFolder() const { return m_staging; }
    // True when the hook lets the step run.
    bool mayRun(Step step) const { return !m_hook || m_hook(step); }
    // The staging folder holds the whole new content: carries the old folder's other entries
    // over and swaps. Empty on success, else why the old folder was kept.
    QString commit();
    // The last failure was a refusal: something in the way that is not this run's to change.
    bool refused() const { return m_refused; }

    // For the wipe of an installation: removes the staging and set-aside folders of the target
    // when no live run holds its lock.
    static void removeLeftovers(const QString &target);
    // Removes a tree without following any link in it (a link goes itself), clearing the
    // read-only attribute that would stop Windows. The first entry that stays is named in *failed.
    static bool removeTree(const QString &path, QString *failed);

private:
    QString takeLock();
    QString recoverInterruptedRun();
    QStringList moveLinks(const QString &setAside);
    void retirePrevious(const QStringList &keeping);
    QString checkBeforeSwap();
    QString swap();

    QString m_target;
    QString m_parent;
    QString m_name;
    StepHook m_hook;
    StopCheck m_stopWaiting;
    std::unique_ptr<QLockFile> m_lock;
    QString m_staging;
    // Set-aside folders of an interrupted run beside a folder made since: their entries are
    // carried over too, and they go only once that is done.
    QStringList m_previous;
    // The old folders' links, by their path below the folder, with where each is now: they are
    // moved, not copied, once the new folder is in place.
    QMap<QString, QString> m_links;
    bool m_refused = false;
};
