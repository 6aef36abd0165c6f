/*
 * Checks which folder names count as leftovers of earlier setup runs, and whether a parent
 * folder's name is that of the setup's folder. Both rules are given plain names, so no folder is
 * created or deleted. The leftover answer depends on two inputs, the entry's name and the name of
 * the folder the program itself runs from, and the rows vary both.
 */
#include "rules/setup_runs.h"

#include <QtTest>

class SetupRunsTest : public QObject
{
    Q_OBJECT

private slots:
    void leftover_data();
    void leftover();
    void setupFolder_data();
    void setupFolder();
};

void SetupRunsTest::leftover_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ownFolder");
    QTest::addColumn<bool>("leftover");
    // The two shapes of own folder: a kept copy is a version, a hyphen and 16 hex digits, while a
    // run is "ns", a letter, hex digits and ".tmp".
    const QString kept = QStringLiteral("1.2.0-0123456789abcdef");
    const QString run = QStringLiteral("nsb1A2.tmp");
    QTest::newRow("a killed unpacking") << "nsa1B2.tmp" << kept << true;
    QTest::newRow("one hex digit") << "nsz7.tmp" << kept << true;
    // Four hex digits after the letter C, the longest accepted here; the row with five is refused.
    QTest::newRow("the name's case") << "NSC0FFE.TMP" << kept << true;
    QTest::newRow("another release's copy") << "0.9.0-fedcba9876543210" << kept << true;
    QTest::newRow("another build of the release") << "1.2.0-1111111111111111" << kept << true;
    // The version may hold hyphens itself, so the key is what follows the last one: "2.0.0-rc.1"
    // and "fedcba9876543210".
    QTest::newRow("a pre-release's copy") << "2.0.0-rc.1-fedcba9876543210" << kept << true;
    QTest::newRow("a run on its way out") << "nsa1B2.tmp.removing" << kept << true;
    QTest::newRow("a copy on its way out") << "0.9.0-fedcba9876543210.removing" << kept << true;
    QTest::newRow("the own kept copy") << kept << kept << false;
    QTest::newRow("the own kept copy, other case") << "1.2.0-0123456789ABCDEF" << kept << false;
    QTest::newRow("the own run folder") << run << run << false;
    // The same shape of name is a leftover when the own folder is a kept copy, but not when it is
    // a run.
    QTest::newRow("run from a run: kept copies stay") << kept << run << false;
    QTest::newRow("run from a run: other runs go") << "nsa1B2.tmp" << run << true;
    // The suffix changes the answer: this name without it stays in the row above for a kept copy.
    QTest::newRow("run from a run: copies on their way out go") << "1.2.0-0123456789abcdef.removing" << run << true;
    QTest::newRow("five hex digits") << "nsa12345.tmp" << kept << false;
    QTest::newRow("no letter") << "ns12.tmp" << kept << false;
    QTest::newRow("another prefix") << "xya12.tmp" << kept << false;
    // 15 digits, one fewer than a key has.
    QTest::newRow("a key too short") << "1.2.0-0123456789abcde" << kept << false;
    QTest::newRow("a key in capitals") << "1.2.0-0123456789ABCDEF" << run << false;
    QTest::newRow("no version") << "-0123456789abcdef" << kept << false;
    QTest::newRow("a user's folder") << "Documents" << kept << false;
    QTest::newRow("the suffix alone") << ".removing" << kept << false;
    // The suffix alone proves nothing: what stands before it must have one of the two known
    // shapes, or a user's folder would count as a leftover.
    QTest::newRow("a user's folder on its way out") << "Documents.removing" << kept << false;
}

void SetupRunsTest::leftover()
{
    QFETCH(QString, name);
    QFETCH(QString, ownFolder);
    QFETCH(bool, leftover);
    QCOMPARE(rules::isLeftoverSetupEntry(name, ownFolder), leftover);
}

void SetupRunsTest::setupFolder_data()
{
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<bool>("setup");
    QTest::newRow("the setup's folder") << ".korvane-setup" << true;
    QTest::newRow("another case") << ".Korvane-Setup" << true;
    QTest::newRow("the zip unpacked") << "Downloads" << false;
    QTest::newRow("the installer's own folder") << ".korvane-installer" << false;
    // The whole name has to match apart from case; a common beginning isn't enough.
    QTest::newRow("a longer name") << ".korvane-setup2" << false;
}

void SetupRunsTest::setupFolder()
{
    QFETCH(QString, parentName);
    QFETCH(bool, setup);
    QCOMPARE(rules::runsFromSetupFolder(parentName), setup);
}

QTEST_APPLESS_MAIN(SetupRunsTest)
#include "tst_setup_runs.moc"
