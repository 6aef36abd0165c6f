#include "curl_manager.h"
#include "logger.h"
#include "connect_proxy.h"
#include "isolated_user.h"
#include "platform/system_proxy.h"
#include "tls_test_server.h"

#include <QTcpServer>
#include <QtTest>

#include <curl/curl.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {
struct LogEntry
{
    QString level;
    QString category;
    QString message;
};

// The log file, read back from a remembered offset so that each test sees its own lines.
class LogSlice
{
public:
    LogSlice() : m_start(QFileInfo(Logger::currentLogPath()).size()) {}

    QList<LogEntry> entries() const
    {
        QFile file(Logger::currentLogPath());
        file.open(QIODevice::ReadOnly | QIODevice::Text);
        file.seek(m_start);
        QList<LogEntry> result;
        static const QRegularExpression line(QStringLiteral(R"(^\[[0-9:.]{12}\] \[(\w+)\s*\] \[([^\]]*)\] (.*)$)"));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &text : lines) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch())
                result.append({match.captured(1), match.captured(2), match.captured(3)});
        }
        return result;
    }

    // "LEVEL Category message" for every line that mentions the text.
    QStringList linesMentioning(const QString &text) const
    {
        QStringList result;
        for (const LogEntry &entry : entries()) {
            if (entry.message.contains(text))
                result.append(entry.level + QLatin1Char(' ') + entry.category + QLatin1Char(' ') + entry.message);
        }
        return result;
    }

    // The worker's lines for a URL. "Request sent" is logged after the worker starts, so it may come
    // after the worker's first lines; it is checked on its own and left out here.
    QStringList workerLines(const QString &url) const
    {
        QStringList lines = linesMentioning(url);
        const QString sent = "INFO CurlManager Request sent for URL: " + url;
        if (lines.count(sent) != 1)
            return QStringList{"expected one '" + sent + "'"} + lines;
        lines.removeOne(sent);
        return lines;
    }

    int count(const QString &message) const
    {
        int n = 0;
        for (const LogEntry &entry : entries())
            n += entry.message == message ? 1 : 0;
        return n;
    }

private:
    qint64 m_start;
};

// Every signal of a manager, in the order of arrival.
struct Recorder : QObject
{
    struct Event
    {
        QString kind;
        QUrl url;
        QByteArray body;
        QString error;
        qint64 downloaded = 0;
        qint64 total = 0;
    };

    explicit Recorder(CurlManager *manager)
    {
        connect(manager, &CurlManager::requestFinished, this,
                [this](const QUrl &url, const QByteArray &body) { events.append({"finished", url, body, {}}); });
        connect(manager, &CurlManager::requestFailed, this,
                [this](const QUrl &url, const QString &error) { events.append({"failed", url, {}, error}); });
        connect(manager, &CurlManager::downloadProgress, this, [this](const QUrl &url, qint64 now, qint64 total) {
            events.append({"progress", url, {}, {}, now, total});
        });
    }

    QList<Event> of(const QUrl &url, const QString &kind = QString()) const
    {
        QList<Event> result;
        for (const Event &event : events) {
            if (event.url == url && (kind.isEmpty() || event.kind == kind))
                result.append(event);
        }
        return result;
    }

    int finals(const QUrl &url) const { return of(url, "finished").size() + of(url, "failed").size(); }

    QList<Event> events;
};

// Lets every worker end and delivers what they queued, so counts of signals are final.
void drainWorkers()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

TestResponse answer(int status, const QByteArray &body = {}, const QByteArray &location = {})
{
    TestResponse response;
    response.status = status;
    response.body = body;
    response.location = location;
    return response;
}

TestResponse pacedBody(qint64 size, int bytesPerTick, int intervalMs)
{
    TestResponse response;
    response.generatedSize = size;
    response.paceBytes = bytesPerTick;
    response.paceIntervalMs = intervalMs;
    return response;
}

QString textOf(CURLcode result)
{
    return QString::fromUtf8(curl_easy_strerror(result));
}

TestRoute routeOf(std::initializer_list<TestResponse> responses)
{
    TestRoute route;
    route.responses = responses;
    return route;
}

TransferSetup handlesFrom(EasyHandleFactory factory)
{
    TransferSetup setup;
    setup.makeEasyHandle = std::move(factory);
    return setup;
}

// libcurl's informational text of every transfer made with the handles of one factory.
class TransferDiary
{
public:
    EasyHandleFactory factory()
    {
        return [this] {
            CURL *curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
            curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
            curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &TransferDiary::note);
            return curl;
        };
    }

    QByteArray text() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

private:
    static int note(CURL *, curl_infotype type, char *text, size_t size, void *user)
    {
        auto *self = static_cast<TransferDiary *>(user);
        if (type == CURLINFO_TEXT) {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_text.append(text, int(size));
        }
        return 0;
    }

    mutable std::mutex m_mutex;
    QByteArray m_text;
};

// A system-proxy stand-in that gives scripted answers, one per question (the last one repeats), and
// remembers every URL it was asked about.
class ScriptedProxy : public platform::SystemProxy
{
public:
    explicit ScriptedProxy(QStringList answers) : m_answers(std::move(answers)) {}

    std::wstring proxyFor(const std::wstring &url) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_asked << QString::fromStdWString(url);
        return m_answers.value(std::min(m_asked.size(), m_answers.size()) - 1).toStdWString();
    }

    QStringList asked() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }

private:
    mutable std::mutex m_mutex;
    const QStringList m_answers;
    QStringList m_asked;
};

// A retry pause that takes no time: it notes each length asked for, with what `observe` says at that
// moment, and returns at once.
class RecordingPause : public RetryPause
{
public:
    explicit RecordingPause(std::function<int()> observe) : m_observe(std::move(observe)) {}

    void wait(std::chrono::seconds length) override
    {
        const int observed = m_observe();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pauses.append({int(length.count()), observed});
    }
    void interrupt() override {}

    // Each pause as {seconds, what was observed when it began}.
    QList<QPair<int, int>> pauses() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pauses;
    }

private:
    const std::function<int()> m_observe;
    mutable std::mutex m_mutex;
    QList<QPair<int, int>> m_pauses;
};

TransferSetup proxiedBy(std::shared_ptr<ScriptedProxy> proxy)
{
    TransferSetup setup;
    setup.systemProxy = std::move(proxy);
    return setup;
}

const int kWait = 120000;
} // namespace

class TstCurlManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void constructionLogsTlsBackend();
    void revocationModeIsLogged_data();
    void revocationModeIsLogged();
    void tlsOptionsReachEveryAttempt();
    void callbacksRefuseMissingData_data();
    void callbacksRefuseMissingData();
    void extraCaAddsToSystemStore();
    void outcomesOfConcurrentRequests();
    void progressThrottleRules_data();
    void progressThrottleRules();
    void progressSignalsBoundedPerDownload();
    void pausesBetweenAttempts();
    void clockPauseWaitsUntilInterrupted();
    void duplicateRefusedWhileOtherQueryRuns();
    void cancelMidTransfer_data();
    void cancelMidTransfer();
    void cancelDuringPause();
    void cancelWithNothingInFlightOnlyLogs();
    void destructionWaitsForTransfersAndPauses();
    void systemProxyAskedBeforeEveryAttempt();

