// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/RecentlyUsed.h"

#include "core/FileDescriptor.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quorvel::RecentlyUsed {

namespace {

namespace fs = std::filesystem;

// Namespaces of the bookmark and MIME elements; scan compares declarations with them by value,
// whatever prefix a file uses.
const QString bookmarkNamespace = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString mimeNamespace = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
const QString freedesktopOwner = QStringLiteral("http://freedesktop.org");

// Makes text fit inside a quoted attribute value: the five markup characters plus line breaks and
// tabs become references, so a"b gives a&quot;b.
QString escaped(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        // Kept as references: a parser turns a literal line break in an attribute into a space.
        case '\n': out += QLatin1String("&#10;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        default: out += c;
        }
    }
    return out;
}

QString fileUri(const std::string& path) {
    return QStringLiteral("file://") + QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/"));
}

// The path an href names, as bytes; none for anything but a local file URI.
std::optional<QByteArray> pathOf(const QString& href) {
    QByteArray rest = href.toUtf8();
    if (!rest.startsWith("file://")) return std::nullopt;
    rest = rest.mid(7);
    if (rest.startsWith("localhost/")) rest = rest.mid(9);
    if (!rest.startsWith('/')) return std::nullopt;
    // Decoded to raw bytes so it compares with the visited path byte for byte; an href naming
    // another host never starts with a slash here and yields none.
    return QByteArray::fromPercentEncoding(rest);
}

QString timestamp(std::chrono::system_clock::time_point time) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    // Floors toward negative infinity for times before the epoch: micros -1 gives seconds -1 and
    // fraction 999999, printed as 1969-12-31T23:59:59.999999Z.
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0));
    const long fraction = static_cast<long>(((micros % 1000000) + 1000000) % 1000000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
    return QString::fromLatin1(text);
}

// Rebuilds an element's attribute text: its own namespace declarations first, then each attribute
// not named in `skipped`, every value escaped.
QString attributesText(const QXmlStreamAttributes& attributes, const QXmlStreamNamespaceDeclarations& declarations,
                       const QStringList& skipped = {}) {
    QString out;
    for (const QXmlStreamNamespaceDeclaration& declaration : declarations)
        out += (declaration.prefix().isEmpty() ? QStringLiteral(" xmlns") : QStringLiteral(" xmlns:") + declaration.prefix().toString()) +
               QStringLiteral("=\"") + escaped(declaration.namespaceUri().toString()) + u'"';
    for (const QXmlStreamAttribute& attribute : attributes)
        if (!skipped.contains(attribute.qualifiedName().toString()))
            out += QStringLiteral(" ") + attribute.qualifiedName().toString() + QStringLiteral("=\"") + escaped(attribute.value().toString()) + u'"';
    return out;
}

// What is kept of the entry of the visited file when it is written anew, as GLib itself would
// rewrite it: its own attributes, title and description, the other applications, groups, icon
// and private flag. Metadata of other owners is not kept (nor does GLib keep it).
struct Entry {
    // Offsets into the decoded text: start at the entry's opening "<", end just past its closing
    // tag; -1 until found.
    long long start = -1;
    long long end = -1;
    QXmlStreamAttributes attributes;
    QXmlStreamNamespaceDeclarations declarations;
    QStringList beforeInfo;      // title, desc
    QStringList otherApplications;
    QStringList otherMetadata;   // groups, icon, private
    // The count this application last recorded; toLongLong gives 0 for a missing or unreadable
    // value.
    long long count = 0;
};

struct Scan {
    long long rootEnd = -1; // where the closing tag of the root begins
    // Prefixes the root declares for the two namespaces; when empty, entryText declares them on
    // the new element itself.
    QString bookmarkPrefix;
    QString mimePrefix;
    // Only the first bookmark whose href names the visited path; any later one for the same path
    // is left as it is.
    std::optional<Entry> entry;
};

