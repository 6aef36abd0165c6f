// The extended-length form of Windows paths, which the folder operations use so that a runtime
// below a deep folder can still be replaced.
#include "rules/long_paths.h"

#include <QtTest>

class LongPathsTest : public QObject
{
    Q_OBJECT

private slots:
    void extendedLengthPath_data();
    void extendedLengthPath();
};

void LongPathsTest::extendedLengthPath_data()
{
    // The column names and types have to match the QFETCH calls in the test, since Qt Test looks
    // each value up by name when it runs a row.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extended");

    QTest::newRow("drive path") << R"(C:\Games\Korvane\bootstrap)" << R"(\\?\C:\Games\Korvane\bootstrap)";
    QTest::newRow("lower-case drive") << R"(d:\a)" << R"(\\?\d:\a)";
    QTest::newRow("drive root") << R"(C:\)" << R"(\\?\C:\)";
    // Windows passes a prefixed path on without turning forward slashes into backslashes, so the
    // conversion has to happen while the prefix is added.
    QTest::newRow("forward separators") << "C:/Games/Korvane" << R"(\\?\C:\Games\Korvane)";
    QTest::newRow("mixed separators") << R"(C:\Games/Korvane\bin)" << R"(\\?\C:\Games\Korvane\bin)";
    QTest::newRow("non-ASCII") << QString::fromUtf8(R"(C:\Users\Пётр\Korvane)")
                               << QString::fromUtf8(R"(\\?\C:\Users\Пётр\Korvane)");
    // For a share the two leading separators give way to the UNC prefix, so \\server\share becomes
    // \\?\UNC\server\share rather than \\?\\\server\share.
    QTest::newRow("share") << R"(\\server\share\Korvane)" << R"(\\?\UNC\server\share\Korvane)";
    QTest::newRow("share root") << R"(\\server\share)" << R"(\\?\UNC\server\share)";
    QTest::newRow("share with forward separators") << "//server/share/a" << R"(\\?\UNC\server\share\a)";
    QTest::newRow("already extended") << R"(\\?\C:\a)" << R"(\\?\C:\a)";
    QTest::newRow("already extended share") << R"(\\?\UNC\server\share\a)" << R"(\\?\UNC\server\share\a)";
    QTest::newRow("device") << R"(\\.\pipe\name)" << R"(\\.\pipe\name)";
    // Without a non-empty share name after the server there is no share to address, and the text
    // comes back untouched.
    QTest::newRow("server without a share") << R"(\\server)" << R"(\\server)";
    QTest::newRow("server with an empty share") << R"(\\server\\a)" << R"(\\server\\a)";
    QTest::newRow("relative") << R"(Korvane\bootstrap)" << R"(Korvane\bootstrap)";
    QTest::newRow("drive-relative") << R"(C:Korvane)" << R"(C:Korvane)";
    QTest::newRow("root of the current drive") << R"(\Korvane)" << R"(\Korvane)";
    // Windows does not resolve dot segments behind the prefix, so a path holding one is returned
    // as it came, even with its forward slashes.
    QTest::newRow("dot segment") << R"(C:\a\.\b)" << R"(C:\a\.\b)";
    QTest::newRow("dot-dot segment") << R"(C:\a\..\b)" << R"(C:\a\..\b)";
    QTest::newRow("dot-dot at the end") << "C:/a/.." << "C:/a/..";
    QTest::newRow("dots in names") << R"(C:\a..\.b\c.)" << R"(\\?\C:\a..\.b\c.)";
    QTest::newRow("empty") << "" << "";
}

void LongPathsTest::extendedLengthPath()
{
    QFETCH(QString, path);
    QFETCH(QString, extended);
    QCOMPARE(QString::fromStdWString(rules::extendedLengthPath(path.toStdWString())), extended);
}

QTEST_APPLESS_MAIN(LongPathsTest)
#include "tst_long_paths.moc"