private:
    QTemporaryDir m_temp;
    TestCertificates m_certificates;
    std::unique_ptr<TlsTestServer> m_server;
    std::unique_ptr<TlsTestServer> m_http1Server;
    std::unique_ptr<TlsTestServer> m_untrustedServer;
};

void TstCurlManager::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // The logger writes below the temporary folder; point it here before the first line.
    qputenv("TMPDIR", m_temp.path().toLocal8Bit());
    QString error;
    QVERIFY2(m_certificates.generate(m_temp.filePath("certificates"), &error), qPrintable(error));
    qputenv(kExtraCaFileVariable, m_certificates.caFile.toLocal8Bit());

    m_server.reset(new TlsTestServer(m_certificates.serverCertificate, m_certificates.serverKey));
    m_http1Server.reset(new TlsTestServer(m_certificates.serverCertificate, m_certificates.serverKey, {"http/1.1"}));
    m_untrustedServer.reset(new TlsTestServer(m_certificates.untrustedCertificate, m_certificates.untrustedKey));
    QVERIFY(m_server->start());
    QVERIFY(m_http1Server->start());
    QVERIFY(m_untrustedServer->start());

    // Failing requests sleep between attempts on pool threads; let independent cases overlap.
    QThreadPool::globalInstance()->setMaxThreadCount(32);
    // Transfers here are direct unless a test names a proxy through the system-proxy seam.
    for (const char *variable : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(variable);
    LOG_INFO("Test", "start");
    QVERIFY(QFile::exists(Logger::currentLogPath()));
}

void TstCurlManager::constructionLogsTlsBackend()
{
    const LogSlice log;
    {
        CurlManager manager;
    }
    const QString backend = QString::fromUtf8(curl_version_info(CURLVERSION_NOW)->ssl_version);
    QVERIFY(backend.startsWith("OpenSSL"));
    const QList<LogEntry> entries = log.entries();
    const LogEntry first = entries.value(0), last = entries.value(entries.size() - 1);
    QCOMPARE(first.message, "cURL initialized with SSL backend " + backend);
    QCOMPARE(first.category, QString("CurlManager"));
    QCOMPARE(last.message, QString("cURL cleaned up."));
}

void TstCurlManager::revocationModeIsLogged_data()
{
    QTest::addColumn<long>("tlsOptions");
    QTest::addColumn<QString>("line");

    const QString prefix = "Certificate revocation checks: ";
    // The build's own choice: best effort only where libcurl uses Schannel.
#ifdef _WIN32
    QTest::newRow("this build") << kTlsOptions << prefix + "best effort (a revoked certificate fails, an unreachable revocation source does not)";
#else
    QTest::newRow("this build") << kTlsOptions << prefix + "as the TLS back end makes them";
#endif
    QTest::newRow("best effort") << long(CURLSSLOPT_REVOKE_BEST_EFFORT)
                                 << prefix + "best effort (a revoked certificate fails, an unreachable revocation source does not)";
    QTest::newRow("off") << long(CURLSSLOPT_NO_REVOKE) << prefix + "off";
    QTest::newRow("back end's own") << 0L << prefix + "as the TLS back end makes them";
}

void TstCurlManager::revocationModeIsLogged()
{
    QFETCH(long, tlsOptions);
    QFETCH(QString, line);

    TransferSetup setup;
    setup.tlsOptions = tlsOptions;
    const LogSlice log;
    {
        CurlManager manager(nullptr, setup);
    }
    QCOMPARE(log.entries().value(1).message, line);
    QCOMPARE(log.entries().value(1).category, QString("CurlManager"));
}

// The TLS options are set on every attempt of every request. Shown with an option OpenSSL acts on:
// with the server's own certificate as the only extra trust anchor, OpenSSL accepts the shortened
// chain unless CURLSSLOPT_NO_PARTIALCHAIN is set. (Revocation itself, the option Windows builds
// set, is Schannel's to check; Wine's Schannel cannot show it.)
void TstCurlManager::tlsOptionsReachEveryAttempt()
{
    m_server->setRoute("/leaf-trusted", routeOf({answer(200, "trusted by its own certificate")}));
    const QUrl first = m_server->url("/leaf-trusted"), second = m_server->url("/leaf-trusted?again");
    m_server->setRoute("/leaf-trusted?again", routeOf({answer(200, "again")}));
    const QByteArray configuredCa = qgetenv(kExtraCaFileVariable);
    qputenv(kExtraCaFileVariable, m_certificates.serverCertificate.toLocal8Bit());

    for (const long options : {0L, long(CURLSSLOPT_NO_PARTIALCHAIN)}) {
        TransferSetup setup;
        setup.tlsOptions = options;
        setup.retryPause = std::make_shared<RecordingPause>([] { return 0; });
        std::atomic_int handlesMade(0);
        setup.makeEasyHandle = [&handlesMade] {
            ++handlesMade;
            return curl_easy_init();
        };
        CurlManager manager(nullptr, setup);
        Recorder recorder(&manager);
        manager.sendRequest(first);
        manager.sendRequest(second);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finals(first) + recorder.finals(second), 2, kWait);
        drainWorkers();

        if (options == 0) {
            QCOMPARE(recorder.of(first, "finished").size(), 1);
            QCOMPARE(recorder.of(second, "finished").size(), 1);
            QCOMPARE(handlesMade.load(), 2);
        } else {
            // Refused in the handshake on all five attempts of both requests.
            QCOMPARE(recorder.of(first, "failed").size(), 1);
            QCOMPARE(recorder.of(second, "failed").size(), 1);
            QCOMPARE(handlesMade.load(), 10);
        }
    }
    qputenv(kExtraCaFileVariable, configuredCa);
}

void TstCurlManager::callbacksRefuseMissingData_data()
{
    QTest::addColumn<int>("missing");  // 0 record, 1 manager, 2 url, 3 flag, 4 nothing missing
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("heldBack");  // a throttle whose last report is still undelivered
    QTest::addColumn<int>("expectedResult");
    QTest::addColumn<QString>("expectedLine");
    QTest::addColumn<int>("expectedReports");
    const QString invalid = "ERROR progress_callback Invalid ProgressCallbackData. Aborting transfer.";
    const QString cancelled = "INFO progress_callback Request cancelled by flag for URL: https://example.invalid/x";
    QTest::newRow("no record") << 0 << false << false << 1 << invalid << 0;
    QTest::newRow("no manager") << 1 << false << false << 1 << invalid << 0;
    QTest::newRow("no url") << 2 << false << false << 1 << invalid << 0;
    QTest::newRow("no flag") << 3 << false << false << 1 << invalid << 0;
    QTest::newRow("cancelled") << 4 << true << false << 1 << cancelled << 0;
    QTest::newRow("reports progress") << 4 << false << false << 0 << QString() << 1;
    // The flag is read on every call, also when the throttle would not let the figure through.
    QTest::newRow("held back by the throttle") << 4 << false << true << 0 << QString() << 0;
    QTest::newRow("cancelled while held back") << 4 << true << true << 1 << cancelled << 0;
}

