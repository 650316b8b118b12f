// Script, dialogs, selection, pop-ups, the life of page references and the waits, on served pages.
#include "BrowserPageFixture.h"

#include <QTimer>
#include <optional>
#include <text/TextOps.h>

namespace kestrova::ui {
namespace {

using BrowserScriptTest = BrowserPageTest;

// runScript runs code only when the language is JScript or JavaScript, in any case of letters. No
// language, an empty one or VBScript leaves the page untouched. Dialogs reach RecordingPage until
// silenceDialogs is called.
TEST_F(BrowserScriptTest, ScriptRunsOnlyAsJavaScriptAndSilencedDialogsStayQuiet)
{
    server.put("/dialogs",
               "<html><head><title>start</title><script>var pageValue = 5;</script></head><body>"
               "<button id=\"b\" onclick=\"alert('hi'); document.title = 'after ' + confirm('sure?')\">"
               "b</button></body></html>");
    ASSERT_TRUE(load("/dialogs"));
    const BrowserObject& top = document.documentObject();

    struct Case
    {
        const char* language; // nullptr: none given
        bool runs;
    };
    for (const Case& c : std::vector<Case>{{nullptr, false},
                                           {"VBScript", false},
                                           {"vbscript", false},
                                           {"", false},
                                           {"JScript", true},
                                           {"javascript", true}}) {
        // The title is reset before each case, so a run from an earlier case cannot pass for this
        // one.
        setTitle(QStringLiteral("start"));
        const Text code = "document.title = 'ran ' + pageValue;"; // the page's own variables are seen
        if (c.language)
            document.runScript(code, c.language);
        else
            document.runScript(code);
        // title() reads the top document's title. 'ran 5' proves that the code saw pageValue from
        // the page's own script.
        EXPECT_EQ(title(), c.runs ? "ran 5" : "start") << (c.language ? c.language : "(none)");
    }

    EXPECT_TRUE(BrowserDocument::clickById(top, "b"));
    // The title is polled rather than read once. RecordingPage's confirm returns false, which
    // gives 'after false'. It also records the alert and counts the confirm.
    EXPECT_TRUE(QTest::qWaitFor([&] { return title() == "after false"; }, 5000));
    EXPECT_EQ(page->alerts, QStringList{QStringLiteral("hi")});
    EXPECT_EQ(page->confirms, 1);

    // After silenceDialogs, alert and confirm no longer reach RecordingPage, and confirm gives
    // undefined instead of false.
    document.silenceDialogs();
    EXPECT_TRUE(BrowserDocument::clickById(top, "b"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return title() == "after undefined"; }, 5000));
    // The counts are still those of the first click: one alert and one confirm.
    EXPECT_EQ(page->alerts.size(), 1);
    EXPECT_EQ(page->confirms, 1);
    // Once dialogs are silenced, neither showModalDialog nor prompt stops the script, so the title
    // assignment after them still runs.
    document.runScript("window.showModalDialog('x'); prompt('y'); document.title = 'quiet';", "JScript");
    EXPECT_EQ(title(), "quiet");
}

TEST_F(BrowserScriptTest, ScriptInAFrameDocumentRunsInThatFrame)
{
    server.put("/outer", "<html><body><iframe name=\"inner\" src=\"/inner\"></iframe></body></html>");
    server.put("/inner", "<html><head><title>inner</title><script>var frameValue = 'frame';</script></head>"
                         "<body onclick=\"alert('from frame')\">inner</body></html>");
    ASSERT_TRUE(load("/outer"));
    BrowserDocument frame;
    // frameDocument finds the frame named inner by mode 0. The new object runs script in that
    // frame, where frameValue is defined.
    ASSERT_TRUE(frame.attachToWindow(document.frameDocument("inner", 0)));
    frame.runScript("document.title = 'ran in ' + frameValue;", "JavaScript");
    EXPECT_EQ(frame.documentText("title"), "ran in frame");
    // With no language given, the script does not run, so the title keeps its earlier value.
    frame.runScript("document.title = 'vb';");
    EXPECT_EQ(frame.documentText("title"), "ran in frame");
    // Before silencing, the frame's alert still reaches the top page's RecordingPage.
    frame.runScript("document.body.click();", "JScript");
    EXPECT_EQ(page->alerts, QStringList{QStringLiteral("from frame")});
    frame.silenceDialogs(); // the frame's own dialogs
    // After the frame is silenced, the click still runs and sets the title, but no further alert
    // is recorded.
    frame.runScript("document.body.click(); document.title = 'clicked';", "JScript");
    EXPECT_EQ(frame.documentText("title"), "clicked");
    EXPECT_EQ(page->alerts.size(), 1);
}

TEST_F(BrowserScriptTest, TheSelectionIsReadAsTextOrHtmlAndPastedOver)
{
    server.put("/selection", "<html><body><p id=\"p\">Hello <b>bold</b> world</p></body></html>");
    ASSERT_TRUE(load("/selection"));
    // With nothing selected, the selection text is empty and pasting fails.
    EXPECT_EQ(document.selectionText(0), "");
    EXPECT_FALSE(document.pasteHtml("<i>x</i>"));

    // The selection is made through read, which runs in the fixture's own script world. Selecting
    // the paragraph's contents covers its text and the bold element.
    read(QStringLiteral("(function(){var r = document.createRange();"
                        "r.selectNodeContents(document.getElementById('p'));"
                        "var s = getSelection(); s.removeAllRanges(); s.addRange(r); return 1;})()"));
    EXPECT_EQ(document.selectionText(0), "Hello bold world");
    // A negative mode reads plain text, as 0 does, while 1 gives the markup.
    EXPECT_EQ(document.selectionText(-3), "Hello bold world");
    EXPECT_EQ(document.selectionText(1), "Hello <b>bold</b> world");
    // Pasting replaces the selected contents. The inner HTML keeps the script element, but its
    // code never runs, so the title of this page, which has no title element, stays empty.
    EXPECT_TRUE(document.pasteHtml(GBK("<i>新</i><script>document.title = 'ran'</script>")));
    EXPECT_EQ(BrowserDocument::elementInnerHtml(document.getElement("p", true)),
              GBK("<i>新</i><script>document.title = 'ran'</script>"));
    EXPECT_EQ(title(), ""); // pasted markup's script does not run
}

TEST_F(BrowserScriptTest, APopupShowsItsHtmlInItsColoursAndHides)
{
    server.put("/popup", "<html><body style=\"margin:0\"><div id=\"anchor\" "
                         "style=\"position:absolute; left:50px; top:60px\">anchor</div></body></html>");
    BrowserDocument nothing;
    // An object attached to no page makes no popup.
    EXPECT_TRUE(nothing.showPopup(0, 0, 10, 10, "x").isEmpty());
    ASSERT_TRUE(load("/popup"));

    // Red background, a 3-pixel green border: Windows colour values, blue in the high byte.
    BrowserPopup popup =
        document.showPopup(10, 20, 120, 80, GBK("<b id=\"p\">弹出</b>"), 0x0000FF, 3, 0x00FF00);
    // The arguments are x, y, width, height, markup, background, border width and border colour.
    // With no element given, the rectangle is used as given in screen coordinates.
    ASSERT_FALSE(popup.isEmpty());
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.window()->geometry(), QRect(10, 20, 120, 80));
    // The popup is a frameless top-level window of its own that does not take focus.
    EXPECT_TRUE(popup.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popup.window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popup.window()->isWindow());
    EXPECT_EQ(popup.window()->objectName(), QStringLiteral("browserPopup"));
    // The popup's page loads its markup asynchronously, so its body is polled for up to ten
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return BrowserDocument::evaluate(popup.page(),
                                             QStringLiteral("document.body && document.body.innerHTML")) ==
                   QString::fromUtf8("<b id=\"p\">弹出</b>");
        },
        10000));
    const QString look = BrowserDocument::evaluate(
        popup.page(),
        QStringLiteral("(function(){var s = getComputedStyle(document.body);"
                       "return [s.backgroundColor, s.borderTopWidth, s.borderTopStyle, s.borderTopColor,"
                       " s.borderLeftWidth].join('|');})()"));
    // With blue in the high byte, 0x0000FF is red and 0x00FF00 is green, and the border is solid
    // 3px on both sides checked.
    EXPECT_EQ(look, QStringLiteral("rgb(255, 0, 0)|3px|solid|rgb(0, 255, 0)|3px"));
    // hidePopup hides the window, and the popup object stays usable for the visibility check.
    BrowserDocument::hidePopup(popup);
    EXPECT_FALSE(popup.isVisible());

    // Relative to an element: from its top-left corner on the screen, with the default look.
    BrowserPopup placed = document.showPopup(10, 20, 30, 40, "<p>at</p>", 16777215, 1, 12632256,
                                             document.getElement("anchor", true));
    ASSERT_FALSE(placed.isEmpty());
    // The anchor sits at 50,60 inside the view, whose page has no margin. Its screen position plus
    // the 10,20 offset gives the corner: for a view at screen 100,200, the popup starts at
    // 160,280.
    EXPECT_EQ(placed.window()->geometry(),
              QRect(view->mapToGlobal(QPoint(50, 60)) + QPoint(10, 20), QSize(30, 40)));
    // 16777215 is 0xFFFFFF, white, and 12632256 is 0xC0C0C0, which shows as rgb(192, 192, 192).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return BrowserDocument::evaluate(
                       placed.page(), QStringLiteral("getComputedStyle(document.body).borderTopColor")) ==
                   QStringLiteral("rgb(192, 192, 192)");
        },
        10000));
    // An empty element reference is no element: the rectangle is on the screen.
    BrowserPopup unplaced =
        document.showPopup(5, 6, 10, 10, "x", 0, 1, 0, document.getElement("missing", true));
    ASSERT_FALSE(unplaced.isEmpty());
    EXPECT_EQ(unplaced.window()->geometry(), QRect(5, 6, 10, 10));
}

