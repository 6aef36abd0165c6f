// The renames and removals of the runtime swap tried again while another program holds an entry
// for a moment: the rule as a table, and the rule applied to a file tree whose operations fail a
// given number of times.
#include "isolated_user.h"
#include "logger.h"
#include "rules/swap_retry.h"
#include "swap_operations.h"

#include <QtTest>

using rules::SwapFailure;
using platform::OperationFailure;
// Lets the enums be stored in a QVariant, which QTest::addColumn and QFETCH need. The macro has to
// stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(rules::SwapFailure)
Q_DECLARE_METATYPE(platform::OperationFailure)

namespace {

// A tree whose renames and file removals fail the first `failures` times with the given failure,
// then succeed (without touching any file).
class FailingTree final : public platform::FileTree
{
public:
    FailingTree(int failures, OperationFailure failure) : m_failures(failures), m_failure(failure) {}

    // Counts renames and removals together. The test reads it to see how often the operation was
    // really tried.
    int attempts = 0;

    platform::EntryKind kindOf(const std::wstring &) override { return platform::EntryKind::File; }
    std::vector<platform::DirectoryEntry> listVisibleEntries(const std::wstring &) override { return {}; }
    // Reports each directory as readable and empty, so a caller finds no children to work on and
    // the counted attempts belong to the one operation under test.
    bool listEntries(const std::wstring &, std::vector<platform::DirectoryEntry> *entries, std::wstring *) override
    {
        entries->clear();
        return true;
    }
    bool listRemainingEntries(const std::wstring &directory, std::vector<platform::DirectoryEntry> *entries,
                              std::wstring *error) override
    {
        return listEntries(directory, entries, error);
    }
    bool removeFile(const std::wstring &) override { return attempt(); }
    bool removeLink(const std::wstring &) override { return attempt(); }
    bool removeEmptyDirectory(const std::wstring &) override { return attempt(); }
    // Unlike the removals, a rename reports failure by its text: an empty string means success.
    // The retry message is expected to quote this text.
    std::wstring rename(const std::wstring &, const std::wstring &) override
    {
        return attempt() ? std::wstring() : std::wstring(L"The process cannot access the file (error 32)");
    }
    // Describes the latest attempt and goes back to None after a success, so it has to be read
    // before the next operation.
    OperationFailure lastFailure() const override { return m_last; }

private:
    // Shared by all operations that can fail. The counter rises before the comparison, so with
    // m_failures = 2 attempts 1 and 2 fail and attempt 3 succeeds; with 0 the first one succeeds.
    bool attempt()
    {
        ++attempts;
        const bool fails = attempts <= m_failures;
        m_last = fails ? m_failure : OperationFailure::None;
        return !fails;
    }

    int m_failures;
    OperationFailure m_failure;
    OperationFailure m_last = OperationFailure::None;
};

} // namespace

class SwapRetryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pause_data();
    void pause();
    void operationTriedAgain_data();
    void operationTriedAgain();

private:
    QTemporaryDir m_tmp;
    LogTail m_log;
};

void SwapRetryTest::initTestCase()
{
    // Set before the logger is first asked for, so that its files go into this test's own folder.
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    // operationTriedAgain() finds the retries in the log, so a disabled logger would make its
    // counts meaningless; the run stops here in that case.
    QVERIFY(!Logger::instance(true).isDisabled());
    m_log = LogTail(Logger::currentLogPath());
}

void SwapRetryTest::pause_data()
{
    QTest::addColumn<SwapFailure>("failure");
    QTest::addColumn<int>("failedAttempts");
    QTest::addColumn<int>("pauseMs"); // -1: given up

    // The pause is 100 ms doubled for each earlier failure: failure 1 gives 100, failure 3 gives
    // 100 * 2 * 2 = 400 and failure 5 gives 1600. From the sixth on the answer is -1.
    QTest::newRow("sharing violation, first failure") << SwapFailure::SharingViolation << 1 << 100;
    QTest::newRow("sharing violation, second") << SwapFailure::SharingViolation << 2 << 200;
    QTest::newRow("sharing violation, third") << SwapFailure::SharingViolation << 3 << 400;
    QTest::newRow("sharing violation, fourth") << SwapFailure::SharingViolation << 4 << 800;
    QTest::newRow("sharing violation, fifth") << SwapFailure::SharingViolation << 5 << 1600;
    QTest::newRow("sharing violation, sixth: given up") << SwapFailure::SharingViolation << 6 << -1;
    QTest::newRow("lock violation, first") << SwapFailure::LockViolation << 1 << 100;
    QTest::newRow("lock violation, fifth") << SwapFailure::LockViolation << 5 << 1600;
    QTest::newRow("lock violation, sixth: given up") << SwapFailure::LockViolation << 6 << -1;
    QTest::newRow("access denied, first") << SwapFailure::AccessDenied << 1 << 100;
    QTest::newRow("access denied, third") << SwapFailure::AccessDenied << 3 << 400;
    QTest::newRow("access denied, sixth: given up") << SwapFailure::AccessDenied << 6 << -1;
    QTest::newRow("any other failure: never again") << SwapFailure::Other << 1 << -1;
    // With a count of 0 nothing has failed, so there is nothing to wait for, even though this kind
    // of failure is otherwise retried.
    QTest::newRow("no failure counted yet") << SwapFailure::SharingViolation << 0 << -1;
}

