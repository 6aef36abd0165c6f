/*
 * Checks how the arguments of an elevated start are read: whether the list holds the
 * --add-firewall-rules switch, and which program path and rule name follow --exe and --name. Both
 * checks are tables whose rows pass a ready-made list straight to the rules functions, so no
 * process is started. The two functions work independently: the values are found in lists without
 * the switch as well.
 */
#include "rules/firewall_arguments.h"

#include <QtTest>

class FirewallArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void switchDetection_data();
    void switchDetection();
    void values_data();
    void values();
};

void FirewallArgumentsTest::switchDetection_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("elevated");
    QTest::newRow("alone") << QStringList{"Installer.exe", "--add-firewall-rules"} << true;
    QTest::newRow("last") << QStringList{"Installer.exe", "--exe", "a", "--add-firewall-rules"} << true;
    // The first entry is searched like the others and not skipped as the program name.
    QTest::newRow("program name") << QStringList{"--add-firewall-rules"} << true;
    QTest::newRow("other case") << QStringList{"Installer.exe", "--Add-Firewall-Rules"} << false;
    QTest::newRow("extra characters") << QStringList{"Installer.exe", "--add-firewall-rules="} << false;
    // A whole argument has to match, in exact letter case; the text inside a longer argument does
    // not count.
    QTest::newRow("inside a value") << QStringList{"Installer.exe", "x --add-firewall-rules"} << false;
    QTest::newRow("none") << QStringList{"Installer.exe"} << false;
}

void FirewallArgumentsTest::switchDetection()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, elevated);
    QCOMPARE(rules::hasFirewallSwitch(arguments), elevated);
}

void FirewallArgumentsTest::values_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("exePath");
    QTest::addColumn<QString>("ruleName");
    const QString java = QStringLiteral("D:\\Apps\\Korvane\\bootstrap\\bin\\java.exe");

    QTest::newRow("as produced") << QStringList{"I.exe", "--add-firewall-rules", "--exe", java, "--name", "Korvane"}
                                 << java << "Korvane";
    QTest::newRow("reversed, strays") << QStringList{"I.exe", "--name", "Korvane", "x", "--add-firewall-rules", "y",
                                                     "--exe", java}
                                      << java << "Korvane";
    QTest::newRow("first occurrence counts") << QStringList{"--exe", "a", "--exe", "b", "--name", "n", "--name", "m"}
                                             << "a" << "n";
    QTest::newRow("program name is an option") << QStringList{"--exe", "a", "--name", "n"} << "a" << "n";
    // Quotes are removed wherever they stand, not just at the ends: "Kor"vane" with its three
    // quotes becomes Korvane.
    QTest::newRow("quotes inside values") << QStringList{"--exe", "C:\\A \"B\"\\j.exe", "--name", "\"Kor\"vane\""}
                                          << "C:\\A B\\j.exe" << "Korvane";
    QTest::newRow("only quotes") << QStringList{"--exe", "\"\"", "--name", "n"} << "" << "n";
    // "--name" serves twice here: as the value of --exe and as the option that yields "n".
    QTest::newRow("value taken whatever it is") << QStringList{"--exe", "--name", "n"} << "--name" << "n";
    // With nothing after it, the option gives an empty value instead of reading past the end of
    // the list.
    QTest::newRow("option last") << QStringList{"--name", "n", "--exe"} << "" << "n";
    QTest::newRow("no name") << QStringList{"--add-firewall-rules", "--exe", java} << java << "";
    QTest::newRow("case matters") << QStringList{"--EXE", "a", "--Name", "n"} << "" << "";
}

void FirewallArgumentsTest::values()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, exePath);
    QFETCH(QString, ruleName);
    const rules::FirewallArguments parsed = rules::parseFirewallArguments(arguments);
    QCOMPARE(parsed.exePath, exePath);
    QCOMPARE(parsed.ruleName, ruleName);
    // Completeness needs no column of its own: both values must be non-empty, so a path made only
    // of quotes is incomplete.
    QCOMPARE(parsed.isComplete(), !exePath.isEmpty() && !ruleName.isEmpty());
}

QTEST_GUILESS_MAIN(FirewallArgumentsTest)
#include "tst_firewall_arguments.moc"
