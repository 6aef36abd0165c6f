// Host stand-in for the registry: a per-user store below the configuration folder, one folder
// per key and one JSON file per key for its values, so a person can read and edit it:
//   ~/.config/korvane-registry/HKEY_CURRENT_USER/Software/Zentrova/Korvane/values.json
//   {"InstallationRoot": "/home/me/.local/share/Zentrova/Korvane"}
// The default value is stored under the empty name. XDG_CONFIG_HOME moves the whole store, which
// is how tests isolate it. Key names compare case-sensitively here, unlike the registry.
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace platform {
namespace {

const QString kValuesFileName = QStringLiteral("values.json");

QString storeRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/korvane-registry");
}

// The key's folder, or empty for a path that could leave the store or names a whole hive.
QString keyFolder(const std::wstring &keyPath)
{
    const QStringList parts = QString::fromStdWString(keyPath).split(QLatin1Char('\\'));
    if (parts.size() < 2)
        return {};
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")
            || part.contains(QLatin1Char('/')))
            return {};
    }
    return storeRoot() + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString jsonName(const std::wstring &name)
{
    return name == L"." ? QString() : QString::fromStdWString(name);
}

QJsonObject readValues(const QString &folder)
{
    QFile file(folder + QLatin1Char('/') + kValuesFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class HostRegistry final : public Registry
{
public:
    bool valueExists(const std::wstring &keyPath, const std::wstring &name) override
    {
        const QString folder = keyFolder(keyPath);
        return !folder.isEmpty() && readValues(folder).contains(jsonName(name));
    }

    std::wstring readString(const std::wstring &keyPath, const std::wstring &name) override
    {
        const QString folder = keyFolder(keyPath);
        if (folder.isEmpty())
            return {};
        return readValues(folder).value(jsonName(name)).toVariant().toString().toStdWString();
    }

    void writeString(const std::wstring &keyPath, const std::wstring &name,
                     const std::wstring &value) override
    {
        writeValue(keyPath, name, QString::fromStdWString(value));
    }

    // A JSON number, as a person reading the file expects.
    void writeNumber(const std::wstring &keyPath, const std::wstring &name, std::uint32_t value) override
    {
        writeValue(keyPath, name, static_cast<double>(value));
    }

    void clearKey(const std::wstring &keyPath) override
    {
        const QString folder = keyFolder(keyPath);
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }

private:
    static void writeValue(const std::wstring &keyPath, const std::wstring &name, const QJsonValue &value)
    {
        const QString folder = keyFolder(keyPath);
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return;
        QJsonObject values = readValues(folder);
        values.insert(jsonName(name), value);

        QSaveFile file(folder + QLatin1Char('/') + kValuesFileName);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QJsonDocument(values).toJson(QJsonDocument::Indented));
        file.commit();
    }
};

} // namespace

std::unique_ptr<Registry> createRegistry()
{
    return std::make_unique<HostRegistry>();
}

} // namespace platform
