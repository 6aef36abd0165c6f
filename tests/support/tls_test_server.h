#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QVector>

#include <functional>

class TlsServerCore;

// One answer of the test server. A body is either given whole, or produced on the fly
// (generatedSize bytes of a fixed pattern, for large downloads), and may be paced.
struct TestResponse
{
    int status = 200;
    QByteArray body;
    QByteArray location;        // Location header of a redirect
    qint64 generatedSize = -1;  // >= 0: a produced body of this size instead of `body`
    int paceBytes = 0;          // > 0: send this many body bytes per tick ...
    int paceIntervalMs = 0;     // ... every this many milliseconds
    bool announceLength = true; // false: no Content-Length (HTTP/1.1 then ends the body by closing)
};

// What the server does for one path (query included).
struct TestRoute
{
    QVector<TestResponse> responses;  // served in turn; the last one repeats
    bool breakHttp2 = false;          // over h2: SETTINGS then GOAWAY with last-stream-id 0
    bool held = false;                // requests wait until release() before being answered
};

struct ServedRequest
{
    QByteArray target;    // path and query as requested
    QByteArray protocol;  // "h2" or "http/1.1"
    QByteArray userAgent;
    qint64 receivedAtMs = 0;  // since the server started
};

// A programmable HTTPS server on 127.0.0.1 (random port) speaking HTTP/1.1 and HTTP/2 (ALPN),
// running on a thread of its own so that the thread under test may block.
class TlsTestServer
{
public:
    // certificateFile and keyFile are PEM; alpn lists the protocols offered, in order of preference.
    TlsTestServer(const QString &certificateFile, const QString &keyFile,
                  const QList<QByteArray> &alpn = {"h2", "http/1.1"});
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer &) = delete;
    TlsTestServer &operator=(const TlsTestServer &) = delete;

    bool start();
    quint16 port() const { return m_port; }
    QUrl url(const QString &target) const;

    void setRoute(const QByteArray &target, const TestRoute &route);
    void release(const QByteArray &target);

    QList<ServedRequest> servedRequests() const;
    int hits(const QByteArray &target) const;
    int connectionCount() const;

private:
    void runInServerThread(const std::function<void()> &call);

    QThread m_thread;
    TlsServerCore *m_core = nullptr;
    quint16 m_port = 0;
};

// Test CA, a server certificate it signs for 127.0.0.1 and localhost, and a second server
// certificate signed by a CA nobody trusts; made with the openssl command in a folder.
struct TestCertificates
{
    QString caFile;
    QString serverCertificate;
    QString serverKey;
    QString untrustedCertificate;
    QString untrustedKey;

    // Returns false (and fills error) when openssl fails.
    bool generate(const QString &folder, QString *error);
};
