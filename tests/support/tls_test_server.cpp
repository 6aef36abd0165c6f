#include "tls_test_server.h"

#include <nghttp2/nghttp2.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>
#include <future>
#include <memory>
#include <mutex>

namespace {
const qint64 kWriteHighWater = 1 << 20;

QByteArray patternChunk()
{
    static const QByteArray chunk = [] {
        QByteArray bytes(64 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char('a' + i % 26);
        return bytes;
    }();
    return chunk;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray frame(quint8 type, quint8 flags, quint32 streamId, const QByteArray &payload = {})
{
    QByteArray bytes;
    const quint32 length = quint32(payload.size());
    bytes.append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    bytes.append(char(type)).append(char(flags));
    bytes.append(char(streamId >> 24)).append(char(streamId >> 16)).append(char(streamId >> 8)).append(char(streamId));
    return bytes + payload;
}

// The bytes that make libcurl end an HTTP/2 transfer with CURLE_HTTP2: a valid SETTINGS frame and
// then GOAWAY with PROTOCOL_ERROR that counts the request's stream (1) as taken, so the stream dies
// with the connection. With last-stream-id 0 the stream would merely be refused, which libcurl 8
// retries on new connections by itself and then ends with a receive error instead.
QByteArray http2Breakage()
{
    const QByteArray goAway("\x00\x00\x00\x01\x00\x00\x00\x01", 8);
    return frame(0x4, 0, 0) + frame(0x7, 0, 0, goAway);
}
} // namespace

// A response body as it leaves the server: whole, produced, and possibly paced.
class BodySource
{
public:
    explicit BodySource(const TestResponse &response)
        : m_response(response)
        , m_total(response.generatedSize >= 0 ? response.generatedSize : response.body.size())
        , m_allowance(response.paceBytes > 0 ? 0 : m_total)
    {
    }

    qint64 total() const { return m_total; }
    bool finished() const { return m_sent >= m_total; }
    bool paced() const { return m_response.paceBytes > 0; }
    int paceInterval() const { return m_response.paceIntervalMs; }
    void tick() { m_allowance = std::min(m_total, m_allowance + m_response.paceBytes); }

    // Up to max bytes that may be sent now; empty while a paced body waits for its next tick.
    QByteArray take(qint64 max)
    {
        const qint64 count = std::min(max, m_allowance - m_sent);
        if (count <= 0)
            return {};
        QByteArray bytes;
        if (m_response.generatedSize >= 0) {
            const QByteArray chunk = patternChunk();
            const qint64 offset = m_sent % chunk.size();
            bytes = chunk.mid(int(offset), int(std::min<qint64>(count, chunk.size() - offset)));
        } else {
            bytes = m_response.body.mid(int(m_sent), int(count));
        }
        m_sent += bytes.size();
        return bytes;
    }

private:
    TestResponse m_response;
    qint64 m_total;
    qint64 m_allowance;
    qint64 m_sent = 0;
};

class TlsServerCore : public QTcpServer
{
    Q_OBJECT
public:
    TlsServerCore(const QSslConfiguration &configuration)
        : m_configuration(configuration)
    {
        m_clock.start();
    }

    // Routing, counted per request; safe from any thread.
    TestRoute route(const QByteArray &target, TestResponse *response, const QByteArray &protocol,
                    const QByteArray &userAgent)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_served.append({target, protocol, userAgent, m_clock.elapsed()});
        TestRoute route = m_routes.value(target);
        if (route.responses.isEmpty())
            route.responses.append(TestResponse{404, "not found"});
        if (route.breakHttp2 && protocol == "h2")
            return route;
        const int served = m_answered[target]++;
        *response = route.responses.at(std::min(served, route.responses.size() - 1));
        return route;
    }

    void setRoute(const QByteArray &target, const TestRoute &route)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_routes.insert(target, route);
        m_answered.remove(target);
    }