// A pause that doubles from 0.1 s, five further attempts, 3.1 s in all; other failures at once.
void SwapRetryTest::pause()
{
    QFETCH(SwapFailure, failure);
    QFETCH(int, failedAttempts);
    QFETCH(int, pauseMs);
    QCOMPARE(rules::swapRetryPauseMs(failure, failedAttempts), pauseMs);
}

void SwapRetryTest::operationTriedAgain_data()
{
    QTest::addColumn<QString>("operation"); // "rename" or "remove"
    QTest::addColumn<int>("failures");      // how many times it fails before it succeeds
    QTest::addColumn<OperationFailure>("failure");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QList<int>>("pauses");

    // The full series of pauses, reached by an operation that fails at least five times.
    const QList<int> all{100, 200, 400, 800, 1600};
    QTest::newRow("rename at once") << "rename" << 0 << OperationFailure::SharingViolation << true << QList<int>();
    QTest::newRow("rename held twice") << "rename" << 2 << OperationFailure::SharingViolation << true << QList<int>{100, 200};
    // Five failures use up all the pauses and the sixth attempt succeeds. The next row has the
    // same pauses but fails the sixth time too, so the result alone tells them apart.
    QTest::newRow("rename held until the last attempt") << "rename" << 5 << OperationFailure::AccessDenied << true << all;
    // 1000 is simply far more than the six attempts that are made, so the operation never
    // succeeds.
    QTest::newRow("rename held for good") << "rename" << 1000 << OperationFailure::SharingViolation << false << all;
    QTest::newRow("rename failing otherwise") << "rename" << 1000 << OperationFailure::Other << false << QList<int>();
    QTest::newRow("removal locked three times") << "remove" << 3 << OperationFailure::LockViolation << true << QList<int>{100, 200, 400};
    QTest::newRow("removal denied for good") << "remove" << 1000 << OperationFailure::AccessDenied << false << all;
}

// Each retry is logged and paused for; the operation's result is the last attempt's.
void SwapRetryTest::operationTriedAgain()
{
    QFETCH(QString, operation);
    QFETCH(int, failures);
    QFETCH(OperationFailure, failure);
    QFETCH(bool, done);
    QFETCH(QList<int>, pauses);

    auto owned = std::make_unique<FailingTree>(failures, failure);
    // Taken before the tree is moved into SwapOperations, which owns it from then on; the pointer
    // is used while operations is still alive.
    FailingTree *tree = owned.get();
    QList<int> paused;
    // The pause function records the time and returns at once, so a row that would wait 3.1 s in
    // all takes no time.
    SwapOperations operations(std::move(owned), [&](int milliseconds) { paused << milliseconds; });
    // Reads past the messages of earlier rows, so that the retries counted below belong to this
    // row.
    m_log.newMessages();
    const bool succeeded = operation == "rename" ? operations.rename("/install/bootstrap", "/install/.previous-bootstrap-1").isEmpty()
                                                 : operations.removeFile("/install/.removing-bootstrap-1/bin/java.exe");
    QCOMPARE(succeeded, done);
    QCOMPARE(paused, pauses);
    // A success comes one attempt after the last failure: 2 failures make 3 attempts. When given
    // up, each pause led to one more attempt after the first: 5 pauses make 6, and no pause makes
    // 1.
    QCOMPARE(tree->attempts, done ? failures + 1 : pauses.size() + 1);
    const QStringList retries = m_log.newMessages().filter("[INFO ] [ZipHandler] Trying the ");
    QCOMPARE(retries.size(), pauses.size());
    // Rows without a pause log no retry, and first() must not be called on an empty list. Where
    // there is one, the first retry names 100 ms and attempt 1, whatever the row.
    if (!retries.isEmpty())
        QCOMPARE(retries.first(), operation == "rename"
                                      ? QStringLiteral("[INFO ] [ZipHandler] Trying the rename of /install/bootstrap to "
                                                       "/install/.previous-bootstrap-1 again in 100 ms (attempt 1 failed: "
                                                       "The process cannot access the file (error 32))")
                                      : QStringLiteral("[INFO ] [ZipHandler] Trying the removal of "
                                                       "/install/.removing-bootstrap-1/bin/java.exe again in 100 ms (attempt 1 "
                                                       "failed: %1)")
                                            .arg(failure == OperationFailure::LockViolation ? "another program has locked it"
                                                                                            : "access is denied"));
}

QTEST_GUILESS_MAIN(SwapRetryTest)
#include "tst_swap_retry.moc"