void TstCurlManager::callbacksRefuseMissingData()
{
    QFETCH(int, missing);
    QFETCH(bool, cancelled);
    QFETCH(bool, heldBack);
    QFETCH(int, expectedResult);
    QFETCH(QString, expectedLine);
    QFETCH(int, expectedReports);

    CurlManager manager;
    Recorder recorder(&manager);
    const QUrl url("https://example.invalid/x");
    std::atomic_bool flag(cancelled);
    ProgressThrottle throttle;
    if (heldBack)
        QVERIFY(throttle.admit(50, 300));
    ProgressCallbackData data{&manager, &url, &flag, heldBack ? &throttle : nullptr};
    if (missing == 1)
        data.manager = nullptr;
    if (missing == 2)
        data.url = nullptr;
    if (missing == 3)
        data.cancelFlag = nullptr;

    const LogSlice log;
    QCOMPARE(progress_callback(missing == 0 ? nullptr : &data, 300, 100, 0, 0), expectedResult);
    QCoreApplication::sendPostedEvents();

    QStringList lines;
    for (const LogEntry &entry : log.entries())
        lines << entry.level + ' ' + entry.category + ' ' + entry.message;
    QCOMPARE(lines, expectedLine.isEmpty() ? QStringList() : QStringList{expectedLine});
    QCOMPARE(recorder.events.size(), expectedReports);
    if (expectedReports == 1) {
        QCOMPARE(recorder.events.first().downloaded, qint64(100));
        QCOMPARE(recorder.events.first().total, qint64(300));
        QCOMPARE(recorder.events.first().url, url);
    }
}

// The extra CA goes in as a blob. With OpenSSL that blob replaces only the default CA file, while
// the system's certificate folder stays in effect: the extra CA adds to the store. Each case is one
// attempt (the factory makes no second handle), with libcurl's own account of the CA it used.
void TstCurlManager::extraCaAddsToSystemStore()
{
    const char *defaultFolder = nullptr;
    CURL *probe = curl_easy_init();
    curl_easy_getinfo(probe, CURLINFO_CAPATH, &defaultFolder);
    const QString systemFolder = QString::fromUtf8(defaultFolder);
    curl_easy_cleanup(probe);
    QVERIFY2(!systemFolder.isEmpty(), "libcurl was built without a default CA folder");

    // A hashed folder holding the test CA stands in for the system's folder in one case.
    const QString folder = m_temp.filePath("hashed-ca");
    QVERIFY(QDir().mkpath(folder));
    QFile::remove(folder + "/test-ca.pem");
    QVERIFY(QFile::copy(m_certificates.caFile, folder + "/test-ca.pem"));
    QCOMPARE(QProcess::execute("openssl", {"rehash", folder}), 0);
    const QString rogueCa = m_temp.filePath("certificates/rogue-ca.pem");

    struct Case
    {
        const char *name;
        QString extraCa;
        QString caFolder;  // empty: libcurl's default
        bool trusted;
    };
    const QList<Case> cases{
        {"extra CA trusted", m_certificates.caFile, {}, true},
        {"system folder kept next to the extra CA", rogueCa, folder, true},
        {"extra CA replaces only the CA file", rogueCa, {}, false},
    };
    m_server->setRoute("/trust", routeOf({answer(200, "trusted")}));
    const QUrl url = m_server->url("/trust");
    const QByteArray configuredCa = qgetenv(kExtraCaFileVariable);
    for (const Case &row : cases) {
        TransferDiary diary;
        std::atomic_int handlesMade(0);
        const QByteArray caFolder = row.caFolder.toUtf8();
        const EasyHandleFactory verbose = diary.factory();
        qputenv(kExtraCaFileVariable, row.extraCa.toLocal8Bit());
        CurlManager manager(nullptr, handlesFrom([&] {
            if (handlesMade++ > 0)
                return static_cast<CURL *>(nullptr);
            CURL *curl = verbose();
            if (!caFolder.isEmpty())
                curl_easy_setopt(curl, CURLOPT_CAPATH, caFolder.constData());
            return curl;
        }));
        qputenv(kExtraCaFileVariable, configuredCa);
        Recorder recorder(&manager);
        manager.sendRequest(url);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finals(url), 1, kWait);
        drainWorkers();

        const QByteArray info = diary.text();
        QVERIFY2(info.contains("CAfile: none"), row.name);
        QVERIFY2(info.contains(("CApath: " + (caFolder.isEmpty() ? systemFolder : row.caFolder)).toUtf8()), row.name);
        if (row.trusted) {
            QVERIFY2(!recorder.of(url, "finished").isEmpty(), row.name);
        } else {
            QVERIFY2(info.contains("SSL certificate problem"), info.constData());
            QCOMPARE(recorder.of(url, "failed").value(0).error, QString("Failed to initialize cURL"));
        }
    }
}