    QList<ServedRequest> served() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_served;
    }

    int connections() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connections;
    }

    // Calls queued by other threads, handed over under the mutex so that ThreadSanitizer sees them.
    void queueCall(std::function<void()> call)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pendingCalls.push_back(std::move(call));
        }
        QMetaObject::invokeMethod(this, "runPendingCalls", Qt::QueuedConnection);
    }

    // May delete this object: touches nothing of it after the last call.
    Q_INVOKABLE void runPendingCalls()
    {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            calls.swap(m_pendingCalls);
        }
        for (const auto &call : calls)
            call();
    }

signals:
    void released(const QByteArray &target);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class TestConnection;
    QSslConfiguration m_configuration;
    mutable std::mutex m_mutex;
    QHash<QByteArray, TestRoute> m_routes;
    QHash<QByteArray, int> m_answered;
    QList<ServedRequest> m_served;
    int m_connections = 0;
    std::vector<std::function<void()>> m_pendingCalls;
    QElapsedTimer m_clock;
};

// One accepted connection: TLS, then HTTP/1.1 or HTTP/2 as ALPN decided.
class TestConnection : public QObject
{
    Q_OBJECT
public:
    TestConnection(TlsServerCore *core, qintptr descriptor)
        : QObject(core)
        , m_core(core)
        , m_socket(new QSslSocket(this))
    {
        connect(m_socket, &QSslSocket::encrypted, this, &TestConnection::onEncrypted);
        connect(m_socket, &QSslSocket::readyRead, this, &TestConnection::onReadyRead);
        connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &TestConnection::pump);
        connect(m_socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        connect(m_socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                [this] { m_socket->abort(); deleteLater(); });
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                deleteLater();
        });
        connect(core, &TlsServerCore::released, this, &TestConnection::onReleased);
        m_socket->setSocketDescriptor(descriptor);
        m_socket->setSslConfiguration(core->m_configuration);
        m_socket->startServerEncryption();
    }

    ~TestConnection() override
    {
        if (m_session)
            nghttp2_session_del(m_session);
    }

