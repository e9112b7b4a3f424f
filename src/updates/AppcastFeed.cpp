/*
 * Parses the update feed in two passes. checkDepth first walks the whole document to reject
 * malformed XML or nesting beyond maxDepth. Then parse walks it again, descending rss, channel and
 * item, and reads each item's title, description and enclosure attributes into an AppcastItem.
 * Both passes and readText count depth in a variable instead of recursing, so stack use stays the
 * same for any input. Items that fail isComplete are dropped without error, and newest picks the
 * highest version among the rest.
 */
#include "AppcastFeed.h"

#include "UpdateVersion.h"
#include "core/EngineError.h"

#include <QXmlStreamReader>

namespace AppcastFeed {

namespace {

// rss, channel, item, description and whatever markup notes carry: a real feed stays far
// below this. A hostile one nested 100,000 deep is refused before anything else reads it.
constexpr int maxDepth = 32;

MessageError unreadableFeed()
{
    return MessageError(QStringLiteral("The update feed could not be read."));
}

// Throws unless every element lies at most maxDepth deep and the document is well formed.
void checkDepth(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // A start tag 33 levels deep makes depth 33 > 32 and throws before the second pass ever
        // runs.
        if (token == QXmlStreamReader::StartElement && ++depth > maxDepth)
            throw unreadableFeed();
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    // Reaching the end with an error means malformed XML; that is refused here too, so parse only
    // sees well-formed input.
    if (xml.hasError())
        throw unreadableFeed();
}

// The text of the current element and of every element inside it, in document order. A loop,
// not readElementText(IncludeChildElements), which recurses once a level.
QString readText(QXmlStreamReader& xml)
{
    QString text;
    // Depth starts at 1 because the current element's start tag has already been read. The loop
    // stops after its matching end tag, leaving the reader where readElementText would.
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            // Entity references add their resolved text, so something like &amp; in notes comes
            // out as the character itself.
            text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

void readEnclosure(QXmlStreamReader& xml, AppcastItem& item)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    item.url = QUrl(attributes.value(QStringLiteral("url")).toString().trimmed(), QUrl::StrictMode);
    bool ok = false;
    const qint64 length = attributes.value(QStringLiteral("length")).trimmed().toLongLong(&ok);
    // A missing or non-numeric length becomes 0, which isComplete then rejects.
    item.length = ok ? length : 0;
    const QString ns = QString::fromLatin1(nameSpace);
    // Version and signature are read only in the feed namespace; the same attribute names without
    // it are ignored.
    item.version = attributes.value(ns, QStringLiteral("version")).toString().trimmed();
    item.signature = attributes.value(ns, QStringLiteral("edSignature")).toString().trimmed();
    xml.skipCurrentElement();
}

AppcastItem readItem(QXmlStreamReader& xml)
{
    AppcastItem item;
    // Reads the item's children until its end tag. Only elements without a namespace count, and
    // each child is consumed whole, so nested markup cannot be mistaken for a field.
    while (xml.readNextStartElement()) {
        const bool plain = xml.namespaceUri().isEmpty();
        if (plain && xml.name() == u"title")
            item.title = readText(xml).trimmed();
        else if (plain && xml.name() == u"description")
            item.notes = readText(xml).trimmed();
        else if (plain && xml.name() == u"enclosure")
            readEnclosure(xml, item);
        else
            xml.skipCurrentElement();
    }
    return item;
}

bool isComplete(const AppcastItem& item)
{
    // The URL must be valid and absolute, the length positive, the version valid, and the
    // signature non-empty.
    return item.url.isValid() && !item.url.isRelative() && item.length > 0 &&
           UpdateVersion::isValid(item.version) && !item.signature.isEmpty();
}

} // namespace

QList<AppcastItem> parse(const QByteArray& bytes)
{
    checkDepth(bytes);
    QXmlStreamReader xml(bytes);
    // The root element must be rss; any other document is unreadable rather than an empty list.
    if (!xml.readNextStartElement() || xml.name() != u"rss")
        throw unreadableFeed();
    QList<AppcastItem> items;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() != u"item") {
                xml.skipCurrentElement();
                continue;
            }
            if (AppcastItem item = readItem(xml); isComplete(item))
                items.append(std::move(item));
        }
    }
    // Errors met during the second pass still make the whole feed unreadable, even after some
    // items were collected.
    if (xml.hasError())
        throw unreadableFeed();
    return items;
}

std::optional<AppcastItem> newest(const QList<AppcastItem>& items)
{
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : items)
        if (!best || UpdateVersion::compare(item.version, best->version) > 0)
            best = item;
    return best;
}

} // namespace AppcastFeed
