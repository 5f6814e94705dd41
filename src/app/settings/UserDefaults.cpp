// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>

namespace quorvel {

// Qt names an INI store ".ini"; the editor's store is the conventional ".conf" of the platform.
UserDefaults::UserDefaults()
    : UserDefaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QStringLiteral("/Zelvani/Quorvel.conf")) {}

UserDefaults::UserDefaults(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::fileName() const { return settings_->fileName(); }

bool UserDefaults::contains(const QString& key) const { return settings_->contains(key); }

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant value = settings_->value(key);
    if (!value.isValid()) return std::nullopt;
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray();
    // Written by hand or by another tool: INI hands back a string.
    if (value.typeId() == QMetaType::QString) return value.toString().toUtf8();
    return std::nullopt;
}

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant value = settings_->value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == "true" || text == "yes" || text == "1";
    }
    return value.canConvert<int>() && value.toInt() != 0;
}

QStringList UserDefaults::stringList(const QString& key) const {
    const QVariant value = settings_->value(key);
    // A one-item list comes back from INI as a plain string, an empty one as an invalid value.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList();
    if (value.typeId() == QMetaType::QString) return {value.toString()};
    if (value.typeId() == QMetaType::QVariantList) return value.toStringList();
    return {};
}

void UserDefaults::setData(const QString& key, const QByteArray& value) {
    settings_->setValue(key, value);
    settings_->sync();
}

void UserDefaults::setBool(const QString& key, bool value) {
    settings_->setValue(key, value);
    settings_->sync();
}

void UserDefaults::setStringList(const QString& key, const QStringList& value) {
    settings_->setValue(key, value);
    settings_->sync();
}

void UserDefaults::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
}

} // namespace quorvel