TEST_F(BrowserScriptTest, ReferencesAreDroppedByTheirOwnersAndGoWithTheirPage)
{
    server.put("/a", "<html><body><span id=\"s\">A</span></body></html>");
    server.put("/b", "<html><body><span id=\"s\">B</span><p>page b</p></body></html>");
    ASSERT_TRUE(load("/a"));
    // heldOnPage counts the page's entries for live references, and a freshly loaded page starts
    // with none.
    EXPECT_EQ(BrowserObject::heldOnPage(page), 0);
    std::optional<BrowserElement> first = document.getElement("s", true);
    EXPECT_EQ(BrowserObject::heldOnPage(page), 1);
    EXPECT_TRUE(document.getElement("missing", true).isEmpty());
    EXPECT_EQ(BrowserObject::heldOnPage(page), 1); // nothing found, nothing held
    const BrowserElement kept = *first;            // a copy shares the entry
    first.reset();
    // Resetting the first holder keeps the entry, because kept still shares it.
    EXPECT_EQ(BrowserObject::heldOnPage(page), 1);
    EXPECT_EQ(BrowserDocument::elementInnerText(kept), "A");
    {
        CheckGroup group = document.checkGroup("x");
        SelectList list = document.selectList("1", 2);
        // The check group and the select list each add one entry, and both entries go when they
        // leave the scope.
        EXPECT_EQ(BrowserObject::heldOnPage(page), 2);
    }
    EXPECT_EQ(BrowserObject::heldOnPage(page), 1);

    // Written over, the page keeps its references; sent elsewhere, it loses them.
    EXPECT_TRUE(document.writeDocument("<p id=\"w\">written</p>"));
    EXPECT_EQ(BrowserDocument::elementInnerText(document.getElement("w", true)), "written");
    // navigateTo resolves /b against the current page's address, and loadAndWait waits for that
    // navigation to finish.
    ASSERT_TRUE(loadAndWait(page, [&] { EXPECT_TRUE(document.navigateTo("/b")); })); // relative to the page
    EXPECT_EQ(page->url(), QUrl(pageUrl("/b")));
    EXPECT_NE(document.documentText("innerText").find("page b"), Text::npos); // the attached page follows
    // The new page's first entry has the number the old one had; the old reference still reads
    // nothing rather than that object.
    const BrowserElement fresh = document.getElement("s", true);
    EXPECT_EQ(BrowserDocument::elementInnerText(fresh), "B");
    // kept still holds a reference, but its entry belonged to the old page. Reading it gives empty
    // text and writing it fails, while fresh, which reuses the number, still reads 'B'.
    EXPECT_FALSE(kept.isEmpty());
    EXPECT_EQ(BrowserDocument::elementInnerText(kept), "");
    EXPECT_FALSE(BrowserDocument::setElementInnerText(kept, "x"));
    EXPECT_EQ(BrowserDocument::elementInnerText(fresh), "B");
}

