#pragma once

#include <QByteArray>
#include <QList>
#include <QThread>

#include <functional>

class ConnectProxyCore;

// A forward proxy on 127.0.0.1 (random port) that serves CONNECT tunnels, as a company proxy does
// for HTTPS, on a thread of its own. It records the target of every CONNECT it was asked for.
class ConnectProxy
{
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy &) = delete;
    ConnectProxy &operator=(const ConnectProxy &) = delete;

    bool start();
    quint16 port() const { return m_port; }
    // "host:port" of every CONNECT request, in the order received.
    QList<QByteArray> tunnels() const;

private:
    void runInProxyThread(const std::function<void()> &call);

    QThread m_thread;
    ConnectProxyCore *m_core = nullptr;
    quint16 m_port = 0;
};
