// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system clipboard as the settings pages copy to it, behind an interface so that tests can
// record what was copied instead of touching the desktop's clipboard.

#include <QString>

namespace quorvel {

class Clipboard {
public:
    // A secret (a token, a configuration holding one) is marked so that clipboard histories and
    // managers skip it.
    enum class Content { plain, secret };

    virtual ~Clipboard() = default;
    // Clears the clipboard, then puts `text` on it; false when no clipboard took the text, in
    // which case nothing of it is left there.
    virtual bool copy(const QString& text, Content content) = 0;
};

// The desktop's clipboard through Qt.
class SystemClipboard final : public Clipboard {
public:
    // The MIME type and value KDE's and other clipboard managers read to leave an entry out.
    static inline const char* const secretHintType = "x-kde-passwordManagerHint";
    static inline const char* const secretHintValue = "secret";

    bool copy(const QString& text, Content content) override;
};

} // namespace quorvel