// The outcome table of the worker, one request per row, all at once.
void TstCurlManager::outcomesOfConcurrentRequests()
{
    m_server->setRoute("/ok", routeOf({answer(200, "hello body")}));
    m_server->setRoute("/empty", routeOf({answer(200)}));
    m_server->setRoute("/redirect", routeOf({answer(302, {}, "/redirect-target")}));
    m_server->setRoute("/redirect-target", routeOf({answer(200, "moved here")}));
    m_server->setRoute("/unavailable", routeOf({answer(503), answer(200, "recovered")}));
    m_server->setRoute("/missing", routeOf({answer(404)}));
    m_server->setRoute("/late-no-handle", routeOf({answer(404)}));
    TestRoute broken = routeOf({answer(503), answer(503), answer(200, "over http/1.1")});
    broken.breakHttp2 = true;
    m_server->setRoute("/h2-broken", broken);
    m_server->setRoute("/with%20space", routeOf({answer(200, "spaced out")}));
    m_server->setRoute("/ok?thrown", routeOf({answer(200, "after the throw")}));
    m_untrustedServer->setRoute("/ok%2Fcopy?sig=ab%3D%3D", routeOf({answer(200, "must not arrive")}));

    // Addresses that must never be fetched: a plain-HTTP listener that counts connections, a file.
    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost));
    int plainConnections = 0;
    connect(&plain, &QTcpServer::newConnection, &plain, [&] {
        ++plainConnections;
        plain.nextPendingConnection()->abort();  // a fetch that got here fails at once, and is counted
    });
    const QString plainAddress = QStringLiteral("127.0.0.1:%1/leak").arg(plain.serverPort());
    const QString secretFile = m_temp.filePath("secret.txt");
    QVERIFY(writeFile(secretFile, "secret"));
    m_server->setRoute("/loop", routeOf({answer(302, {}, "/loop")}));
    m_server->setRoute("/to-http", routeOf({answer(302, {}, ("http://" + plainAddress).toUtf8())}));
    m_server->setRoute("/to-file", routeOf({answer(302, {}, QUrl::fromLocalFile(secretFile).toEncoded())}));

    // Bodies around a small limit, with and without an announced length, over both protocols.
    const int limit = 64 * 1024;
    const auto body = [](int size, bool announced) {
        TestResponse response = answer(200, QByteArray(size, 'x'));
        response.announceLength = announced;
        return routeOf({response});
    };
    for (TlsTestServer *server : {m_server.get(), m_http1Server.get()}) {
        server->setRoute("/at-limit-announced", body(limit, true));
        server->setRoute("/at-limit-unannounced", body(limit, false));
        server->setRoute("/past-limit-announced", body(limit + 1, true));
        server->setRoute("/past-limit-unannounced", body(limit + 1, false));
    }

    const LogSlice log;
    CurlManager manager;
    CurlManager noHandles(nullptr, handlesFrom([] { return static_cast<CURL *>(nullptr); }));
    std::atomic_int handlesMade(0);
    CurlManager secondHandleFails(nullptr, handlesFrom([&handlesMade] {
        return handlesMade++ == 0 ? curl_easy_init() : nullptr;
    }));
    std::atomic_int throwsLeft(1);
    CurlManager throwing(nullptr, handlesFrom([&throwsLeft]() -> CURL * {
        if (throwsLeft-- > 0)
            throw std::bad_alloc();
        return curl_easy_init();
    }));
    TransferSetup smallLimit;
    smallLimit.maxResponseBytes = limit;
    CurlManager limited(nullptr, smallLimit);
    Recorder recorder(&manager), noHandleRecorder(&noHandles), secondHandleRecorder(&secondHandleFails),
        throwingRecorder(&throwing), limitedRecorder(&limited);

    const QUrl ok = m_server->url("/ok"), empty = m_server->url("/empty"), redirect = m_server->url("/redirect"),
               unavailable = m_server->url("/unavailable"), missing = m_server->url("/missing"),
               broken2 = m_server->url("/h2-broken"), untrusted = m_untrustedServer->url("/ok%2Fcopy?sig=ab%3D%3D"),
               noHandle = m_server->url("/no-handle"), lateNoHandle = m_server->url("/late-no-handle"),
               spaced = m_server->url("/with%20space"), loop = m_server->url("/loop"),
               toHttp = m_server->url("/to-http"), toFile = m_server->url("/to-file"),
               fileLink = QUrl::fromLocalFile(secretFile), ftpLink("ftp://" + plainAddress),
               thrown = m_server->url("/ok?thrown");
    QList<QUrl> limitedUrls;
    for (TlsTestServer *server : {m_server.get(), m_http1Server.get()}) {
        for (const char *target : {"/at-limit-announced", "/at-limit-unannounced", "/past-limit-announced", "/past-limit-unannounced"})
            limitedUrls << server->url(target);
    }
    for (const QUrl &url : {ok, empty, redirect, unavailable, missing, broken2, untrusted, spaced, loop, toHttp, toFile,
                            fileLink, ftpLink})
        manager.sendRequest(url);
    noHandles.sendRequest(noHandle);
    secondHandleFails.sendRequest(lateNoHandle);
    throwing.sendRequest(thrown);
    for (const QUrl &url : limitedUrls)
        limited.sendRequest(url);

    const auto allEnded = [&] {
        for (const QUrl &url : {ok, empty, redirect, unavailable, missing, broken2, untrusted, spaced, loop, toHttp,
                                toFile, fileLink, ftpLink}) {
            if (!recorder.finals(url))
                return false;
        }
        for (const QUrl &url : limitedUrls) {
            if (!limitedRecorder.finals(url))
                return false;
        }
        return noHandleRecorder.finals(noHandle) && secondHandleRecorder.finals(lateNoHandle)
               && throwingRecorder.finals(thrown);
    };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(), kWait);
    drainWorkers();

    const QString peerRefused = textOf(CURLE_PEER_FAILED_VERIFICATION);
    struct Expected
    {
        const Recorder *recorder;
        QUrl url;
        QString kind;
        QByteArray body;
        QString error;
    };
    QList<Expected> table{
        {&recorder, ok, "finished", "hello body", {}},
        {&recorder, empty, "finished", "", {}},
        {&recorder, redirect, "finished", "moved here", {}},
        {&recorder, unavailable, "finished", "recovered", {}},
        {&recorder, broken2, "finished", "over http/1.1", {}},
        {&recorder, missing, "failed", {}, "HTTP 404 from " + missing.toString()},
        {&recorder, untrusted, "failed", {}, peerRefused},
        {&noHandleRecorder, noHandle, "failed", {}, "Failed to initialize cURL"},
        {&secondHandleRecorder, lateNoHandle, "failed", {}, "Failed to initialize cURL"},
        {&throwingRecorder, thrown, "failed", {}, "Request failed unexpectedly: std::bad_alloc"},
        {&recorder, spaced, "finished", "spaced out", {}},
        {&recorder, loop, "failed", {}, textOf(CURLE_TOO_MANY_REDIRECTS)},
        {&recorder, toHttp, "failed", {}, textOf(CURLE_UNSUPPORTED_PROTOCOL)},
        {&recorder, toFile, "failed", {}, textOf(CURLE_UNSUPPORTED_PROTOCOL)},
        {&recorder, fileLink, "failed", {}, textOf(CURLE_UNSUPPORTED_PROTOCOL)},
        {&recorder, ftpLink, "failed", {}, textOf(CURLE_UNSUPPORTED_PROTOCOL)},
    };
    for (const QUrl &url : limitedUrls) {
        const bool fits = url.path().startsWith("/at-limit");
        table.append({&limitedRecorder, url, fits ? "finished" : "failed", fits ? QByteArray(limit, 'x') : QByteArray(),
                      fits ? QString() : textOf(CURLE_WRITE_ERROR)});
    }
    for (const Expected &row : table) {
        const QList<Recorder::Event> events = row.recorder->of(row.url);
        const QString name = row.url.toString();
        QVERIFY2(!events.isEmpty(), qPrintable(name));
        QCOMPARE(row.recorder->finals(row.url), 1);
        // Progress first, the one final signal last.
        QVERIFY2(events.last().kind == row.kind && events.last().error == row.error,
                 qPrintable(name + ": " + events.last().kind + ' ' + events.last().error));
        QCOMPARE(events.last().body, row.body);
        for (int i = 0; i + 1 < events.size(); ++i)
            QCOMPARE(events.at(i).kind, QString("progress"));
    }
    QVERIFY(recorder.of(m_server->url("/redirect-target")).isEmpty());

    // Non-2xx answers: five warnings, then the final failure naming the last status.
    const QString missingText = missing.toString();
    QStringList expectedMissing;
    for (int attempt = 1; attempt <= 5; ++attempt)
        expectedMissing << "WARN CurlManager Request completed but got HTTP 404 for URL: " + missingText;
    expectedMissing << "ERROR CurlManager Final failure for " + missingText + ". Error: HTTP 404 from " + missingText;
    QCOMPARE(log.workerLines(missingText), expectedMissing);
    QCOMPARE(m_server->hits("/missing"), 5);

    // Retry lines of all rows: /missing, the untrusted host, the five addresses that must not be
    // fetched and the four bodies past the limit 1..4, /unavailable 1, /h2-broken 1..3, the late
    // missing handle 1.
    const QList<int> retries{14, 12, 12, 11};
    for (int pause = 1; pause <= 4; ++pause)
        QCOMPARE(log.count(QString("Retrying in %1s...").arg(pause)), retries.at(pause - 1));

    // An untrusted certificate fails all five attempts in the handshake. The URL's escapes ("%2F",
    // "%3D") appear in the log as they are.
    const QString untrustedText = untrusted.toString();
    QVERIFY2(untrustedText.endsWith("/ok%2Fcopy?sig=ab%3D%3D"), qPrintable(untrustedText));
    const QStringList untrustedLines = log.linesMentioning(untrustedText);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const QString failed = "ERROR CurlManager Attempt #" + QString::number(attempt) + " failed for " + untrustedText
                               + " | CURLcode=60 (" + peerRefused + " | ";
        QVERIFY2(untrustedLines.filter(failed).size() == 1, qPrintable(untrustedLines.join('\n')));
    }
    QCOMPARE(untrustedLines.last(), "ERROR CurlManager Final failure for " + untrustedText + ". Error: " + peerRefused);
    QCOMPARE(m_untrustedServer->connectionCount(), 5);
    QCOMPARE(m_untrustedServer->servedRequests().size(), 0);

    // A 503 that turns into 200.
    QCOMPARE(log.workerLines(unavailable.toString()),
             QStringList({"WARN CurlManager Request completed but got HTTP 503 for URL: " + unavailable.toString(),
                          "INFO CurlManager Request succeeded [200] for URL: " + unavailable.toString()}));

    // The HTTP/2 framing error: one switch warning, then every later attempt over HTTP/1.1.
    const QString brokenText = broken2.toString();
    const QStringList brokenLines = log.workerLines(brokenText);
    QCOMPARE(brokenLines.size(), 7);
    QVERIFY2(brokenLines.at(0).startsWith("ERROR CurlManager Attempt #1 failed for " + brokenText + " | CURLcode=16 ("
                                          + QString::fromUtf8(curl_easy_strerror(CURLE_HTTP2))),
             qPrintable(brokenLines.at(0)));
    QCOMPARE(brokenLines.mid(1), QStringList({
        "WARN CurlManager Attempt #2 using HTTP/1.1 for " + brokenText,
        "WARN CurlManager Request completed but got HTTP 503 for URL: " + brokenText,
        "WARN CurlManager Attempt #3 using HTTP/1.1 for " + brokenText,
        "WARN CurlManager Request completed but got HTTP 503 for URL: " + brokenText,
        "WARN CurlManager Attempt #4 using HTTP/1.1 for " + brokenText,
        "INFO CurlManager Request succeeded [200] for URL: " + brokenText}));
    QCOMPARE(log.count("HTTP/2 error, retrying with HTTP/1.1..."), 1);
    QByteArrayList protocols;
    for (const ServedRequest &request : m_server->servedRequests()) {
        if (request.target == "/h2-broken")
            protocols << request.protocol;
    }
    QCOMPARE(protocols, QByteArrayList({"h2", "http/1.1", "http/1.1", "http/1.1"}));

    // The handle factory failing, on the first attempt or a later one.
    QCOMPARE(log.workerLines(noHandle.toString()),
             QStringList({"ERROR CurlManager Failed to initialize cURL for URL: " + noHandle.toString()}));
    QCOMPARE(log.workerLines(lateNoHandle.toString()),
             QStringList({"WARN CurlManager Request completed but got HTTP 404 for URL: " + lateNoHandle.toString(),
                          "ERROR CurlManager Failed to initialize cURL for URL: " + lateNoHandle.toString()}));

    // A redirect loop ends after the first request and 30 redirects, on every attempt; redirects
    // to plain HTTP or to a file, and links other than HTTP(S), are refused without fetching them.
    QCOMPARE(m_server->hits("/loop"), 5 * 31);
    for (const QUrl &url : {toHttp, toFile})
        QCOMPARE(m_server->hits(url.path().toUtf8()), 5);
    QCoreApplication::processEvents();
    QCOMPARE(plainConnections, 0);
    QVERIFY(!plain.hasPendingConnections());

    // An exception inside a run still ends it with one failure and frees the URL.
    QCOMPARE(log.workerLines(thrown.toString()),
             QStringList({"ERROR CurlManager Request failed unexpectedly for " + thrown.toString() + ": std::bad_alloc"}));

    // A body past the limit is refused on every attempt with libcurl's write error.
    for (const QUrl &url : limitedUrls) {
        if (url.path().startsWith("/at-limit"))
            continue;
        const QStringList lines = log.workerLines(url.toString());
        QCOMPARE(lines.filter(" failed for " + url.toString() + " | CURLcode=23 (").size(), 5);
        QCOMPARE(lines.last(), "ERROR CurlManager Final failure for " + url.toString() + ". Error: " + textOf(CURLE_WRITE_ERROR));
    }
    QCOMPARE(log.count("Response body exceeds the limit of 65536 bytes."), 4 * 5);
    for (TlsTestServer *server : {m_server.get(), m_http1Server.get()}) {
        QCOMPARE(server->hits("/past-limit-announced"), 5);
        server->setRoute("/past-limit-announced", body(limit / 2, true));
    }

    // Both URLs can be sent again, and now succeed.
    const QUrl pastLimit = m_server->url("/past-limit-announced");
    limited.sendRequest(pastLimit);
    throwing.sendRequest(thrown);
    QTRY_VERIFY_WITH_TIMEOUT(limitedRecorder.finals(pastLimit) == 2 && throwingRecorder.finals(thrown) == 2, kWait);
    QCOMPARE(limitedRecorder.of(pastLimit).last().body, QByteArray(limit / 2, 'x'));
    QCOMPARE(throwingRecorder.of(thrown).last().body, QByteArray("after the throw"));

    // Headers sent with every request; progress can start at zero with an unknown total.
    for (const ServedRequest &request : m_server->servedRequests())
        QCOMPARE(request.userAgent, QByteArray("Korvane Installer"));
    const QList<Recorder::Event> okProgress = recorder.of(ok, "progress");
    QVERIFY(!okProgress.isEmpty());
    QCOMPARE(okProgress.first().downloaded, qint64(0));
    QCOMPARE(okProgress.last().downloaded, qint64(10));
}