std::optional<Scan> scan(const QString& text, const QByteArray& path, const QString& application) {
    QXmlStreamReader reader(text);
    Scan result;
    int depth = 0;
    bool inEntry = false;
    bool inInfo = false;
    bool inMetadata = false;
    bool inApplications = false;
    // While a kept element is open, sliceTarget names where its raw text goes and sliceStart and
    // sliceDepth where it began; its descendants then only change depth.
    long long sliceStart = -1;
    int sliceDepth = 0;
    QStringList* sliceTarget = nullptr;
    bool sawRoot = false;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The reader's offset is where it stopped, past a token's end; a tag begins at its only
        // "<" (attribute values cannot hold one), found back from there.
        const long long offset = reader.characterOffset();
        const auto tagStart = [&] { return static_cast<long long>(text.lastIndexOf(u'<', offset - 1)); };
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = reader.name();
            if (depth == 1) {
                // A root that is not a namespace-less xbel makes the whole file unusable rather
                // than rewritten.
                if (name != QLatin1String("xbel") || !reader.namespaceUri().isEmpty()) return std::nullopt;
                sawRoot = true;
                for (const QXmlStreamNamespaceDeclaration& declaration : reader.namespaceDeclarations()) {
                    if (declaration.namespaceUri() == bookmarkNamespace) result.bookmarkPrefix = declaration.prefix().toString();
                    if (declaration.namespaceUri() == mimeNamespace) result.mimePrefix = declaration.prefix().toString();
                }
            } else if (sliceTarget) {
                // inside a kept element: copied as text
            } else if (depth == 2 && name == QLatin1String("bookmark") && !result.entry &&
                       pathOf(reader.attributes().value(QLatin1String("href")).toString()) == path) {
                // The start tag's attributes and declarations are copied now for entryText to
                // write back.
                inEntry = true;
                Entry entry;
                entry.start = tagStart();
                entry.attributes = reader.attributes();
                entry.declarations = reader.namespaceDeclarations();
                result.entry = entry;
            } else if (inEntry && depth == 3) {
                if (name == QLatin1String("info")) {
                    inInfo = true;
                } else if (name == QLatin1String("title") || name == QLatin1String("desc")) {
                    // Title and desc are copied verbatim; any other child of the bookmark besides
                    // info is left out of the rewrite.
                    sliceTarget = &result.entry->beforeInfo;
                }
            } else if (inInfo && depth == 4) {
                // Metadata of any other owner leaves inMetadata false, so nothing under it is
                // kept.
                inMetadata = name == QLatin1String("metadata") &&
                             reader.attributes().value(QLatin1String("owner")) == freedesktopOwner;
            } else if (inMetadata && depth == 5) {
                // The mime-type is dropped because entryText writes it anew from the visit; any
                // other element at this level is kept whole.
                if (reader.namespaceUri() == bookmarkNamespace && name == QLatin1String("applications"))
                    inApplications = true;
                else if (!(reader.namespaceUri() == mimeNamespace && name == QLatin1String("mime-type")))
                    sliceTarget = &result.entry->otherMetadata;
            } else if (inApplications && depth == 6 && name == QLatin1String("application")) {
                // Only this application's own element is replaced, its count carried over for
                // entryText to raise.
                if (reader.attributes().value(QLatin1String("name")) == application)
                    result.entry->count = reader.attributes().value(QLatin1String("count")).toLongLong();
                else
                    sliceTarget = &result.entry->otherApplications;
            }
            // The slice begins at the kept element's "<"; for a self-closing element the end event
            // follows at once at the same depth.
            if (sliceTarget && sliceStart < 0) {
                sliceStart = tagStart();
                sliceDepth = depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (sliceTarget && depth == sliceDepth) {
                // The raw text from that "<" to just past the closing tag, so comments and
                // formatting inside it survive.
                sliceTarget->append(text.mid(sliceStart, offset - sliceStart));
                sliceTarget = nullptr;
                sliceStart = -1;
            } else if (!sliceTarget) {
                // The root's closing tag marks where a new entry is inserted.
                if (depth == 1) result.rootEnd = tagStart();
                if (inEntry && depth == 2) {
                    // Just past the closing bookmark tag, so the replacement cuts out the whole
                    // old element.
                    result.entry->end = offset;
                    inEntry = false;
                }
                if (depth == 3) inInfo = false;
                if (depth == 4) inMetadata = false;
                if (depth == 5) inApplications = false;
            }
            --depth;
        }
    }
    // Malformed XML, a missing root or an unclosed root makes the caller give up instead of
    // rewriting.
    if (reader.hasError() || !sawRoot || result.rootEnd < 0) return std::nullopt;
    return result;
}

