#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// The local bootstrap service of scripts/bootstrap-service.sh, run for a test: nginx on 127.0.0.1 over
// HTTPS with a CA of its own, in a state folder of this object's own. It stops with the object, and by
// itself within a second should the test process end first.
class LocalBootstrapService
{
public:
    enum class Files { Small, Bench };

    LocalBootstrapService() = default;
    ~LocalBootstrapService();
    LocalBootstrapService(const LocalBootstrapService &) = delete;
    LocalBootstrapService &operator=(const LocalBootstrapService &) = delete;

    // Starts it; a later start keeps the port and serves the right answers again. On failure false,
    // with the script's message in error().
    // runner: a file served as the launcher instead of the generated stand-in.
    bool start(Files files = Files::Small, const QString &runner = QString());
    bool stop();
    // kind "wrong-md5", "upper-md5" or "corrupt-file" for type "package", "runner" or "updater";
    // kind "none" makes every answer and file right again.
    // kind "cut" takes the byte count, the number of requests and "ignore-ranges" as arguments.
    bool fault(const QString &kind, const QString &type = QString(), const QStringList &arguments = {});

    QString address() const { return m_address; } // "127.0.0.1:<port>"
    QString caFile() const { return m_caFile; }
    // KORVANE_BOOTSTRAP_SERVICE and KORVANE_EXTRA_CA_FILE, for the environment of a client.
    QMap<QString, QString> environment() const;
    // The metadata request the installer sends for a task type ("package", "runner", "updater").
    QUrl metadataUrl(const QString &type, const QString &architecture = QStringLiteral("x86_64")) const;
    // One line per request served, in order: "<protocol> <method> <path and query> <status> <bytes>".
    QStringList requests() const;
    QString stateFolder() const { return m_folder.path(); }
    QString error() const { return m_error; }

private:
    bool run(const QStringList &arguments, QByteArray *output = nullptr);

    QTemporaryDir m_folder;
    QString m_address;
    QString m_caFile;
    QString m_error;
    bool m_started = false;
};