private:
    struct Stream
    {
        int32_t id = 0;
        QByteArray target;
        QByteArray userAgent;
        std::unique_ptr<BodySource> body;
        QTimer *pacer = nullptr;
    };

    void onEncrypted()
    {
        m_http2 = m_socket->sslConfiguration().nextNegotiatedProtocol() == "h2";
        if (m_http2)
            startHttp2();
        onReadyRead();
    }

    void onReadyRead()
    {
        if (!m_socket->isEncrypted())
            return;
        const QByteArray data = m_socket->readAll();
        if (m_broken || data.isEmpty())
            return;
        if (m_http2) {
            m_inReceive = true;
            const ssize_t consumed = nghttp2_session_mem_recv(
                m_session, reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
            m_inReceive = false;
            if (consumed < 0) {
                m_socket->disconnectFromHost();
                return;
            }
            pump();
        } else {
            readHttp1(data);
        }
    }

    // ---- HTTP/1.1: one request per connection, answered with Connection: close.
    void readHttp1(const QByteArray &data)
    {
        m_http1Input += data;
        if (m_http1Stream || !m_http1Input.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = m_http1Input.left(m_http1Input.indexOf("\r\n\r\n")).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        m_http1Stream.reset(new Stream);
        m_http1Stream->target = requestLine.value(1);
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("user-agent:"))
                m_http1Stream->userAgent = line.mid(11).trimmed();
        }
        dispatch(m_http1Stream.get());
    }

    void dispatch(Stream *stream)
    {
        TestResponse response;
        const TestRoute route = m_core->route(stream->target, &response, m_http2 ? "h2" : "http/1.1",
                                              stream->userAgent);
        if (route.breakHttp2 && m_http2) {
            m_broken = true;
            m_socket->write(http2Breakage());
            m_socket->disconnectFromHost();
            return;
        }
        if (route.held) {
            m_held.append({stream, response});
            return;
        }
        respond(stream, response);
    }

    void onReleased(const QByteArray &target)
    {
        const auto held = m_held;
        m_held.clear();
        for (const auto &entry : held) {
            if (entry.first->target == target)
                respond(entry.first, entry.second);
            else
                m_held.append(entry);
        }
    }

    void respond(Stream *stream, const TestResponse &response)
    {
        stream->body.reset(new BodySource(response));
        if (stream->body->paced()) {
            stream->pacer = new QTimer(this);
            connect(stream->pacer, &QTimer::timeout, this, [this, stream] {
                stream->body->tick();
                if (m_http2)
                    nghttp2_session_resume_data(m_session, stream->id);
                pump();
            });
            stream->pacer->start(stream->body->paceInterval());
        }
        if (m_http2)
            submitHttp2Response(stream, response);
        else
            writeHttp1Head(response, stream->body->total());
        pump();
    }

    void writeHttp1Head(const TestResponse &response, qint64 length)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                          + "\r\nConnection: close\r\n";
        if (response.announceLength)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        if (!response.location.isEmpty())
            head += "Location: " + response.location + "\r\n";
        m_socket->write(head + "\r\n");
    }

    // Writes what may go out now, keeping at most about a megabyte queued in the socket.
    void pump()
    {
        // nghttp2 may not be asked for output from inside its own receive callbacks.
        if (m_broken || m_inReceive)
            return;
        const auto queued = [this] { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); };
        if (m_http2) {
            while (queued() < kWriteHighWater) {
                const uint8_t *data = nullptr;
                const ssize_t length = nghttp2_session_mem_send(m_session, &data);
                if (length <= 0)
                    break;
                m_socket->write(reinterpret_cast<const char *>(data), length);
            }
            if (!nghttp2_session_want_read(m_session) && !nghttp2_session_want_write(m_session))
                m_socket->disconnectFromHost();
            return;
        }
        if (!m_http1Stream || !m_http1Stream->body)
            return;
        while (queued() < kWriteHighWater) {
            const QByteArray bytes = m_http1Stream->body->take(64 * 1024);
            if (bytes.isEmpty())
                break;
            m_socket->write(bytes);
        }
        if (m_http1Stream->body->finished()) {
            if (m_http1Stream->pacer)
                m_http1Stream->pacer->stop();
            m_socket->disconnectFromHost();
        }
    }

    // ---- HTTP/2 through nghttp2.
    void startHttp2()
    {
        nghttp2_session_callbacks *callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &TestConnection::onBeginHeaders);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &TestConnection::onHeader);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &TestConnection::onFrameReceived);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &TestConnection::onStreamClose);
        nghttp2_session_server_new(&m_session, callbacks, this);
        nghttp2_session_callbacks_del(callbacks);
        const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
        nghttp2_submit_settings(m_session, NGHTTP2_FLAG_NONE, settings, 1);
    }

    static int onBeginHeaders(nghttp2_session *, const nghttp2_frame *frame, void *user)
    {
        auto *self = static_cast<TestConnection *>(user);
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
            auto stream = std::make_unique<Stream>();
            stream->id = frame->hd.stream_id;
            self->m_streams[stream->id] = std::move(stream);
        }
        return 0;
    }

    static int onHeader(nghttp2_session *, const nghttp2_frame *frame, const uint8_t *name, size_t nameLength,
                        const uint8_t *value, size_t valueLength, uint8_t, void *user)
    {
        auto *self = static_cast<TestConnection *>(user);
        Stream *stream = self->stream(frame->hd.stream_id);
        if (!stream)
            return 0;
        const QByteArray key(reinterpret_cast<const char *>(name), int(nameLength));
        const QByteArray text(reinterpret_cast<const char *>(value), int(valueLength));
        if (key == ":path")
            stream->target = text;
        else if (key == "user-agent")
            stream->userAgent = text;
        return 0;
    }

    static int onFrameReceived(nghttp2_session *, const nghttp2_frame *frame, void *user)
    {
        auto *self = static_cast<TestConnection *>(user);
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA)
            && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
            if (Stream *stream = self->stream(frame->hd.stream_id))
                self->dispatch(stream);
        }
        return 0;
    }

    static int onStreamClose(nghttp2_session *, int32_t streamId, uint32_t, void *user)
    {
        auto *self = static_cast<TestConnection *>(user);
        auto it = self->m_streams.find(streamId);
        if (it != self->m_streams.end()) {
            Stream *stream = it->second.get();
            for (int i = self->m_held.size() - 1; i >= 0; --i) {
                if (self->m_held.at(i).first == stream)
                    self->m_held.removeAt(i);
            }
            // Stopped first: a timer that fired before its deletion would tick the stream freed below.
            if (stream->pacer) {
                stream->pacer->stop();
                stream->pacer->deleteLater();
            }
            self->m_streams.erase(it);
        }
        return 0;
    }

    static ssize_t readBody(nghttp2_session *, int32_t, uint8_t *buffer, size_t length, uint32_t *flags,
                            nghttp2_data_source *source, void *)
    {
        auto *stream = static_cast<Stream *>(source->ptr);
        const QByteArray bytes = stream->body->take(qint64(length));
        std::copy(bytes.constBegin(), bytes.constEnd(), reinterpret_cast<char *>(buffer));
        if (stream->body->finished()) {
            *flags |= NGHTTP2_DATA_FLAG_EOF;
            if (stream->pacer)
                stream->pacer->stop();
        } else if (bytes.isEmpty()) {
            return NGHTTP2_ERR_DEFERRED;
        }
        return bytes.size();
    }

    void submitHttp2Response(Stream *stream, const TestResponse &response)
    {
        const QByteArray status = QByteArray::number(response.status);
        const QByteArray length = QByteArray::number(stream->body->total());
        const auto header = [](const QByteArray &name, const QByteArray &value) {
            return nghttp2_nv{reinterpret_cast<uint8_t *>(const_cast<char *>(name.constData())),
                              reinterpret_cast<uint8_t *>(const_cast<char *>(value.constData())),
                              size_t(name.size()), size_t(value.size()), NGHTTP2_NV_FLAG_NONE};
        };
        const QByteArray statusName(":status"), lengthName("content-length"), locationName("location");
        std::vector<nghttp2_nv> headers{header(statusName, status)};
        if (response.announceLength)
            headers.push_back(header(lengthName, length));
        if (!response.location.isEmpty())
            headers.push_back(header(locationName, response.location));
        nghttp2_data_provider provider;
        provider.source.ptr = stream;
        provider.read_callback = &TestConnection::readBody;
        nghttp2_submit_response(m_session, stream->id, headers.data(), headers.size(),
                                stream->body->total() > 0 ? &provider : nullptr);
    }

    Stream *stream(int32_t id)
    {
        auto it = m_streams.find(id);
        return it == m_streams.end() ? nullptr : it->second.get();
    }

    TlsServerCore *m_core;
    QSslSocket *m_socket;
    bool m_http2 = false;
    bool m_broken = false;
    bool m_inReceive = false;
    QByteArray m_http1Input;
    std::unique_ptr<Stream> m_http1Stream;
    nghttp2_session *m_session = nullptr;
    std::map<int32_t, std::unique_ptr<Stream>> m_streams;
    QList<QPair<Stream *, TestResponse>> m_held;
};

