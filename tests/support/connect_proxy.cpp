#include "connect_proxy.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class ConnectProxyCore : public QTcpServer
{
    Q_OBJECT
public:
    void record(const QByteArray &target)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tunnels.append(target);
    }

    QList<QByteArray> tunnels() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tunnels;
    }

    // Calls from other threads, handed over under the mutex so that ThreadSanitizer sees them.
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

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_tunnels;
    std::vector<std::function<void()>> m_pendingCalls;
};

// One client: its CONNECT request, then bytes copied both ways until either side closes.
class Tunnel : public QObject
{
    Q_OBJECT
public:
    Tunnel(ConnectProxyCore *core, qintptr descriptor)
        : QObject(core)
        , m_core(core)
        , m_client(new QTcpSocket(this))
        , m_target(new QTcpSocket(this))
    {
        m_client->setSocketDescriptor(descriptor);
        connect(m_client, &QTcpSocket::readyRead, this, &Tunnel::fromClient);
        connect(m_client, &QTcpSocket::disconnected, this, &Tunnel::close);
        connect(m_target, &QTcpSocket::connected, this, [this] {
            m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            m_open = true;
            if (!m_pending.isEmpty())
                m_target->write(std::exchange(m_pending, QByteArray()));
        });
        connect(m_target, &QTcpSocket::readyRead, this, [this] { m_client->write(m_target->readAll()); });
        connect(m_target, &QTcpSocket::disconnected, this, &Tunnel::close);
        connect(m_target, &QAbstractSocket::errorOccurred, this, [this] {
            if (!m_open)
                m_client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            close();
        });
    }

private:
    void fromClient()
    {
        const QByteArray data = m_client->readAll();
        if (m_open) {
            m_target->write(data);
            return;
        }
        m_pending += data;
        if (m_asked || !m_pending.contains("\r\n\r\n"))
            return;
        const int end = m_pending.indexOf("\r\n\r\n") + 4;
        const QList<QByteArray> requestLine = m_pending.left(m_pending.indexOf("\r\n")).split(' ');
        m_pending.remove(0, end);
        m_asked = true;
        const QByteArray target = requestLine.value(1);
        const int colon = target.lastIndexOf(':');
        if (requestLine.value(0) != "CONNECT" || colon < 0) {
            m_client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            m_client->disconnectFromHost();
            return;
        }
        m_core->record(target);
        m_target->connectToHost(QString::fromLatin1(target.left(colon)), quint16(target.mid(colon + 1).toUInt()));
    }

    void close()
    {
        m_client->disconnectFromHost();
        m_target->disconnectFromHost();
        deleteLater();
    }

    ConnectProxyCore *m_core;
    QTcpSocket *m_client;
    QTcpSocket *m_target;
    QByteArray m_pending;
    bool m_asked = false;
    bool m_open = false;
};

void ConnectProxyCore::incomingConnection(qintptr descriptor)
{
    new Tunnel(this, descriptor);
}

ConnectProxy::ConnectProxy()
    : m_core(new ConnectProxyCore)
{
    m_core->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("connect-proxy"));
    m_thread.start();
}

ConnectProxy::~ConnectProxy()
{
    ConnectProxyCore *core = m_core;
    runInProxyThread([core] { delete core; });
    m_thread.quit();
    m_thread.wait();
}

bool ConnectProxy::start()
{
    ConnectProxyCore *core = m_core;
    quint16 port = 0;
    runInProxyThread([core, &port] {
        if (core->listen(QHostAddress::LocalHost, 0))
            port = core->serverPort();
    });
    m_port = port;
    return m_port != 0;
}

QList<QByteArray> ConnectProxy::tunnels() const
{
    return m_core->tunnels();
}

// Runs a call on the proxy's thread and waits for it (see TlsTestServer::runInServerThread).
void ConnectProxy::runInProxyThread(const std::function<void()> &call)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    m_core->queueCall([call, done] {
        call();
        done->set_value();
    });
    finished.wait();
}

#include "connect_proxy.moc"
