/*
 * Tests AppcastFeed::parse and AppcastFeed::newest on RSS text built by two helpers. feed wraps
 * items in a channel that declares the update namespace under the prefix t; item writes a complete
 * item whose enclosure carries url, length, type, t:version and t:edSignature. parse returns the
 * usable items, drops incomplete ones and throws MessageError for text that is not a feed or nests
 * too deep; newest compares versions numerically.
 */
#include "updates/AppcastFeed.h"

#include "core/EngineError.h"

#include <gtest/gtest.h>

namespace {

// items is spliced in raw, so tests can pass incomplete, malformed or deeply nested markup.
QByteArray feed(const QByteArray& items)
{
    return "<?xml version=\"1.0\"?>\n"
           "<rss version=\"2.0\" xmlns:t=\"https://vandelorn.com/xml-namespaces/tolvane-update\">"
           "<channel><title>Tolvane</title>" +
           items + "</channel></rss>";
}

// extra goes between title and enclosure, where tests put a description; the version is written
// into the title, the url and t:version alike, and the length is always 1234.
QByteArray item(const QByteArray& version, const QByteArray& extra = {})
{
    return "<item><title>Tolvane " + version + "</title>" + extra +
           "<enclosure url=\"https://example.invalid/tolvane-" + version +
           ".tar.gz\" length=\"1234\" type=\"application/gzip\" t:version=\"" + version +
           "\" t:edSignature=\"c2ln\"/></item>";
}

} // namespace

TEST(AppcastFeed, ReadsItemsAndPicksTheHighestVersion)
{
    const auto items = AppcastFeed::parse(
        feed(item("1.9", "<description>Faster &amp; smaller.\nSecond line.</description>") +
             item("1.10") + item("1.2")));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].title, QStringLiteral("Tolvane 1.9"));
    // The entity &amp; decodes to & and the newline inside the description is kept.
    EXPECT_EQ(items[0].notes, QStringLiteral("Faster & smaller.\nSecond line."));
    EXPECT_EQ(items[0].url, QUrl(QStringLiteral("https://example.invalid/tolvane-1.9.tar.gz")));
    EXPECT_EQ(items[0].length, 1234);
    EXPECT_EQ(items[0].signature, QStringLiteral("c2ln"));
    // Not the first, not the last: the numerically highest.
    EXPECT_EQ(AppcastFeed::newest(items)->version, QStringLiteral("1.10"));
    EXPECT_FALSE(AppcastFeed::newest({}).has_value());
}

TEST(AppcastFeed, NotesStayText)
{
    // Markup inside the notes is kept as characters, never interpreted.
    const auto items = AppcastFeed::parse(
        feed(item("2.0", "<description><![CDATA[<b>Bold</b> <img src=x>]]></description>")));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].notes, QStringLiteral("<b>Bold</b> <img src=x>"));
}

TEST(AppcastFeed, LeavesOutIncompleteItems)
{
    // Lengths of 0 and -5 are refused like a missing one, a relative url is refused, and a version
    // with a letter suffix such as 3.0beta is refused.
    const QByteArray bad[] = {
        // No enclosure, then each attribute missing or unusable in turn.
        "<item><title>x</title></item>",
        "<item><enclosure length=\"5\" t:version=\"3.0\" t:edSignature=\"s\"/></item>",
        "<item><enclosure url=\"https://h/a\" t:version=\"3.0\" t:edSignature=\"s\"/></item>",
        "<item><enclosure url=\"https://h/a\" length=\"0\" t:version=\"3.0\" t:edSignature=\"s\"/>"
        "</item>",
        "<item><enclosure url=\"https://h/a\" length=\"-5\" t:version=\"3.0\" "
        "t:edSignature=\"s\"/></item>",
        "<item><enclosure url=\"https://h/a\" length=\"5\" t:edSignature=\"s\"/></item>",
        "<item><enclosure url=\"https://h/a\" length=\"5\" t:version=\"3.0beta\" "
        "t:edSignature=\"s\"/></item>",
        "<item><enclosure url=\"https://h/a\" length=\"5\" t:version=\"3.0\"/></item>",
        "<item><enclosure url=\"relative/a\" length=\"5\" t:version=\"3.0\" "
        "t:edSignature=\"s\"/></item>",
        // Attributes of the right names in no namespace, or in another one, do not count.
        "<item><enclosure url=\"https://h/a\" length=\"5\" version=\"3.0\" edSignature=\"s\"/>"
        "</item>",
        "<item xmlns:o=\"urn:other\"><enclosure url=\"https://h/a\" length=\"5\" "
        "o:version=\"3.0\" o:edSignature=\"s\"/></item>",
    };
    // Each bad item is followed by a good 1.0 item, so a size of exactly 1 shows the bad one was
    // dropped without the whole feed being refused.
    for (const QByteArray& entry : bad)
        EXPECT_TRUE(AppcastFeed::parse(feed(entry + item("1.0"))).size() == 1)
            << entry.toStdString();
}

TEST(AppcastFeed, RefusesWhatIsNotAFeed)
{
    // Empty input, an HTML page, JSON and a feed cut ten bytes short all throw with the same
    // message; none returns an empty list.
    for (const QByteArray& text : {QByteArray(), QByteArray("<html><body>Not found</body></html>"),
                                   QByteArray("{\"items\":[]}"), feed(item("1.0")).chopped(10)}) {
        try {
            AppcastFeed::parse(text);
            ADD_FAILURE() << text.toStdString();
        } catch (const MessageError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("The update feed could not be read."));
        }
    }
    // A feed with no items is readable and offers nothing.
    EXPECT_TRUE(AppcastFeed::parse(feed({})).isEmpty());
}

namespace {

// depth opening b tags, inner, then as many closing tags; nested(2, "x") gives <b><b>x</b></b>.
QByteArray nested(int depth, const QByteArray& inner)
{
    return QByteArray("<b>").repeated(depth) + inner + QByteArray("</b>").repeated(depth);
}

} // namespace

// An unsigned feed of 700 KB nesting elements 100,000 deep once overflowed the stack.
TEST(AppcastFeed, RefusesAFeedNestedDeeperThanAnyRealOne)
{
    const QByteArray deep = nested(100'000, "x");
    // Three refusals: 100,000 levels in an item's notes, in a title, and only 40 b levels under an
    // element outside any item. The limit therefore lies above the accepted case below (rss,
    // channel, item, description, 20 b and an i) and below this case's rss, channel, extra and 40
    // b.
    for (const QByteArray& text : {feed(item("2.0", "<description>" + deep + "</description>")),
                                   feed("<item><title>" + deep + "</title></item>" + item("2.0")),
                                   feed("<extra>" + nested(40, {}) + "</extra>" + item("2.0"))}) {
        try {
            AppcastFeed::parse(text);
            ADD_FAILURE() << text.left(200).toStdString();
        } catch (const MessageError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("The update feed could not be read."));
        }
    }
    // Markup a few levels deep in the notes is read as its text, in order.
    const auto items = AppcastFeed::parse(
        feed(item("2.0", "<description>A" + nested(20, "B&amp;<i>C</i>") + "D</description>")));
    ASSERT_EQ(items.size(), 1);
    // Text from every level is joined in document order with the tags dropped: A, B, &, C and D
    // give AB&CD.
    EXPECT_EQ(items[0].notes, QStringLiteral("AB&CD"));
}
