// SPDX-License-Identifier: GPL-3.0-or-later
// Runs against the throw-away keyring of the test session. Tokens are compared, never printed.
#include "app/agent/QuorvelMCPToken.h"
#include "app/platform/SecretStore.h"

#include "../TestSupport.h"
#include "MCPServiceTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <set>

using namespace quorvel;

namespace {

// Adds nothing to test::KeychainTest; every test here relies on that base for the keyring it reads
// and writes.
class QuorvelMCPTokenTest : public test::KeychainTest {};

// Eight tokens in a row must each pass isWellFormed and must all differ.
TEST_F(QuorvelMCPTokenTest, GeneratesDistinctLowercaseHexTokens) {
    std::set<QString> seen;
    for (int i = 0; i < 8; ++i) {
        const QString token = QuorvelMCPToken::generate();
        EXPECT_TRUE(QuorvelMCPToken::isWellFormed(token));
        seen.insert(token);
    }
    // The set keeps one copy of each distinct token, so a size of 8 proves that none of the eight
    // generated tokens repeated.
    EXPECT_EQ(seen.size(), 8u);
}

TEST_F(QuorvelMCPTokenTest, SavedTokenIsLoadedBackAndReplacedBySaveAgain) {
    // Requires each test to start without the item; a token left over in the keyring would fail
    // this first check before anything is saved.
    EXPECT_FALSE(QuorvelMCPToken::loadExisting().has_value());

    const QString first = QuorvelMCPToken::generate();
    QuorvelMCPToken::save(first);
    // loadExisting returns an optional, and comparing it with a QString through == is false when
    // it is empty, so this also proves that a value came back.
    EXPECT_TRUE(QuorvelMCPToken::loadExisting() == first);

    const QString second = QuorvelMCPToken::generate();
    // A second save must replace the first token rather than keep it, because the load below has
    // to return the newer one.
    QuorvelMCPToken::save(second);
    EXPECT_TRUE(QuorvelMCPToken::loadExisting() == second);

    // The item is the one other tools find under the documented attributes.
    const auto raw = SecretStore::lookup(QString::fromLatin1(QuorvelMCPToken::service),
                                         QString::fromLatin1(QuorvelMCPToken::account));
    // The raw secret's bytes must equal the token's UTF-8 bytes exactly, with no prefix, quoting
    // or terminator added by save.
    EXPECT_TRUE(raw.value == second.toUtf8());
}

// Each value is stored directly, bypassing save; loadExisting must then throw the same fixed
// message for every case. The cases are: too short, 63 and 65 lowercase bytes, 64 uppercase bytes,
// a trailing space, and 62 bytes plus one two-byte UTF-8 character (64 bytes but 63 characters).
TEST_F(QuorvelMCPTokenTest, UnusableStoredValueIsAReadFailure) {
    const QByteArray cases[] = {
        "short",
        QByteArray(63, 'a'),
        QByteArray(65, 'a'),
        QByteArray(64, 'A'),
        QByteArray(63, 'a') + ' ',
        QByteArray(62, 'a') + "\xc3\xa9",
    };
    for (const QByteArray& value : cases) {
        // ASSERT stops the test when the raw write fails, since the read check would then test an
        // absent item instead of a bad one.
        ASSERT_EQ(storeRaw(value), SecretStore::success);
        // Only the value's size is streamed on failure, never the value itself, which keeps the
        // header's rule that tokens are not printed.
        EXPECT_EQ(test::messageOf([] { QuorvelMCPToken::loadExisting(); }),
                  "Unable to read the MCP token from Keychain (0).")
            << value.size() << " bytes";
    }
}

// Checks that an item made by the desktop secret-tool, with only the service and account
// attributes, is found by loadExisting and that save overwrites that same item.
TEST_F(QuorvelMCPTokenTest, ItemWrittenBySecretToolIsReadAndUpdatedInPlace) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    // GTEST_SKIP returns from the test body, so nothing below runs on a machine without
    // secret-tool.
    if (tool.isEmpty()) GTEST_SKIP() << "secret-tool is not installed";
    // Runs secret-tool with the given arguments, writes input to its stdin, and waits up to 30
    // seconds. It returns stdout on exit code 0 and the text "failed" otherwise, so callers
    // compare against that sentinel.
    const auto secretTool = [&](const QStringList& arguments, const QByteArray& input) {
        QProcess process;
        process.start(tool, arguments);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(30'000);
        return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray("failed");
    };
    // secret-tool takes attributes as alternating name and value arguments; these are the same
    // service and account pair that the lookup in the previous test uses.
    const QStringList attributes{QStringLiteral("service"), QString::fromLatin1(QuorvelMCPToken::service),
                                 QStringLiteral("account"), QString::fromLatin1(QuorvelMCPToken::account)};
    const QByteArray written = QuorvelMCPToken::generate().toUtf8();
    // secret-tool store reads the secret from stdin; the label is free text and plays no part in
    // lookup.
    ASSERT_NE(secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=by hand")} + attributes, written),
              "failed");
    EXPECT_TRUE(QuorvelMCPToken::loadExisting() == QString::fromUtf8(written));

    const QString token = QuorvelMCPToken::generate();
    QuorvelMCPToken::save(token);
    EXPECT_TRUE(QuorvelMCPToken::loadExisting() == token);
    // A lookup by the same attributes must return the new token, so save must have written to the
    // item found by those attributes.
    EXPECT_TRUE(secretTool(QStringList{QStringLiteral("lookup")} + attributes, {}) == token.toUtf8());
}

} // namespace