QString entryText(const Scan& scan, const Visit& visit, const QString& indent) {
    const QString now = timestamp(visit.time);
    const QString b = scan.bookmarkPrefix.isEmpty() ? QStringLiteral("bookmark") : scan.bookmarkPrefix;
    const QString m = scan.mimePrefix.isEmpty() ? QStringLiteral("mime") : scan.mimePrefix;
    QString declarations;
    if (scan.bookmarkPrefix.isEmpty()) declarations += QStringLiteral(" xmlns:bookmark=\"") + bookmarkNamespace + u'"';
    if (scan.mimePrefix.isEmpty()) declarations += QStringLiteral(" xmlns:mime=\"") + mimeNamespace + u'"';

    QString attributes;
    QString added = now;
    long long count = 1;
    QStringList beforeInfo, otherApplications, otherMetadata;
    if (scan.entry) {
        if (scan.entry->attributes.hasAttribute(QLatin1String("added")))
            added = scan.entry->attributes.value(QLatin1String("added")).toString();
        // The href and the three times are written fresh; every other attribute of the old entry
        // is kept.
        attributes = attributesText(scan.entry->attributes, scan.entry->declarations,
                                    {QStringLiteral("href"), QStringLiteral("added"), QStringLiteral("modified"),
                                     QStringLiteral("visited")});
        // A previous count of 3 gives 4; a missing, unreadable or negative one gives 1.
        count = std::max(scan.entry->count, 0LL) + 1;
        beforeInfo = scan.entry->beforeInfo;
        otherApplications = scan.entry->otherApplications;
        otherMetadata = scan.entry->otherMetadata;
    }
    const QString i1 = indent + QStringLiteral("  "), i2 = i1 + QStringLiteral("  "), i3 = i2 + QStringLiteral("  "),
                  i4 = i3 + QStringLiteral("  ");
    QString out = QStringLiteral("<bookmark href=\"%1\" added=\"%2\" modified=\"%3\" visited=\"%3\"%4%5>\n")
                      .arg(escaped(fileUri(visit.path)), escaped(added), now, attributes, declarations);
    // Kept slices go on lines of their own at their level, while their inner lines keep the
    // indentation they had.
    for (const QString& kept : beforeInfo) out += i1 + kept + u'\n';
    out += i1 + QStringLiteral("<info>\n");
    out += i2 + QStringLiteral("<metadata owner=\"") + freedesktopOwner + QStringLiteral("\">\n");
    out += i3 + QStringLiteral("<%1:mime-type type=\"%2\"/>\n").arg(m, escaped(QString::fromStdString(visit.mimeType)));
    out += i3 + QStringLiteral("<%1:applications>\n").arg(b);
    for (const QString& kept : otherApplications) out += i4 + kept + u'\n';
    out += i4 + QStringLiteral("<%1:application name=\"%2\" exec=\"%3\" modified=\"%4\" count=\"%5\"/>\n")
                    .arg(b, escaped(QString::fromStdString(visit.application)),
                         escaped(QString::fromStdString(visit.exec)), now, QString::number(count));
    out += i3 + QStringLiteral("</%1:applications>\n").arg(b);
    for (const QString& kept : otherMetadata) out += i3 + kept + u'\n';
    out += i2 + QStringLiteral("</metadata>\n");
    out += i1 + QStringLiteral("</info>\n");
    out += indent + QStringLiteral("</bookmark>");
    return out;
}

// Reads until end of file; any read error fails the whole read, so a partial list is never
// rewritten.
std::optional<QByteArray> readAll(int fd) {
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = readRetrying(fd, buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        data.append(buffer, n);
    }
}

enum class Written { done, appeared, failed };

