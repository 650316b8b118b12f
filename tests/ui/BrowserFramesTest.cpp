// Frames and document properties of served pages: same-origin frames are reached, a frame from
// another origin only counted.
#include "BrowserPageFixture.h"

#include <QDateTime>
#include <text/TextOps.h>

namespace kestrova::ui {
namespace {

// Adds a top page with three iframes. Two come from the loopback server. The third comes from a
// second server, so frame lookups can be checked against both kinds.
class BrowserFramesTest : public BrowserPageTest
{
protected:
    BrowserFramesTest()
    {
        // The third iframe's src is this server's address. That frame loads from another port, and
        // so from another origin than the top page.
        foreign.put("/frame3", "<html><body>foreign frame</body></html>");
        server.put("/frames", "<html><head><title>top</title></head><body>top page"
                              "<iframe name=\"LeftFrame\" id=\"leftId\" src=\"/frame1\"></iframe>"
                              "<iframe name=\"right\" id=\"RightId\" src=\"/frame2\"></iframe>"
                              "<iframe name=\"foreign\" src=\"" +
                                  foreign.url("/frame3") + "\"></iframe></body></html>");
        // Frame one holds inputs a and b, which the fill test writes into. Frame two holds the
        // bold element x, which replacing its body text removes.
        server.put("/frame1", "<html><head><title>one</title></head><body>frame one"
                              "<input id=\"a\"><input id=\"b\"></body></html>");
        server.put("/frame2",
                   "<html><head><title>two</title></head><body>frame two <b id=\"x\">bold</b></body></html>");
    }