void TstCurlManager::progressThrottleRules_data()
{
    // Steps: "report <downloaded> <total> queued|held", "wait <ms>" on the throttle's clock,
    // "deliver" (the receiver got the last report), "flush <downloaded> <total>" or "flush none".
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("first figure at once") << QStringList{"report 0 0 queued"};
    QTest::newRow("undelivered holds back, however long") << QStringList{
        "report 0 100 queued", "wait 5000", "report 10 100 held", "deliver", "report 20 100 queued"};
    QTest::newRow("delivered, the interval still holds back") << QStringList{
        "report 0 100 queued", "deliver", "wait 49", "report 10 100 held", "wait 1", "report 20 100 queued"};
    QTest::newRow("an unchanged figure is not sent again") << QStringList{
        "report 10 100 queued", "deliver", "wait 100", "report 10 100 held", "flush none"};
    QTest::newRow("the last held-back figure goes out at the end, once") << QStringList{
        "report 0 100 queued", "report 40 100 held", "report 100 100 held", "flush 100 100", "flush none"};
    QTest::newRow("nothing to flush after the last figure went out") << QStringList{
        "report 0 100 queued", "deliver", "wait 50", "report 100 100 queued", "flush none"};
    QTest::newRow("a held figure that returns to the queued one is not flushed") << QStringList{
        "report 5 100 queued", "report 9 100 held", "report 5 100 held", "flush none"};
    QTest::newRow("flushed figure counts as in flight") << QStringList{
        "report 0 100 queued", "deliver", "report 10 100 held", "flush 10 100", "wait 60", "report 20 100 held"};
}

