/*
 * Holds the text and number rules of the bootstrap exchange and does no network or file work
 * itself. A service address, possibly read from an override, becomes three request URLs; each
 * reply body becomes a MetadataAnswer, whose link yields a cache file name and whose md5 can be
 * compared through digestsMatch. Bad input comes back as nullopt, a rejection text or a problem
 * text, not as an exception.
 */
#include "rules/bootstrap_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>
#include <limits>

namespace rules {

std::optional<ServiceAddress> parseServiceOverride(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+):([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // At most five digits reach this point, so the conversion cannot overflow; 99999 fits the
    // pattern and is turned away by the range.
    const int port = match.captured(2).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    QString host = match.captured(1);
    // The brackets only separate an IPv6 address from the port: "[::1]:8443" gives host "::1" and
    // port 8443.
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    return ServiceAddress{host, port};
}

QVector<MetadataRequest> metadataRequests(const ServiceAddress &service, const QString &architecture)
{
    // Alphabetical by type, which is also the order in which they are sent.
    struct Kind { const char *type; const char *path; const char *item; const char *value; };
    // Runner and updater share a path and differ only in the value of exec_type.
    static const Kind kinds[] = {
        {"package", "/v1/vcs/bootstrap/package", "package_type", "zip"},
        {"runner", "/v1/vcs/bootstrap/executable", "exec_type", "runner"},
        {"updater", "/v1/vcs/bootstrap/executable", "exec_type", "updater"},
    };

    QVector<MetadataRequest> requests;
    for (const Kind &kind : kinds) {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(service.host);
        // A port of -1, the default of ServiceAddress, leaves the port out of the URL, so https
        // uses its own.
        url.setPort(service.port);
        url.setPath(QLatin1String(kind.path));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("os_type"), QStringLiteral("windows"));
        query.addQueryItem(QStringLiteral("os_arch"), architecture);
        query.addQueryItem(QLatin1String(kind.item), QLatin1String(kind.value));
        url.setQuery(query);
        requests.append({QLatin1String(kind.type), url});
    }
    return requests;
}

MetadataAnswer parseMetadataAnswer(const QByteArray &body)
{
    MetadataAnswer answer;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        answer.rejection = QStringLiteral("Failed to parse JSON response.");
        return answer;
    }

    const QJsonObject object = document.object();
    answer.downloadLink = QUrl(object.value(QStringLiteral("download_link")).toString(), QUrl::TolerantMode);
    answer.md5 = object.value(QStringLiteral("md5")).toString();
    // A 32-bit integer or nothing: fractions, strings and larger numbers read as 0.
    const QJsonValue size = object.value(QStringLiteral("size"));
    // The range comes first: converting a number outside it (1e19) to an integer is undefined.
    const double number = size.toDouble();
    // A size that fails the test stays 0 and does not reject the answer: 1.5 fails the truncation
    // test, 1e19 the range. Negative whole numbers within the range are kept.
    if (size.isDouble() && number >= std::numeric_limits<qint32>::min()
        && number <= std::numeric_limits<qint32>::max() && std::trunc(number) == number)
        answer.size = static_cast<qint32>(number);

    // The link and md5 keep what was read even when the answer is rejected, so callers must look
    // at rejection first.
    if (answer.downloadLink.isEmpty() || answer.md5.isEmpty())
        answer.rejection = QStringLiteral("JSON response is missing 'download_link' or 'md5'.");
    return answer;
}

bool isValidWindowsFileName(const QString &name)
{
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1f]"));
    // The optional group covers extensions: "nul.txt" is refused, while "NULL.txt" and "COM10" are
    // not device names here.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (name.isEmpty() || name.size() > 255 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')))
        return false;
    return !forbidden.match(name).hasMatch() && !device.match(name).hasMatch();
}

QString cacheFileName(const QUrl &downloadLink, QString *problem)
{
    // Split before decoding: an encoded separator must stay inside the name, where it is refused.
    const QString encodedPath = downloadLink.path(QUrl::FullyEncoded);
    // "/x/a%2Fb.zip" is cut at its last real slash and decodes to "a/b.zip", which the name check
    // then refuses. Without any slash lastIndexOf gives -1, and the whole path is taken. On
    // failure problem is written without a null check, so it must point to a string; on success it
    // is left untouched.
    const QString name = QUrl::fromPercentEncoding(encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    if (isValidWindowsFileName(name))
        return name;
    *problem = QStringLiteral("Download link does not end in a usable file name: ") + downloadLink.toString();
    return {};
}

bool digestsMatch(const QString &computed, const QString &expected)
{
    // Two empty texts would match; parseMetadataAnswer rejects an answer whose md5 is empty.
    return computed.compare(expected, Qt::CaseInsensitive) == 0;
}

} // namespace rules
