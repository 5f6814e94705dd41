// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/SecretStore.h"

#include <QDebug>
#include <QStringList>

// GLib names a struct member "signals", which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>

namespace quorvel::SecretStore {

namespace {

// Items are matched by their two attributes alone, whatever schema wrote them, so one stored
// with `secret-tool store service … account …` is found too; new items get the generic name.
const SecretSchema* schema() {
    static const SecretSchema value = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

bool isSocket(const QString& path) {
    struct stat status {};
    return ::stat(path.toLocal8Bit().constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// D-Bus addresses keep only a few bytes literal; the rest, spaces and commas included, go as %XX.
QString escapedAddressValue(const QByteArray& value) {
    QString escaped;
    for (const char c : value) {
        const bool literal = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (literal)
            escaped += QLatin1Char(c);
        else
            escaped += QLatin1Char('%') + QString::number(static_cast<unsigned char>(c), 16).rightJustified(2, u'0');
    }
    return escaped;
}

// Agents often start the editor's helper with a stripped environment that lacks the session
// bus address although the user's bus is running at its standard place.
void findSessionBus() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QString fallback = sessionBusAddressFallback(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                                                           qgetenv("XDG_RUNTIME_DIR"), ::getuid());
        if (!fallback.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", fallback.toLocal8Bit());
    });
}

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPointer = std::unique_ptr<GError, ErrorDeleter>;

bool isGone(const GError* error) {
    return (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) ||
           (error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_UNKNOWN_OBJECT);
}

int statusOf(const GError* error) {
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return interactionNotAllowed;
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return notAvailable;
    return internalError;
}

int fail(GError* raw, const char* operation) {
    ErrorPointer error(raw);
    // The service's own words help when the keyring misbehaves; they never contain the secret.
    qWarning("Secret Service %s failed: %s", operation, error->message);
    return statusOf(error.get());
}

} // namespace

QString sessionBusAddressFallback(const QByteArray& currentAddress, const QByteArray& runtimeDirectory, unsigned uid) {
    if (!currentAddress.isEmpty()) return {};
    QStringList candidates;
    if (!runtimeDirectory.isEmpty()) candidates << QString::fromLocal8Bit(runtimeDirectory) + QStringLiteral("/bus");
    candidates << QStringLiteral("/run/user/%1/bus").arg(uid);
    for (const QString& candidate : candidates) {
        if (isSocket(candidate)) return QStringLiteral("unix:path=") + escapedAddressValue(candidate.toLocal8Bit());
    }
    return {};
}

LookupResult lookup(const QString& service, const QString& account) {
    findSessionBus();
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service",
                                                            service.toUtf8().constData(), "account",
                                                            account.toUtf8().constData(), nullptr);
    if (error) return {fail(error, "lookup"), std::nullopt};
    if (!value) return {itemNotFound, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray copy(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return {success, std::move(copy)};
}

int store(const QString& service, const QString& account, const QString& label, const QByteArray& value) {
    findSessionBus();
    const QByteArray serviceBytes = service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> secret(
        secret_value_new(value.constData(), value.size(), "text/plain"), &secret_value_unref);
    std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attributes(
        secret_attributes_build(schema(), "service", serviceBytes.constData(), "account", accountBytes.constData(),
                                nullptr),
        &g_hash_table_unref);

    // Existing items keep their place and label and only get the new value, wherever they live
    // and whichever tool wrote them; adding a second item would leave lookups to pick either.
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, schema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                              nullptr, &error);
    if (error) return fail(error, "search");
    int status = success;
    bool updated = false;
    for (GList* item = items; item && status == success; item = item->next) {
        if (secret_item_set_secret_sync(SECRET_ITEM(item->data), secret.get(), nullptr, &error)) {
            updated = true;
        } else if (isGone(error)) {
            // Deleted by someone else since the search: as if it had not been found.
            g_clear_error(&error);
        } else {
            status = fail(error, "update");
        }
    }
    g_list_free_full(items, g_object_unref);
    if (updated || status != success) return status;

    secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), secret.get(),
                                      nullptr, &error, "service", serviceBytes.constData(), "account",
                                      accountBytes.constData(), nullptr);
    return error ? fail(error, "store") : success;
}

int remove(const QString& service, const QString& account) {
    findSessionBus();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.toUtf8().constData(), "account",
                               account.toUtf8().constData(), nullptr);
    return error ? fail(error, "removal") : success;
}

} // namespace quorvel::SecretStore