// The throttle's rule on a clock of the test's own.
void TstCurlManager::progressThrottleRules()
{
    QFETCH(QStringList, steps);
    ProgressThrottle::TimePoint now{};
    ProgressThrottle throttle([&now] { return now; });
    for (const QString &step : steps) {
        const QStringList word = step.split(' ');
        if (word.at(0) == "report") {
            const bool queued = throttle.admit(word.at(1).toLongLong(), word.at(2).toLongLong());
            QVERIFY2(queued == (word.at(3) == "queued"), qPrintable(step));
        } else if (word.at(0) == "wait") {
            now += std::chrono::milliseconds(word.at(1).toInt());
        } else if (word.at(0) == "deliver") {
            throttle.deliveryMark()->store(false);
        } else if (word.at(0) == "flush") {
            qint64 downloaded = -1, total = -1;
            const bool held = throttle.takeHeldBack(&downloaded, &total);
            const QString got = held ? QStringLiteral("%1 %2").arg(downloaded).arg(total) : QStringLiteral("none");
            QCOMPARE(got, word.mid(1).join(' '));
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
}

// Progress signals per download stay few whatever libcurl's callback rate: two bodies of very
// different size, paced by the server over the same ten ticks, over both protocols, end up under
// the same bound, and the last report before the body is its full size. libcurl 8 calls back after
// every small read, so unthrottled the smaller body alone brings hundreds of reports. An unpaced
// body arrives within one interval, so its full size is reported only by the report held back.
void TstCurlManager::progressSignalsBoundedPerDownload()
{
    const int ticks = 10;
    const int tickMs = 100;
    // Ten ticks take a second; a report each 50 ms at most, a few more at the start and the end.
    const int bound = 60;
    QList<QUrl> urls;
    QHash<QUrl, qint64> sizes;
    for (TlsTestServer *server : {m_server.get(), m_http1Server.get()}) {
        for (qint64 size : {qint64(1) << 20, qint64(8) << 20}) {
            const QByteArray target = "/paced-" + QByteArray::number(size);
            server->setRoute(target, routeOf({pacedBody(size, int(size / ticks), tickMs)}));
            urls << server->url(QString::fromLatin1(target));
            sizes.insert(urls.last(), size);
        }
        const qint64 size = qint64(1) << 20;
        server->setRoute("/unpaced", routeOf({answer(200, QByteArray(int(size), 'u'))}));
        urls << server->url("/unpaced");
        sizes.insert(urls.last(), size);
    }

    CurlManager manager;
    Recorder recorder(&manager);
    for (const QUrl &url : urls)
        manager.sendRequest(url);
    const auto allEnded = [&] {
        for (const QUrl &url : urls) {
            if (!recorder.finals(url))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(), kWait);
    drainWorkers();

    for (const QUrl &url : urls) {
        const QList<Recorder::Event> events = recorder.of(url);
        const qint64 size = sizes.value(url);
        const QString name = url.toString();
        QCOMPARE(events.last().kind, QString("finished"));
        QCOMPARE(events.last().body.size(), int(size));
        const QList<Recorder::Event> progress = recorder.of(url, "progress");
        QVERIFY2(progress.size() >= 2 && progress.size() <= bound,
                 qPrintable(QStringLiteral("%1: %2 progress signals").arg(name).arg(progress.size())));
        QCOMPARE(events.at(events.size() - 2).kind, QString("progress"));
        QCOMPARE(events.at(events.size() - 2).downloaded, size);
        QCOMPARE(events.at(events.size() - 2).total, size);
        qInfo("%s: %d progress signals", qPrintable(name), int(progress.size()));
    }
}

// The pauses of a request that fails five times: 1, 2, 3 and 4 seconds, each one after an attempt
// reached the server and before the next, and none after the last.
void TstCurlManager::pausesBetweenAttempts()
{
    m_server->setRoute("/always-missing", routeOf({answer(404)}));
    const QUrl url = m_server->url("/always-missing");
    TransferSetup setup;
    const auto pause = std::make_shared<RecordingPause>([this] { return m_server->hits("/always-missing"); });
    setup.retryPause = pause;

    const LogSlice log;
    CurlManager manager(nullptr, setup);
    Recorder recorder(&manager);
    manager.sendRequest(url);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finals(url), 1, kWait);
    drainWorkers();

    QCOMPARE(recorder.of(url, "failed").value(0).error, "HTTP 404 from " + url.toString());
    QCOMPARE(m_server->hits("/always-missing"), 5);
    const QList<QPair<int, int>> expected{{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    QCOMPARE(pause->pauses(), expected);
    QStringList retryLines;
    for (const LogEntry &entry : log.entries()) {
        if (entry.message.startsWith("Retrying in "))
            retryLines << entry.message;
    }
    QCOMPARE(retryLines, QStringList({"Retrying in 1s...", "Retrying in 2s...", "Retrying in 3s...", "Retrying in 4s..."}));
}

// The program's pause lasts its length on the steady clock (never less), ends at once when
// interrupted, and afterwards no longer waits at all. The hour-long pauses run on detached threads,
// so one that failed to end fails the test at its timeout instead of hanging it.
void TstCurlManager::clockPauseWaitsUntilInterrupted()
{
    const auto pause = std::make_shared<ClockRetryPause>();
    QElapsedTimer clock;
    clock.start();
    pause->wait(std::chrono::seconds(1));
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));

    const auto hourLongPause = [pause] {
        auto ended = std::make_shared<std::promise<void>>();
        std::future<void> end = ended->get_future();
        std::thread([pause, ended] {
            pause->wait(std::chrono::hours(1));
            ended->set_value();
        }).detach();
        return end;
    };
    const std::future<void> waiting = hourLongPause();
    QVERIFY(waiting.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout);
    pause->interrupt();
    QVERIFY(waiting.wait_for(std::chrono::milliseconds(kWait)) == std::future_status::ready);
    const std::future<void> later = hourLongPause();
    QVERIFY(later.wait_for(std::chrono::milliseconds(kWait)) == std::future_status::ready);
}

void TstCurlManager::duplicateRefusedWhileOtherQueryRuns()
{
    TestRoute held = routeOf({answer(200, "released")});
    held.held = true;
    m_server->setRoute("/held?copy=1", held);
    m_server->setRoute("/held?copy=2", held);
    const QUrl first = m_server->url("/held?copy=1"), second = m_server->url("/held?copy=2");

    const LogSlice log;
    CurlManager manager;
    Recorder recorder(&manager);
    manager.sendRequest(first);
    manager.sendRequest(first);
    manager.sendRequest(second);

    // Both queries reach the server while neither has been answered: they run in parallel.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->hits("/held?copy=1") == 1 && m_server->hits("/held?copy=2") == 1, kWait);
    QCOMPARE(recorder.finals(first) + recorder.finals(second), 0);
    m_server->release("/held?copy=1");
    m_server->release("/held?copy=2");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.finals(first) == 1 && recorder.finals(second) == 1, kWait);
    drainWorkers();

    QCOMPARE(recorder.finals(first), 1);
    QCOMPARE(recorder.of(first, "finished").first().body, QByteArray("released"));
    QCOMPARE(m_server->hits("/held?copy=1"), 1);
    QCOMPARE(log.linesMentioning(first.toString()),
             QStringList({"INFO CurlManager Request sent for URL: " + first.toString(),
                          "WARN CurlManager Request already in progress for: " + first.toString(),
                          "INFO CurlManager Request succeeded [200] for URL: " + first.toString()}));

    // Once the entry is gone the same URL may be sent again.
    manager.sendRequest(first);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->hits("/held?copy=1"), 2, kWait);
    m_server->release("/held?copy=1");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.finals(first) == 2, kWait);
}

