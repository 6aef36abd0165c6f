#pragma once

#include "platform/registry.h"

#include <QString>

// One key of the records store, addressed by its full path, with Qt strings at the edge.
class RegistryKey
{
public:
    RegistryKey(platform::Registry &registry, const QString &keyPath);

    bool contains(const QString &name) const;
    QString readString(const QString &name) const;  // empty when absent
    void writeString(const QString &name, const QString &value);
    void writeNumber(const QString &name, quint32 value);
    void clear();

private:
    platform::Registry &m_registry;
    std::wstring m_keyPath;
};
