#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVector>

#include <optional>

namespace rules {

// Name of the development override of the bootstrap service's host and port ("host:port").
inline constexpr const char *kBootstrapServiceVariable = "KORVANE_BOOTSTRAP_SERVICE";

struct ServiceAddress {
    QString host;
    int port = -1; // -1: the scheme's default
};

// "127.0.0.1:40123", "localhost:8443" or "[::1]:8443"; nothing for any other text.
std::optional<ServiceAddress> parseServiceOverride(const QString &text);

struct MetadataRequest {
    QString type; // "package", "runner" or "updater"
    QUrl url;
};

// The three metadata requests in the order they are sent (package, runner, updater), each with
// its query items in order: os_type, os_arch, then the type-specific item.
QVector<MetadataRequest> metadataRequests(const ServiceAddress &service, const QString &architecture);

// A metadata answer: accepted with its three members, or rejected with the reason.
struct MetadataAnswer {
    QString rejection; // empty when accepted
    QUrl downloadLink;
    QString md5;
    qint64 size = 0;
};

MetadataAnswer parseMetadataAnswer(const QByteArray &body);

// The cache file name of a download link: the fully decoded last component of its path. Empty
// (with the reason in *problem) when that name could write outside the cache or is no valid
// Windows file name.
QString cacheFileName(const QUrl &downloadLink, QString *problem);

// A valid single Windows file name: not empty, no "." or "..", no separator, colon, wildcard,
// quote, pipe, angle bracket or control character, no trailing blank or dot, no device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without extension), at most 255 characters.
bool isValidWindowsFileName(const QString &name);

// Hexadecimal digests compare without regard to letter case.
bool digestsMatch(const QString &computed, const QString &expected);

} // namespace rules
