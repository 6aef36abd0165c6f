// Host stand-in for the firewall: a per-user rule collection kept as readable JSON in
// <config>/korvane-firewall/rules.json. A lock file serialises copies that hold it open at once.
#include "platform/firewall.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {
namespace {

QString storeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/korvane-firewall");
}

class HostFirewallPolicy final : public FirewallPolicy
{
public:
    HostFirewallPolicy()
        : m_path(storeFolder() + QStringLiteral("/rules.json"))
        , m_lock(storeFolder() + QStringLiteral("/rules.lock"))
    {
    }

    bool open() override
    {
        if (!QDir().mkpath(storeFolder()) || !m_lock.tryLock(10000))
            return false;
        QFile file(m_path);
        if (!file.exists())
            return true;
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isArray())
            return false;
        m_rules = document.array();
        return true;
    }

    std::optional<std::vector<FirewallRuleIdentity>> enumerateRules() override
    {
        std::vector<FirewallRuleIdentity> identities;
        for (const QJsonValue &value : qAsConst(m_rules)) {
            const QJsonObject rule = value.toObject();
            identities.push_back({rule.value(QStringLiteral("name")).toString().toStdWString(),
                                  rule.value(QStringLiteral("applicationName")).toString().toStdWString()});
        }
        return identities;
    }

    // A rule that cannot be stored is not in the collection, as with the system's firewall.
    void addRule(const FirewallRule &rule) override
    {
        QJsonArray rules = m_rules;
        rules.append(QJsonObject{
            {QStringLiteral("name"), QString::fromStdWString(rule.name)},
            {QStringLiteral("applicationName"), QString::fromStdWString(rule.applicationName)},
            {QStringLiteral("action"), static_cast<int>(rule.action)},
            {QStringLiteral("direction"), static_cast<int>(rule.direction)},
            {QStringLiteral("enabled"), rule.enabled},
        });
        QSaveFile file(m_path);
        if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(rules).toJson()) >= 0 && file.commit())
            m_rules = rules;
    }

private:
    QString m_path;
    QLockFile m_lock;
    QJsonArray m_rules;
};

} // namespace

std::unique_ptr<FirewallPolicy> createFirewallPolicy()
{
    return std::make_unique<HostFirewallPolicy>();
}

} // namespace platform