TEST_F(BrowserScriptTest, WaitForTextFindsTextThatAppearsLaterInTheDocumentItWasAskedAbout)
{
    server.put("/later", "<html><body>now</body></html>");
    server.put("/other", "<html><body>other page</body></html>");
    QWidget otherHost;
    auto* otherView = new QWebEngineView(&otherHost);
    // A second view with its own page serves as the place the shared object is moved to during the
    // wait.
    ASSERT_TRUE(loadAndWait(otherView->page(), [&] { otherView->setUrl(QUrl(pageUrl("/other"))); }));

    ASSERT_TRUE(loadAndWait(page, [&] { page->setUrl(QUrl(pageUrl("/later"))); }));
    // While the wait goes on, another handler attaches the shared object elsewhere, and the text
    // arrives in the page the wait was asked about.
    QTimer::singleShot(50, [&] {
        document.attachToWindow(nullptr, &otherHost);
        read(QStringLiteral("document.body.appendChild(document.createTextNode(' arrived')), 1"));
    });
    // The wait was asked about host's page. It keeps looking there after the timer attaches
    // document to otherHost, and it finds the text that read appended to host's page.
    EXPECT_TRUE(document.waitForText(&host, "arrived", 100));
    EXPECT_EQ(document.document(), otherView->page()); // the handler's attachment stands

    // Text that is already there is found at once.
    EXPECT_TRUE(document.waitForText(&host, "now", 10));
    EXPECT_FALSE(document.waitForText(nullptr, "ARRIVED", 5)); // case counts
    EXPECT_FALSE(document.waitForText(nullptr, "never there", 5));
    QTimer::singleShot(20, [&] { document.release(); });
    // Releasing document from a timer during the wait ends the wait without a match.
    EXPECT_FALSE(document.waitForText(&otherHost, "never there", 10));
    BrowserDocument empty;
    // An object with no page finds nothing, not even empty text.
    EXPECT_FALSE(empty.waitForText(nullptr, "", 5));
}