void TstCurlManager::cancelMidTransfer_data()
{
    QTest::addColumn<bool>("http1Only");
    QTest::newRow("h2") << false;
    QTest::newRow("http/1.1") << true;
}

void TstCurlManager::cancelMidTransfer()
{
    QFETCH(bool, http1Only);
    TlsTestServer &server = http1Only ? *m_http1Server : *m_server;
    server.setRoute("/slow", routeOf({pacedBody(64 << 20, 2048, 20)}));
    const QUrl url = server.url("/slow");

    const LogSlice log;
    CurlManager manager;
    Recorder recorder(&manager);
    manager.sendRequest(url);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.of(url, "progress").isEmpty()
                                 && recorder.of(url, "progress").last().downloaded > 0,
                             kWait);
    manager.cancelAllRequests();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finals(url), 1, kWait);
    drainWorkers();

    QCOMPARE(recorder.finals(url), 1);
    QCOMPARE(recorder.events.last().kind, QString("failed"));
    QCOMPARE(recorder.events.last().error, QString("Request was cancelled."));
    QCOMPARE(server.hits("/slow"), 1);
    QCOMPARE(server.servedRequests().last().protocol, http1Only ? QByteArray("http/1.1") : QByteArray("h2"));

    const QString text = url.toString();
    const QStringList lines = log.workerLines(text);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), "INFO progress_callback Request cancelled by flag for URL: " + text);
    QVERIFY2(lines.at(1).startsWith("ERROR CurlManager Attempt #1 failed for " + text + " | CURLcode=42 ("),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), "INFO CurlManager Request cancelled mid-transfer for URL: " + text);
    QCOMPARE(log.count("Retrying in 1s..."), 0);
}

// A flag raised during a pause: the pause ends, the next attempt stops at its first progress report.
// The second attempt's handle is made only once the flag is up, so the flag is always raised before
// that attempt starts, however late the test gets to it.
void TstCurlManager::cancelDuringPause()
{
    m_server->setRoute("/paused", routeOf({answer(404)}));
    const QUrl url = m_server->url("/paused");
    std::promise<void> raised;
    std::shared_future<void> flagRaised = raised.get_future().share();
    std::atomic_int handlesMade(0);
    const LogSlice log;
    CurlManager manager(nullptr, handlesFrom([&] {
        if (handlesMade++ == 1)
            flagRaised.wait();
        return curl_easy_init();
    }));
    Recorder recorder(&manager);
    manager.sendRequest(url);
    QTRY_VERIFY_WITH_TIMEOUT(log.count("Retrying in 1s...") == 1, kWait);
    manager.cancelAllRequests();
    raised.set_value();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finals(url), 1, kWait);
    drainWorkers();

    QCOMPARE(recorder.finals(url), 1);
    QCOMPARE(recorder.of(url, "failed").first().error, QString("Request was cancelled."));
    const QString text = url.toString();
    const QStringList lines = log.workerLines(text);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), "WARN CurlManager Request completed but got HTTP 404 for URL: " + text);
    QCOMPARE(lines.at(1), "INFO progress_callback Request cancelled by flag for URL: " + text);
    QVERIFY2(lines.at(2).startsWith("ERROR CurlManager Attempt #2 failed for " + text + " | CURLcode=42 ("),
             qPrintable(lines.at(2)));
    QCOMPARE(lines.at(3), "INFO CurlManager Request cancelled mid-transfer for URL: " + text);
    QCOMPARE(log.count("Retrying in 2s..."), 0);
    QCOMPARE(handlesMade.load(), 2);
    QCOMPARE(m_server->hits("/paused"), 1);
}

void TstCurlManager::cancelWithNothingInFlightOnlyLogs()
{
    CurlManager manager;
    Recorder recorder(&manager);
    const LogSlice log;
    manager.cancelAllRequests();
    QCoreApplication::sendPostedEvents();
    const QList<LogEntry> entries = log.entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().message, QString("Cancelling all active requests..."));
    QVERIFY(recorder.events.isEmpty());
}

