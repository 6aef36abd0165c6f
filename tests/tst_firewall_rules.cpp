/*
 * Checks three text rules behind the firewall step: finding the inbound and outbound rule in a
 * list, building the parameters for the elevated program, and splitting a command line as Windows
 * does. The last two are tied together, since the built parameters are split again and must give
 * back the original path. Nothing here touches a real firewall; the rule lists are written out in
 * the tables.
 */
#include "rules/command_line.h"
#include "rules/firewall_rules.h"

#include <QtTest>

using platform::FirewallRuleIdentity;
using RuleList = std::optional<std::vector<FirewallRuleIdentity>>;
// Qt Test stores table values as QVariant, which needs the type to be declared. It has to stand at
// global scope, before the type is first used in addColumn() or QFETCH.
Q_DECLARE_METATYPE(RuleList)

static RuleList rulesOf(std::initializer_list<FirewallRuleIdentity> rules)
{
    // The result always holds a value, even for an empty list. A failed enumeration is written as
    // RuleList() instead.
    return std::vector<FirewallRuleIdentity>(rules);
}

class FirewallRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void presence_data();
    void presence();
    void relaunchParameters();
    void windowsSplitting_data();
    void windowsSplitting();
};

void FirewallRulesTest::presence_data()
{
    const std::wstring java = L"C:\\Users\\Анна Ким\\AppData\\Local\\Zentrova\\Korvane\\bootstrap\\bin\\java.exe";
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<bool>("inbound");
    QTest::addColumn<bool>("outbound");

    QTest::newRow("none") << RuleList(std::vector<FirewallRuleIdentity>{}) << false << false;
    // Treated like an empty list: neither rule counts as present.
    QTest::newRow("enumeration failed") << RuleList() << false << false;
    QTest::newRow("both") << rulesOf({{L"Korvane", java}, {L"Korvane (Outbound)", java}}) << true << true;
    // Case is ignored for Cyrillic letters too, so a comparison that folds only ASCII would fail
    // this row.
    QTest::newRow("letter case differs") << rulesOf({{L"KORVANE", L"c:\\users\\анна ким\\appdata\\local\\zentrova"
                                                                   L"\\korvane\\bootstrap\\bin\\JAVA.EXE"},
                                                      {L"korvane (outbound)", java}})
                                         << true << true;
    QTest::newRow("same name, other program") << rulesOf({{L"Korvane", L"C:\\Other\\java.exe"},
                                                           {L"Korvane (Outbound)", L"C:\\Other\\java.exe"}})
                                              << false << false;
    QTest::newRow("no application") << rulesOf({{L"Korvane", L""}}) << false << false;
    QTest::newRow("no name") << rulesOf({{L"", java}}) << false << false;
    // Apart from letter case the name must match in full; the outbound one is the base name plus "
    // (Outbound)", brackets included.
    QTest::newRow("other rule names") << rulesOf({{L"Korvane Outbound", java}, {L"Korvane (Inbound)", java}})
                                      << false << false;
    QTest::newRow("only outbound") << rulesOf({{L"Korvane (Outbound)", java}}) << false << true;
}

void FirewallRulesTest::presence()
{
    QFETCH(RuleList, rules);
    QFETCH(bool, inbound);
    QFETCH(bool, outbound);
    const QString java = QStringLiteral("C:\\Users\\Анна Ким\\AppData\\Local\\Zentrova\\Korvane\\bootstrap\\bin\\java.exe");
    const rules::FirewallPresence presence = rules::findFirewallRules(rules, java, QStringLiteral("Korvane"));
    QCOMPARE(presence.inbound, inbound);
    QCOMPARE(presence.outbound, outbound);
}

void FirewallRulesTest::relaunchParameters()
{
    const QString java = QStringLiteral("C:\\Users\\Anna Kim\\Games\\Korvane\\bootstrap\\bin\\java.exe");
    const QString parameters = rules::firewallRelaunchParameters(java);
    QCOMPARE(parameters, QStringLiteral("--exe \"C:\\Users\\Anna Kim\\Games\\Korvane\\bootstrap\\bin\\java.exe\""));
    // What the elevated firewall program receives after Windows splits it.
    QCOMPARE(rules::splitWindowsCommandLine(parameters), (QStringList{"--exe", java}));
}

void FirewallRulesTest::windowsSplitting_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("blanks and tabs") << " a\tb  c " << QStringList{"a", "b", "c"};
    QTest::newRow("quoted blank") << "\"a b\" c" << QStringList{"a b", "c"};
    QTest::newRow("quote inside word") << "ab\"c d\"e" << QStringList{"abc de"};
    QTest::newRow("empty quoted") << "\"\" x" << QStringList{"", "x"};
    QTest::newRow("backslashes kept") << "C:\\a\\b\\" << QStringList{"C:\\a\\b\\"};
    // Backslashes are special only directly before a quote. An odd number leaves a literal quote,
    // so a\"b becomes a"b.
    QTest::newRow("escaped quote") << "a\\\"b" << QStringList{"a\"b"};
    // Two backslashes shrink to one and the quote keeps its role, opening a part in which the
    // blank does not split: a\b c.
    QTest::newRow("two backslashes, quote") << "a\\\\\"b c\"" << QStringList{"a\\b c"};
    // Three give one backslash and a literal quote: a\"b.
    QTest::newRow("three backslashes, quote") << "a\\\\\\\"b" << QStringList{"a\\\"b"};
    // A quoted folder ending in a backslash needs it doubled; a single one would turn the closing
    // quote into text and swallow the x.
    QTest::newRow("trailing backslash in quotes") << "\"C:\\dir\\\\\" x" << QStringList{"C:\\dir\\", "x"};
    // Of the three quotes in a row one remains as text, and the last quote adds nothing: a"b.
    QTest::newRow("tripled quotes") << "\"a\"\"\"b\"" << QStringList{"a\"b"};
    QTest::newRow("nothing") << "   " << QStringList{};
}

void FirewallRulesTest::windowsSplitting()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);
    QCOMPARE(rules::splitWindowsCommandLine(parameters), arguments);
}

QTEST_GUILESS_MAIN(FirewallRulesTest)
#include "tst_firewall_rules.moc"