void TlsServerCore::incomingConnection(qintptr descriptor)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_connections;
    }
    new TestConnection(this, descriptor);
}

TlsTestServer::TlsTestServer(const QString &certificateFile, const QString &keyFile, const QList<QByteArray> &alpn)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QFile certificate(certificateFile);
    QFile key(keyFile);
    if (certificate.open(QIODevice::ReadOnly))
        configuration.setLocalCertificateChain(QSslCertificate::fromData(certificate.readAll(), QSsl::Pem));
    if (key.open(QIODevice::ReadOnly))
        configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols(alpn);
    m_core = new TlsServerCore(configuration);
    m_core->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("tls-test-server"));
    m_thread.start();
}

TlsTestServer::~TlsTestServer()
{
    TlsServerCore *core = m_core;
    runInServerThread([core] { delete core; });
    m_thread.quit();
    m_thread.wait();
}

bool TlsTestServer::start()
{
    TlsServerCore *core = m_core;
    quint16 port = 0;
    runInServerThread([core, &port] {
        if (core->listen(QHostAddress::LocalHost, 0))
            port = core->serverPort();
    });
    m_port = port;
    return m_port != 0;
}

// Runs a call on the server thread and waits for it. The call travels under a mutex and the wait is
// a promise, rather than a blocking queued call, so that ThreadSanitizer sees the hand-over (Qt's
// own event queue and semaphore are invisible to it).
void TlsTestServer::runInServerThread(const std::function<void()> &call)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    m_core->queueCall([call, done] {
        call();
        done->set_value();
    });
    finished.wait();
}