// Destroying the manager while one transfer streams, one waits for its answer and one sleeps
// between attempts: the flags go up first, every worker ends (and says so) before libcurl is cleaned
// up, and no worker logs anything afterwards. The sleeper's pause is cut short.
void TstCurlManager::destructionWaitsForTransfersAndPauses()
{
    m_server->setRoute("/streaming", routeOf({pacedBody(64 << 20, 2048, 20)}));
    TestRoute held = routeOf({answer(200, "never")});
    held.held = true;
    m_server->setRoute("/waiting", held);
    m_server->setRoute("/sleeping", routeOf({answer(404)}));
    const QUrl streaming = m_server->url("/streaming"), waiting = m_server->url("/waiting"),
               sleeping = m_server->url("/sleeping");

    const LogSlice log;
    auto manager = std::make_unique<CurlManager>();
    Recorder recorder(manager.get());
    for (const QUrl &url : {streaming, waiting, sleeping})
        manager->sendRequest(url);
    QTRY_VERIFY_WITH_TIMEOUT(log.count("Retrying in 1s...") == 1 && m_server->hits("/waiting") == 1
                                 && !recorder.of(streaming, "progress").isEmpty()
                                 && recorder.of(streaming, "progress").last().downloaded > 0,
                             kWait);
    QElapsedTimer closing;
    closing.start();
    manager.reset();
    qInfo("The manager took %lld ms to close with three requests in flight.", closing.elapsed());
    // Left to run, the sleeper would log its second attempt within a second; give it the chance.
    QTest::qWait(1500);

    QStringList messages;
    for (const LogEntry &entry : log.entries()) {
        if (entry.category != "Test")
            messages << entry.message;
    }
    const int cancelling = messages.indexOf("Cancelling all active requests...");
    const int cleanedUp = messages.indexOf("cURL cleaned up.");
    QVERIFY2(cancelling >= 0 && cleanedUp == messages.size() - 1, qPrintable(messages.join('\n')));
    for (const QUrl &url : {streaming, waiting, sleeping}) {
        const int ended = messages.indexOf("Request cancelled mid-transfer for URL: " + url.toString());
        QVERIFY2(ended > cancelling && ended < cleanedUp, qPrintable(url.toString() + '\n' + messages.join('\n')));
    }
    QVERIFY2(!messages.contains("Retrying in 2s..."), qPrintable(messages.join('\n')));
}

// Each request's manager asks a scripted seam; a real CONNECT proxy on 127.0.0.1 forwards the tunnels.
void TstCurlManager::systemProxyAskedBeforeEveryAttempt()
{
    ConnectProxy forwardProxy;
    QVERIFY(forwardProxy.start());
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(forwardProxy.port());
    const QString unreachable = QStringLiteral("127.0.0.1:%1").arg(closedPort);

    m_server->setRoute("/via-proxy", routeOf({answer(503), answer(200, "through the proxy")}));
    m_server->setRoute("/settings-changed", routeOf({answer(503), answer(200, "proxy picked up")}));
    m_server->setRoute("/direct", routeOf({answer(200, "direct")}));
    m_server->setRoute("/with-credentials", routeOf({answer(200, "authenticated")}));
    m_server->setRoute("/unreachable-proxy", routeOf({answer(200, "must not arrive")}));
    struct Case
    {
        QString target;
        QStringList answers;
        QString error;    // empty: the body arrives
        int proxyLines;   // "Using proxy" lines expected
    };
    const QList<Case> cases{
        {"/via-proxy", {proxy}, {}, 2},
        {"/settings-changed", {QString(), proxy}, {}, 1},
        {"/direct", {QString()}, {}, 0},
        {"/with-credentials", {"http://korvane:secret-word@" + proxy}, {}, 1},
        {"/unreachable-proxy", {unreachable}, textOf(CURLE_COULDNT_CONNECT), 5},
    };

    const LogSlice log;
    std::vector<std::shared_ptr<ScriptedProxy>> seams;
    std::vector<std::unique_ptr<CurlManager>> managers;
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (const Case &row : cases) {
        seams.push_back(std::make_shared<ScriptedProxy>(row.answers));
        managers.push_back(std::make_unique<CurlManager>(nullptr, proxiedBy(seams.back())));
        recorders.push_back(std::make_unique<Recorder>(managers.back().get()));
        managers.back()->sendRequest(m_server->url(row.target));
    }
    const auto allEnded = [&] {
        for (size_t i = 0; i < recorders.size(); ++i) {
            if (!recorders[i]->finals(m_server->url(cases.at(int(i)).target)))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(), kWait);
    drainWorkers();

    for (int i = 0; i < cases.size(); ++i) {
        const Case &row = cases.at(i);
        const QUrl url = m_server->url(row.target);
        const QString text = url.toString();
        const QList<Recorder::Event> finals = recorders[size_t(i)]->of(url, row.error.isEmpty() ? "finished" : "failed");
        QVERIFY2(finals.size() == 1, qPrintable(row.target));
        QCOMPARE(finals.first().error, row.error);
        // Asked with the whole URL before every attempt.
        const int attempts = row.error.isEmpty() ? m_server->hits(row.target.toUtf8()) : 5;
        QCOMPARE(seams[size_t(i)]->asked(), QStringList(QVector<QString>(attempts, url.toEncoded()).toList()));
        const QStringList lines = log.workerLines(text).filter("Using proxy ");
        QCOMPARE(lines.size(), row.proxyLines);
        for (const QString &line : lines) {
            const QString shown = row.target == "/with-credentials" ? "http://" + proxy
                                  : row.target == "/unreachable-proxy" ? unreachable : proxy;
            QCOMPARE(line, "INFO CurlManager Using proxy " + shown + " for " + text);
        }
    }
    // Every proxied attempt that reached the proxy went through a tunnel to the server.
    const QByteArray serverAddress = QStringLiteral("127.0.0.1:%1").arg(m_server->port()).toLatin1();
    QCOMPARE(forwardProxy.tunnels(), QList<QByteArray>() << serverAddress << serverAddress << serverAddress
                                                         << serverAddress);
    QCOMPARE(m_server->hits("/unreachable-proxy"), 0);
    const QStringList unreachableLines = log.workerLines(m_server->url("/unreachable-proxy").toString());
    QCOMPARE(unreachableLines.filter(" | CURLcode=7 (" + textOf(CURLE_COULDNT_CONNECT)).size(), 5);
    // Credentials never reach the log.
    for (const LogEntry &entry : log.entries())
        QVERIFY2(!entry.message.contains("secret-word"), qPrintable(entry.message));
}

QTEST_GUILESS_MAIN(TstCurlManager)
#include "tst_curl_manager.moc"