    test::PageServer foreign; // another port: another origin
};

TEST_F(BrowserFramesTest, FramesAreFoundByNameIdAndPosition)
{
    ASSERT_TRUE(load("/frames"));
    // The count includes the foreign frame.
    EXPECT_EQ(document.frameCount(), 3);

    // The modes as the cases use them: 0 matches a frame's name whatever the case of its letters,
    // 1 matches its id, 2 its 1-based position, and 3 matches nothing here.
    struct Case
    {
        const char* text;
        int mode;
        const char* title; // of the frame's document; "" when the frame is found but not readable
        bool found;
    };
    // 'right' with mode 1 fails because right is the frame's name, while its id is RightId.
    // Positions 0 and 4 fall outside the three frames.
    const std::vector<Case> cases = {
        {"leftframe", 0, "one", true}, // names and ids with the case of the letters aside
        {"RIGHT", 0, "two", true},
        {"rightid", 1, "two", true},
        {"right", 1, "", false},
        {"1", 2, "one", true},
        {"2", 2, "two", true},
        {"3", 2, "", true}, // another origin: the frame is there, its document is not given out
        {"foreign", 0, "", true},
        {"4", 2, "", false},
        {"0", 2, "", false},
        {"nothing", 0, "", false},
        {"right", 3, "", false},
    };
    for (const Case& c : cases) {
        // findFrame only reports whether the frame is there, so the foreign frame counts as found
        // while frameDocument gives it an empty object.
        EXPECT_EQ(document.findFrame(c.text, c.mode).isEmpty(), !c.found) << c.text << " " << c.mode;
        const BrowserObject frameDocument = document.frameDocument(c.text, c.mode);
        // An empty expected title stands for an empty document object. documentTitle of that empty
        // object must then also give empty text.
        EXPECT_EQ(frameDocument.isEmpty(), *c.title == '\0') << c.text << " " << c.mode;
        EXPECT_EQ(BrowserDocument::documentTitle(frameDocument), c.title) << c.text << " " << c.mode;
    }
    // frameDocumentAt takes the same 1-based position from a document object: 2 reaches frame two,
    // 3 is the foreign frame, and 0 comes before the first. An empty parent object yields nothing.
    EXPECT_EQ(BrowserDocument::documentTitle(BrowserDocument::frameDocumentAt(document.documentObject(), 2)),
              "two");
    EXPECT_TRUE(BrowserDocument::frameDocumentAt(document.documentObject(), 3).isEmpty());
    EXPECT_TRUE(BrowserDocument::frameDocumentAt(document.documentObject(), 0).isEmpty());
    EXPECT_TRUE(BrowserDocument::frameDocumentAt(BrowserObject(), 1).isEmpty());
}

TEST_F(BrowserFramesTest, FrameDocumentsAreFilledAndRead)
{
    ASSERT_TRUE(load("/frames"));
    // By the window that holds the view, and by the document.
    EXPECT_TRUE(BrowserDocument::fillFrameFields(&host, 1, "a", GBK("甲"), "b", "B"));
    // setFrameBodyText takes a document object in place of a window.
    EXPECT_TRUE(BrowserDocument::setFrameBodyText(document.documentObject(), 2, GBK("换了")));
    EXPECT_FALSE(BrowserDocument::fillFrameFields(&host, 3, "a", "x", "b", "y")); // foreign
    // Position 4 is past the last frame, so nothing is written.
    EXPECT_FALSE(BrowserDocument::setFrameBodyText(&host, 4, "x"));
    QWidget empty;
    // A widget with no view under it gives no document, so the fill fails.
    EXPECT_FALSE(BrowserDocument::fillFrameFields(&empty, 1, "a", "x", "b", "y"));

    BrowserDocument frameOne;
    // A second BrowserDocument, attached straight to frame one's document, reads the values
    // written through the host.
    ASSERT_TRUE(frameOne.attachToWindow(document.frameDocument("1", 2)));
    EXPECT_EQ(frameOne.fieldValue("a", true), GBK("甲"));
    EXPECT_EQ(frameOne.fieldValue("b", true), "B");
    EXPECT_EQ(frameOne.documentText("innerText"), "frame one");

    // frameHtml reads frame two's markup through the host. It leaves document attached to that
    // frame's document, as the next checks show.
    const Text html = document.frameHtml(&host, 2);
    EXPECT_NE(html.find(GBK("<body>换了</body>")), Text::npos) << html;
    // The object stays attached to the frame's document.
    EXPECT_EQ(document.documentText("title"), "two");
    EXPECT_TRUE(document.getElement("x", true).isEmpty()); // the body text replaced the bold element
    // For the foreign frame, frameHtml gives empty text and leaves the object holding an empty
    // document object.
    EXPECT_EQ(document.frameHtml(&host, 3), "");
    EXPECT_TRUE(document.documentObject().isEmpty());

    // windowText on the host brings the object back to the top document, whose title is top.
    EXPECT_NE(document.windowText(&host).find("top page"), Text::npos);
    EXPECT_EQ(document.documentText("title"), "top");
}

TEST_F(BrowserFramesTest, DocumentPropertiesComeFromThePageAndItsResponse)
{
    const std::string body = "<html><head><meta charset=\"utf-8\"><title>Props 标题</title></head>"
                             "<body><p>Body text</p></body></html>";
    // The extra header gives the response the Last-Modified time that documentLastModified must
    // report.
    server.put("/props", body, "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT\r\n");
    ASSERT_TRUE(load("/props"));
    const BrowserObject& top = document.documentObject();

    EXPECT_EQ(BrowserDocument::documentTitle(top), GBK("Props 标题"));
    EXPECT_EQ(BrowserDocument::documentDomain(top), "127.0.0.1");
    EXPECT_EQ(BrowserDocument::documentLocation(top), server.url("/props"));
    // The meta tag says utf-8, and the charset comes back in upper case.
    EXPECT_EQ(BrowserDocument::documentCharset(top), "UTF-8");
    // The size is the byte count of the served body, with each multi-byte UTF-8 character of the
    // title counted as its bytes.
    EXPECT_EQ(BrowserDocument::documentFileSize(top), std::to_string(body.size()));
    EXPECT_EQ(BrowserDocument::documentFileCreatedDate(top), "");
    // The expected value is the header's UTC moment turned into local time and written month
    // first, so the check holds in any time zone.
    const QDateTime modified = QDateTime(QDate(2015, 10, 21), QTime(7, 28), Qt::UTC).toLocalTime();
    EXPECT_EQ(BrowserDocument::documentLastModified(top),
              modified.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")).toStdString());

    const Text html = BrowserDocument::documentHtml(top);
    // rfind from position 0 checks that the markup starts with the html tag.
    EXPECT_EQ(html.rfind("<html>", 0), 0u) << html;
    EXPECT_NE(html.find("<p>Body text</p>"), Text::npos);
    struct Case
    {
        const char* name;
        Text text;
    };
    // URL and location both give the served address. readyState is complete once the load has
    // finished.
    const std::vector<Case> cases = {
        {"outerHTML", html},           {"OUTERHTML", html},
        {"innerText", "Body text"},    {"title", GBK("Props 标题")},
        {"Title", GBK("Props 标题")}, // names with the case of the letters aside
        {"URL", server.url("/props")}, {"location", server.url("/props")},
        {"readyState", "complete"},    {"body", ""}, // an object that is not an address
        {"no such member", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(document.documentText(c.name), c.text) << c.name;
    EXPECT_EQ(document.documentProperty("queryCommandSupported", "bold"), "true"); // a method is called
    // For a plain property the second argument has no effect.
    EXPECT_EQ(document.documentProperty("title", "ignored"), GBK("Props 标题"));

    // A page that did not come over http has no size to tell.
    ASSERT_TRUE(loadAndWait(page, [&] { page->setHtml(QStringLiteral("<p>set</p>")); }));
    // top is read again after setHtml. With no http response behind the page, there is no size.
    EXPECT_EQ(BrowserDocument::documentFileSize(top), "");
    // An empty object has no title.
    EXPECT_EQ(BrowserDocument::documentTitle(BrowserObject()), "");
}

} // namespace
} // namespace kestrova::ui
