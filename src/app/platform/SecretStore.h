// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small per-user secrets in the desktop's Secret Service (libsecret), each identified by its
// "service" and "account" attributes. There is deliberately no plain-file fallback: without a
// Secret Service every call fails.

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel::SecretStore {

// Outcomes carry the keychain's customary status numbers, so the messages users see keep one
// numbering on every platform.
enum Status : int {
    success = 0,
    itemNotFound = -25300,
    notAvailable = -25291,          // no Secret Service on the session bus
    interactionNotAllowed = -25308, // the collection is locked or its prompt was dismissed
    internalError = -26276,         // anything else the service reported
};

struct LookupResult {
    int status = success;
    std::optional<QByteArray> value; // present only with `success`
};

// The secret stored under the two attributes; `itemNotFound` when there is none.
LookupResult lookup(const QString& service, const QString& account);
// Creates or replaces the item in the default collection; returns a status.
int store(const QString& service, const QString& account, const QString& label, const QByteArray& value);
// Removes the item; `success` also when there was none.
int remove(const QString& service, const QString& account);

// The session bus address to use when the environment names none: the user's bus socket in
// `runtimeDirectory`, else in /run/user/<uid>; empty when `currentAddress` is set or neither exists.
QString sessionBusAddressFallback(const QByteArray& currentAddress, const QByteArray& runtimeDirectory, unsigned uid);

} // namespace quorvel::SecretStore