TEST_F(BrowserScriptTest, WaitUntilLoadedReturnsWhenCompleteOrAtItsLimit)
{
    server.put("/slow", "<html><body><span id=\"m\">slow page</span><img src=\"/slow.png\"></body></html>");
    // The slow image delays completion of the page, and the silent image keeps the second page
    // from completing within the 300 limit below.
    server.putRaw("/slow.png", test::RecordingServer::slowMarker(1));
    server.put("/never", "<html><body>never<img src=\"/silent.png\"></body></html>");
    server.putRaw("/silent.png", test::RecordingServer::silentMarker(60));

    page->setUrl(QUrl(pageUrl("/slow")));
    // A limit of 0 waits until the page is complete, as the next checks confirm.
    BrowserDocument::waitUntilLoaded(&host, 0, false);
    EXPECT_EQ(read(QStringLiteral("document.readyState")), "complete");
    EXPECT_EQ(read(QStringLiteral("document.getElementById('m').textContent")), "slow page");

    page->setUrl(QUrl(pageUrl("/never")));
    // With a limit of 300, the wait returns while the silent image still keeps the page from
    // completing.
    BrowserDocument::waitUntilLoaded(&host, 300, true);
    EXPECT_NE(read(QStringLiteral("document.readyState")), "complete");

    // The view goes while the wait processes events: the wait ends with it.
    QTimer::singleShot(100, [&] { delete view; });
    BrowserDocument::waitUntilLoaded(&host, 0, false);
    EXPECT_EQ(BrowserDocument::findBrowserServerWindow(&host), nullptr);

    QWidget none;
    BrowserDocument::waitUntilLoaded(&none, 0, false); // no view: returns at once
}

} // namespace
} // namespace kestrova::ui
