// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's persistent key-value store (an INI file through QSettings). INI keeps no types
// across processes, so every read converts back to the type the key is meant to hold.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

namespace quorvel {

class UserDefaults {
public:
    // The user's store: $XDG_CONFIG_HOME/Zelvani/Quorvel.conf.
    UserDefaults();
    // A store in the given INI file (tests use a temporary one).
    explicit UserDefaults(const QString& iniPath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString fileName() const;
    bool contains(const QString& key) const;

    std::optional<QByteArray> data(const QString& key) const;
    bool boolValue(const QString& key) const; // absent or unreadable: false
    QStringList stringList(const QString& key) const; // absent: empty

    void setData(const QString& key, const QByteArray& value);
    void setBool(const QString& key, bool value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace quorvel
