/*
 * Checks two lookups on semicolon- or space-separated lists: which proxy serves a scheme, and
 * whether a host goes round the proxy. Each row gives a list and a query, and the test slot
 * converts the strings to wide ones for the rule and compares the answer. An empty proxy text
 * means that the list offers none for the scheme.
 */
#include "rules/proxy_lists.h"

#include <QtTest>

// The Windows proxy and bypass lists as the system-proxy seam reads them, as tables.
class ProxyListsTest : public QObject
{
    Q_OBJECT

private slots:
    void proxyForScheme_data();
    void proxyForScheme();
    void bypass_data();
    void bypass();
};

void ProxyListsTest::proxyForScheme_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one for all") << "proxy.corp:3128" << "https" << "proxy.corp:3128";
    QTest::newRow("per scheme") << "http=a:80;https=b:443;ftp=c:21" << "https" << "b:443";
    QTest::newRow("per scheme, http") << "http=a:80;https=b:443" << "http" << "a:80";
    // An entry for the scheme is preferred even when a general one stands before it, so the
    // position in the list does not decide.
    QTest::newRow("scheme wins over all") << "any:1 https=b:443" << "https" << "b:443";
    QTest::newRow("scheme case") << "HTTPS=b:443" << "https" << "b:443";
    QTest::newRow("only other schemes") << "http=a:80;ftp=c:21" << "https" << "";
    QTest::newRow("socks when nothing else") << "http=a:80;socks=s:1080" << "https" << "socks4://s:1080";
    QTest::newRow("first of several") << "p1:8080; p2:8080" << "https" << "p1:8080";
    QTest::newRow("with scheme") << "http://p:8080" << "https" << "http://p:8080";
    // The entry for https has no value and is passed over, the http one does not apply, and the
    // general q:1 remains.
    QTest::newRow("empty value skipped") << "https=;http=a:80;q:1" << "https" << "q:1";
    QTest::newRow("empty") << "" << "https" << "";
}

void ProxyListsTest::proxyForScheme()
{
    QFETCH(QString, list);
    QFETCH(QString, scheme);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdWString(rules::proxyForScheme(list.toStdWString(), scheme.toStdWString())), expected);
}

void ProxyListsTest::bypass_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("bypassed");
    QTest::newRow("exact") << "files.korvane.test" << "files.korvane.test" << true;
    QTest::newRow("case") << "FILES.Korvane.test" << "files.korvane.TEST" << true;
    QTest::newRow("wildcard suffix") << "*.korvane.test" << "cdn.files.korvane.test" << true;
    // The dot after the star is literal, so the bare domain is not covered by the pattern for its
    // subdomains.
    QTest::newRow("wildcard needs the dot") << "*.korvane.test" << "korvane.test" << false;
    QTest::newRow("address prefix") << "10.*;192.168.*" << "192.168.1.20" << true;
    QTest::newRow("no match") << "10.*;*.corp" << "bootstrap.korvane.test" << false;
    // The <local> entry covers host names without a dot; the next row shows that one dot is enough
    // to end the match.
    QTest::newRow("local plain name") << "<local>" << "intranet" << true;
    QTest::newRow("local dotted name") << "<local>" << "intranet.corp" << false;
    QTest::newRow("spaces between") << "a.test  *.corp ; intranet" << "x.corp" << true;
    QTest::newRow("scheme must match") << "http://files.test" << "files.test" << false;
    QTest::newRow("scheme matches") << "https://files.test" << "files.test" << true;
    // The rule is given no port, so an entry with one matches on its host alone.
    QTest::newRow("port ignored") << "files.test:8443" << "files.test" << true;
    QTest::newRow("middle wildcard") << "cdn*.test" << "cdn-7.test" << true;
    QTest::newRow("empty list") << "" << "files.test" << false;
}

void ProxyListsTest::bypass()
{
    QFETCH(QString, list);
    QFETCH(QString, host);
    QFETCH(bool, bypassed);
    QCOMPARE(rules::bypassesProxy(list.toStdWString(), L"https", host.toStdWString()), bypassed);
}

QTEST_GUILESS_MAIN(ProxyListsTest)
#include "tst_proxy_lists.moc"