QUrl TlsTestServer::url(const QString &target) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(target));
}

void TlsTestServer::setRoute(const QByteArray &target, const TestRoute &route)
{
    m_core->setRoute(target, route);
}

void TlsTestServer::release(const QByteArray &target)
{
    TlsServerCore *core = m_core;
    runInServerThread([core, target] { emit core->released(target); });
}

QList<ServedRequest> TlsTestServer::servedRequests() const
{
    return m_core->served();
}

int TlsTestServer::hits(const QByteArray &target) const
{
    const QList<ServedRequest> served = m_core->served();
    return int(std::count_if(served.cbegin(), served.cend(),
                             [&](const ServedRequest &request) { return request.target == target; }));
}

int TlsTestServer::connectionCount() const
{
    return m_core->connections();
}

namespace {
bool runOpenssl(const QString &folder, const QStringList &arguments, QString *error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

bool makeCa(const QString &folder, const QString &name, const QString &subject, QString *error)
{
    return runOpenssl(folder,
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", name + ".key",
                       "-out", name + ".pem", "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE",
                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                      error);
}

bool makeServerCertificate(const QString &folder, const QString &name, const QString &ca, QString *error)
{
    QFile extensions(folder + QLatin1Char('/') + name + QStringLiteral(".ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
                     "basicConstraints=CA:FALSE\n");
    extensions.close();
    return runOpenssl(folder,
                      {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                       "-subj", "/CN=127.0.0.1"},
                      error)
           && runOpenssl(folder,
                         {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                          "-CAcreateserial", "-days", "2", "-out", name + ".pem", "-extfile", name + ".ext"},
                         error);
}
} // namespace

bool TestCertificates::generate(const QString &folder, QString *error)
{
    QDir().mkpath(folder);
    if (!makeCa(folder, QStringLiteral("ca"), QStringLiteral("/CN=Korvane Test CA"), error)
        || !makeServerCertificate(folder, QStringLiteral("server"), QStringLiteral("ca"), error)
        || !makeCa(folder, QStringLiteral("rogue-ca"), QStringLiteral("/CN=Untrusted Test CA"), error)
        || !makeServerCertificate(folder, QStringLiteral("untrusted"), QStringLiteral("rogue-ca"), error))
        return false;
    caFile = folder + QStringLiteral("/ca.pem");
    serverCertificate = folder + QStringLiteral("/server.pem");
    serverKey = folder + QStringLiteral("/server.key");
    untrustedCertificate = folder + QStringLiteral("/untrusted.pem");
    untrustedKey = folder + QStringLiteral("/untrusted.key");
    return true;
}

#include "tls_test_server.moc"
