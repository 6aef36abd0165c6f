#include "registry_key.h"

RegistryKey::RegistryKey(platform::Registry &registry, const QString &keyPath)
    : m_registry(registry)
    , m_keyPath(keyPath.toStdWString())
{
}

bool RegistryKey::contains(const QString &name) const
{
    return m_registry.valueExists(m_keyPath, name.toStdWString());
}

QString RegistryKey::readString(const QString &name) const
{
    return QString::fromStdWString(m_registry.readString(m_keyPath, name.toStdWString()));
}

void RegistryKey::writeString(const QString &name, const QString &value)
{
    m_registry.writeString(m_keyPath, name.toStdWString(), value.toStdWString());
}

void RegistryKey::writeNumber(const QString &name, quint32 value)
{
    m_registry.writeNumber(m_keyPath, name.toStdWString(), value);
}

void RegistryKey::clear()
{
    m_registry.clearKey(m_keyPath);
}