// The new list goes to a hidden file beside the old one and replaces it in one rename; a list
// that did not exist is created without ever replacing one that appeared meanwhile.
Written replace(const fs::path& file, const QByteArray& data, std::optional<mode_t> mode) {
    // The temporary name sits beside the target so the rename stays within one file system;
    // mkostemp fills in the six X's and creates the file with mode 0600.
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).native();
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return Written::failed;
    // An existing list's permission bits carry over; a new list stays 0600.
    bool ok = ::fchmod(fd.get(), mode.value_or(0600)) == 0;
    ok = ok && writeAll(fd.get(), BytesView(data.constData(), static_cast<std::size_t>(data.size()))) == 0;
    // The data is on disk before the rename makes it visible under the list's name.
    ok = ok && ::fsync(fd.get()) == 0;
    fd.reset();
    // A mode means the list existed and was locked by the caller, so a plain rename replaces it.
    if (ok && mode) {
        ok = ::rename(temp.c_str(), file.c_str()) == 0;
    } else if (ok) {
        const int err = renameNoReplace(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str());
        // EEXIST means another writer created the list meanwhile: the caller then reads and merges
        // that one instead.
        if (err == EEXIST) {
            ::unlink(temp.c_str());
            return Written::appeared;
        }
        ok = err == 0;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok ? Written::done : Written::failed;
}

} // namespace

fs::path defaultFile() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored; with it unset and HOME=/home/u the file is
    // /home/u/.local/share/recently-used.xbel.
    if (data && data[0] == '/') return fs::path(data) / "recently-used.xbel";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".local/share/recently-used.xbel";
}

std::optional<QByteArray> withVisit(const QByteArray& xbel, const Visit& visit) {
    QString text;
    // An empty or blank file starts from a fresh list that declares both namespaces on the root.
    if (xbel.trimmed().isEmpty()) {
        text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<xbel version=\"1.0\"\n"
                              "      xmlns:bookmark=\"%1\"\n"
                              "      xmlns:mime=\"%2\"\n"
                              ">\n"
                              "</xbel>\n")
                   .arg(bookmarkNamespace, mimeNamespace);
    } else {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder.decode(xbel);
        // Invalid UTF-8 makes the visit fail rather than rewrite a file that would lose bytes.
        if (decoder.hasError()) return std::nullopt;
    }
    const std::optional<Scan> found = scan(text, QByteArray::fromStdString(visit.path), QString::fromStdString(visit.application));
    if (!found) return std::nullopt;
    QString result;
    if (found->entry) {
        // The entry's own indentation stays in the text before it.
        result = text.left(found->entry->start) + entryText(*found, visit, QStringLiteral("  ")) + text.mid(found->entry->end);
    } else {
        // A new entry goes just before the root's closing tag, indented two spaces and followed by
        // a newline so that tag keeps its own line.
        result = text.left(found->rootEnd) + QStringLiteral("  ") + entryText(*found, visit, QStringLiteral("  ")) +
                 u'\n' + text.mid(found->rootEnd);
    }
    return result.toUtf8();
}

bool add(const fs::path& file, const Visit& visit, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::error_code ignored;
    // Errors are ignored here: a missing folder surfaces later as a failed create.
    fs::create_directories(file.parent_path(), ignored);
    do {
        // O_NOFOLLOW refuses a link at the list's name; that error is not ENOENT, so the visit
        // fails.
        FileDescriptor fd(openRetrying(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
        QByteArray current;
        std::optional<mode_t> mode;
        if (fd.valid()) {
            // Whoever held the lock may have replaced the file: then the lock was on the old one.
            if (lockUntil(fd.get(), LOCK_EX, deadline) != 0) return false;
            struct stat held {}, now {};
            if (::fstat(fd.get(), &held) != 0) return false;
            // A continue in a do-while tests the deadline, so a list replaced again and again is
            // retried only until patience runs out.
            if (::stat(file.c_str(), &now) != 0 || !sameFile(now, held)) continue;
            const auto data = readAll(fd.get());
            if (!data) return false;
            current = *data;
            // The permission bits travel to the replacement; a missing file leaves `mode` empty,
            // which selects the rename that never replaces.
            mode = held.st_mode & 07777;
        } else if (errno != ENOENT) {
            return false;
        }
        // The lock on `fd` is still held while the new list is built and renamed in, since `fd`
        // lives to the end of this pass.
        const std::optional<QByteArray> updated = withVisit(current, visit);
        if (!updated) return false;
        switch (replace(file, *updated, mode)) {
        case Written::done: return true;
        case Written::failed: return false;
        // Someone created the list after the failed open: the loop goes round to read and lock
        // that one.
        case Written::appeared: break;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace quorvel::RecentlyUsed
