#include "local_bootstrap_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QUrlQuery>

LocalBootstrapService::~LocalBootstrapService()
{
    if (m_started)
        stop();
}

bool LocalBootstrapService::start(Files files, const QString &runner)
{
    QByteArray output;
    QStringList arguments{QStringLiteral("start"), QStringLiteral("--size"),
                          files == Files::Bench ? QStringLiteral("bench") : QStringLiteral("small"),
                          QStringLiteral("--owner-pid"), QString::number(QCoreApplication::applicationPid())};
    if (!runner.isEmpty())
        arguments << QStringLiteral("--runner") << runner;
    if (!run(arguments, &output))
        return false;
    m_started = true;
    // "NAME=value" lines; the values here need no shell quoting (a temporary folder's path).
    for (const QByteArray &line : output.split('\n')) {
        const int equals = line.indexOf('=');
        const QString value = QString::fromLocal8Bit(line.mid(equals + 1));
        if (line.startsWith("KORVANE_BOOTSTRAP_SERVICE="))
            m_address = value;
        else if (line.startsWith("KORVANE_EXTRA_CA_FILE="))
            m_caFile = value;
    }
    if (m_address.isEmpty() || m_caFile.isEmpty()) {
        m_error = QStringLiteral("unexpected output of start: ") + QString::fromLocal8Bit(output);
        return false;
    }
    return true;
}

bool LocalBootstrapService::stop()
{
    m_started = false;
    return run({QStringLiteral("stop")});
}

bool LocalBootstrapService::fault(const QString &kind, const QString &type, const QStringList &arguments)
{
    QStringList command{QStringLiteral("fault"), kind};
    if (!type.isEmpty())
        command << type;
    return run(command + arguments);
}

QMap<QString, QString> LocalBootstrapService::environment() const
{
    return {{QStringLiteral("KORVANE_BOOTSTRAP_SERVICE"), m_address}, {QStringLiteral("KORVANE_EXTRA_CA_FILE"), m_caFile}};
}

QUrl LocalBootstrapService::metadataUrl(const QString &type, const QString &architecture) const
{
    const bool package = type == QLatin1String("package");
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("os_type"), QStringLiteral("windows"));
    query.addQueryItem(QStringLiteral("os_arch"), architecture);
    query.addQueryItem(package ? QStringLiteral("package_type") : QStringLiteral("exec_type"),
                       package ? QStringLiteral("zip") : type);
    QUrl url(QStringLiteral("https://") + m_address + QStringLiteral("/v1/vcs/bootstrap/")
             + (package ? QStringLiteral("package") : QStringLiteral("executable")));
    url.setQuery(query);
    return url;
}

QStringList LocalBootstrapService::requests() const
{
    QFile log(m_folder.filePath(QStringLiteral("access.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool LocalBootstrapService::run(const QStringList &arguments, QByteArray *output)
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder for the service");
        return false;
    }
    QProcess script;
    script.start(QStringLiteral("bash"), QStringList{QStringLiteral(KORVANE_BOOTSTRAP_SERVICE_SCRIPT), arguments.first(),
                                                     QStringLiteral("--dir"), m_folder.path()}
                                             + arguments.mid(1));
    // Making the benchmark-size files takes a while on a busy machine.
    const bool finished = script.waitForFinished(300000);
    if (output)
        *output = script.readAllStandardOutput();
    if (!finished || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        m_error = QStringLiteral("bootstrap-service.sh %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(script.readAllStandardError()));
        if (!finished)
            script.kill();
        return false;
    }
    return true;
}
