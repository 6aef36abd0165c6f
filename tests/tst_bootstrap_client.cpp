// The installer's HTTP client (CurlManager) against the local bootstrap service: the metadata answers
// read the way the installer reads them, the files they name verified by digest and size, over HTTP/2
// with the service's own CA, and the service's faults as the client sees them.
#include "curl_manager.h"
#include "local_bootstrap_service.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// What readAnswer() takes from one metadata answer. A default Answer has an invalid link and size
// -1, which the tests' checks reject.
struct Answer
{
    QUrl link;
    QString md5;
    qint64 size = -1;
};

// Milliseconds for a whole batch in fetch(), not for each request.
const int kWait = 60000;
// The counts in answersNameVerifiableFiles() follow from this list: three answers, then three
// files, so six requests.
const QStringList kTypes{QStringLiteral("package"), QStringLiteral("runner"), QStringLiteral("updater")};

// Sends every URL through a fresh manager and returns the bodies by URL; an empty map when any failed.
QHash<QUrl, QByteArray> fetch(const QList<QUrl> &urls)
{
    CurlManager manager;
    QHash<QUrl, QByteArray> bodies;
    int failures = 0;
    QObject::connect(&manager, &CurlManager::requestFinished,
                     [&](const QUrl &url, const QByteArray &body) { bodies.insert(url, body); });
    QObject::connect(&manager, &CurlManager::requestFailed, [&](const QUrl &url, const QString &error) {
        qWarning() << "request failed:" << url << error;
        ++failures;
    });
    for (const QUrl &url : urls)
        manager.sendRequest(url);
    // Bodies are keyed by URL, so the URLs passed in must differ: with a duplicate, two replies
    // would fill one entry and the sum would stay below urls.size() until the wait runs out. One
    // failure discards the bodies that did arrive.
    if (!QTest::qWaitFor([&] { return bodies.size() + failures == urls.size(); }, kWait) || failures > 0)
        return {};
    return bodies;
}

Answer readAnswer(const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue size = object.value(QStringLiteral("size"));
    // A size that is missing or sent as a string becomes -1 instead of 0, so it can't pass for the
    // size of an empty file.
    return {QUrl(object.value(QStringLiteral("download_link")).toString()), object.value(QStringLiteral("md5")).toString(),
            size.isDouble() ? static_cast<qint64>(size.toDouble()) : -1};
}

// The digest comes out in lower-case hex, which the comparisons below rely on.
QString md5Of(const QByteArray &body)
{
    return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
}
} // namespace

// One service instance serves all the tests, so a test that sets a fault clears it again at its
// end.
class TstBootstrapClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answersNameVerifiableFiles();
    void faultsReachTheClient_data();
    void faultsReachTheClient();

private:
    // The three answers, fetched in one go.
    QHash<QString, Answer> answers();

    QTemporaryDir m_temp;
    LocalBootstrapService m_service;
};

// Both variables are set before fetch() creates the first CurlManager. A failed check here keeps
// the other tests from running.
void TstBootstrapClient::initTestCase()
{
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", m_temp.path().toLocal8Bit()); // the logger's folder
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    qputenv(kExtraCaFileVariable, m_service.caFile().toLocal8Bit());
}

// Since fetch() returns all bodies or none, one failed request leaves the result empty, and
// value() then gives callers a default Answer.
QHash<QString, Answer> TstBootstrapClient::answers()
{
    QList<QUrl> urls;
    for (const QString &type : kTypes)
        urls << m_service.metadataUrl(type);
    const QHash<QUrl, QByteArray> bodies = fetch(urls);
    QHash<QString, Answer> result;
    for (const QString &type : kTypes) {
        if (bodies.contains(m_service.metadataUrl(type)))
            result.insert(type, readAnswer(bodies.value(m_service.metadataUrl(type))));
    }
    return result;
}

void TstBootstrapClient::answersNameVerifiableFiles()
{
    // The service's request list also holds what other tests sent, so only the lines added from
    // here on are examined.
    const int requestsBefore = m_service.requests().size();
    const QHash<QString, Answer> answered = answers();
    QCOMPARE(answered.size(), 3);

    QList<QUrl> links;
    for (const QString &type : kTypes) {
        const Answer answer = answered.value(type);
        QCOMPARE(answer.link.host(), QStringLiteral("127.0.0.1"));
        // Upper-case digits are refused here, so a healthy service must send the digest exactly as
        // md5Of() writes it.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(answer.md5).hasMatch(), qPrintable(answer.md5));
        QVERIFY(answer.size > 0);
        links << answer.link;
    }
    const QHash<QUrl, QByteArray> files = fetch(links);
    QCOMPARE(files.size(), 3);
    for (const QString &type : kTypes) {
        const QByteArray body = files.value(answered.value(type).link);
        QCOMPARE(body.size(), answered.value(type).size);
        QCOMPARE(md5Of(body), answered.value(type).md5);
    }
    QVERIFY2(files.value(answered.value("runner").link).startsWith("#!"), "the launcher stand-in is a script");

    // Six requests, all answered over HTTP/2.
    const QStringList served = m_service.requests().mid(requestsBefore);
    QCOMPARE(served.size(), 6);
    for (const QString &line : served)
        QVERIFY2(line.startsWith(QLatin1String("HTTP/2.0 GET /")) && line.contains(QLatin1String(" 200 ")), qPrintable(line));
}

void TstBootstrapClient::faultsReachTheClient_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("digestSeen"); // how the answer's digest relates to the file's

    QTest::newRow("wrong digest") << "wrong-md5" << "runner" << "different";
    QTest::newRow("upper-case digest") << "upper-md5" << "package" << "upper-case";
    QTest::newRow("corrupt file") << "corrupt-file" << "updater" << "different";
}

// Each row sets one fault, checks how the answer and its file disagree, then clears the fault and
// expects them to match again.
void TstBootstrapClient::faultsReachTheClient()
{
    QFETCH(QString, kind);
    QFETCH(QString, type);
    QFETCH(QString, digestSeen);

    QVERIFY2(m_service.fault(kind, type), qPrintable(m_service.error()));
    const Answer faulty = answers().value(type);
    // Catches a failed metadata fetch, which would otherwise show up only as a confusing mismatch
    // further down.
    QVERIFY(faulty.link.isValid());
    const QByteArray file = fetch({faulty.link}).value(faulty.link);
    // The size holds under each of these faults, the corrupt file included, so the digest alone
    // gives the fault away.
    QCOMPARE(file.size(), faulty.size);
    // The upper-case digest is right except for its letters' case. For the other rows the answer
    // is lower-cased first, so that a difference in case alone can't count as a different digest.
    if (digestSeen == QLatin1String("upper-case"))
        QCOMPARE(faulty.md5, md5Of(file).toUpper());
    else
        QVERIFY(faulty.md5.toLower() != md5Of(file));

    QVERIFY2(m_service.fault(QStringLiteral("none")), qPrintable(m_service.error()));
    // The answer is fetched anew, because the one read earlier still carries the digest given
    // under the fault.
    const Answer healed = answers().value(type);
    QCOMPARE(md5Of(fetch({healed.link}).value(healed.link)), healed.md5);
}

QTEST_GUILESS_MAIN(TstBootstrapClient)
#include "tst_bootstrap_client.moc"
