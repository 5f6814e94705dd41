// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/Preferences.h"

#include "app/settings/UserDefaults.h"
#include "core/JSONWriter.h"
#include "core/TextFileAccess.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel {

namespace {

// The only backup version restore() accepts; backupText() writes it as the "version" member.
constexpr int backupVersion = 1;
// The platform's own sentence for data that is not in the expected form.
constexpr const char* unreadableBackup = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";

// Every failure gives nullopt: absent data, bytes that aren't JSON, a value fromJSON rejects, or
// one that fails isValid(). The constructor then keeps the default-constructed editor_.
std::optional<EditorPreferences> decodeStoredRecord(const std::optional<QByteArray>& data) {
    if (!data) return std::nullopt;
    // With no callback and exceptions off, malformed bytes yield a discarded value instead of
    // throwing, and fromJSON decides what to make of it.
    const auto json = nlohmann::json::parse(data->constBegin(), data->constEnd(), nullptr, false);
    auto value = EditorPreferences::fromJSON(json);
    if (!value || !value->isValid()) return std::nullopt;
    return value;
}

} // namespace

Preferences::Preferences(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    // Nothing is written back here, so an unusable stored record stays in the store until
    // setEditor next runs.
    if (auto stored = decodeStoredRecord(defaults_.data(storedRecordKey))) editor_ = *stored;
}

void Preferences::setEditor(const EditorPreferences& value) {
    // This is computed before the assignment, because editor_ is overwritten on the next line.
    const bool changed = !(value == editor_);
    editor_ = value;
    try {
        // If writeJSON throws std::invalid_argument, editor_ already holds the new value and the
        // signal below still fires; only the stored record lags behind.
        const std::string record = writeJSON(editor_.toJSON(), JSONStyle::compact);
        defaults_.setData(storedRecordKey, QByteArray::fromStdString(record));
    } catch (const std::invalid_argument&) {
        // A value JSON cannot hold is not written; the previous record stays.
    }
    if (changed) emit editorChanged();
}

void Preferences::setFontSize(double size) {
    // Each single-field setter copies, edits and goes through setEditor, so every change is
    // persisted and notified the same way.
    EditorPreferences value = editor_;
    value.fontSize = size;
    setEditor(value);
}

void Preferences::setWrap(bool wrap) {
    EditorPreferences value = editor_;
    value.wrap = wrap;
    setEditor(value);
}

void Preferences::setLineNumbers(bool lineNumbers) {
    EditorPreferences value = editor_;
    value.lineNumbers = lineNumbers;
    setEditor(value);
}

std::string Preferences::backupText(const EditorPreferences& value) {
    return writeJSON({{"version", backupVersion}, {"editor", value.toJSON()}}, JSONStyle::pretty);
}

void Preferences::exportTo(const std::filesystem::path& path) const {
    TextFileAccess::write(backupText(editor_), path);
}

void Preferences::restore(const std::filesystem::path& path) {
    const Bytes bytes = TextFileAccess::read(path);
    // With exceptions off, non-JSON bytes give a discarded value, which is_object() rejects. All
    // malformed input therefore ends in the same PreferencesError.
    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (!json.is_object()) throw PreferencesError(unreadableBackup);
    // Decoded in the backup's member order: the version, then the editor value; the version is
    // judged before the font size.
    const auto version = json.find("version");
    if (version == json.end() || !version->is_number()) throw PreferencesError(unreadableBackup);
    const double versionNumber = version->get<double>();
    // For example, 1.5 is rejected here as unreadable, while 2 passes and fails the version check
    // further down.
    if (std::trunc(versionNumber) != versionNumber) throw PreferencesError(unreadableBackup); // not an integer
    const auto editor = json.find("editor");
    if (editor == json.end()) throw PreferencesError(unreadableBackup);
    const auto value = EditorPreferences::fromJSON(*editor);
    if (!value) throw PreferencesError(unreadableBackup);
    // The version is compared only after the editor value decodes, so a wrong version with an
    // undecodable editor reports "unreadable", not "unsupported".
    if (versionNumber != backupVersion)
        throw PreferencesError("This settings backup uses an unsupported version.");
    // Every failure above throws before this line, so editor_ and the stored record change only on
    // success; the decoded value goes through validated() rather than being refused.
    setEditor(value->validated());
}

} // namespace quorvel
