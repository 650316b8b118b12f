// Choosing and driving elements of a served page: inputs and links by their modes, fields,
// element texts and positions, forms and the form-field classes.
#include "BrowserPageFixture.h"

#include <text/TextOps.h>

namespace kestrova::ui {
namespace {

// Every clickable thing sets the title to its own word and stops there (nothing submits).
const char kChoosingPage[] = R"HTML(<html><head><title>start</title></head><body>
<form name="login" id="loginForm" action="/submit" method="get">
 <input type="text" name="user" id="userField" value="first">
 <input type="submit" value="Send" onclick="document.title='send'; return false">
 <input type="reset" value="ok" onclick="document.title='reset'; return false">
 <input type="button" value="Okay there" onclick="document.title='button'">
 <input type="image" src="/pics/go.png" onclick="document.title='image1'; return false">
 <input type="image" src="/pics/Stop.PNG" onclick="document.title='image2'; return false">
</form>
<form name="second" id="other"><input name="submit" value="shadow"></form>
<a href="/one" onclick="document.title='link1'; return false">First link</a>
<a href="pages/two.htm" onclick="document.title='link2'; return false">Second LINK</a>
<span id="marker" name="who" onclick="document.title='span'">marker text</span>
</body></html>)HTML";

struct ClickCase
{
    const char* text;
    int mode;
    bool exact;
    const char* clicked; // the title the click leaves; nullptr: nothing is clicked
};

class BrowserChoosingTest : public BrowserPageTest
{
protected:
    // Registering the page in the constructor lets every test here load "/choose" without
    // repeating the markup. Later tests add their own pages to the same server with put.
    BrowserChoosingTest() { server.put("/choose", kChoosingPage); }

    // Runs a table of click cases against one loaded page. For each row it resets the title, calls
    // click, and checks two things: the returned bool is true exactly when a title is expected,
    // and the title is either that word or still "start".
    template <typename Click> void runCases(const std::vector<ClickCase>& cases, Click click)
    {
        for (const ClickCase& c : cases) {
            // Every clickable element writes its own word into the title. Without this reset, a
            // row that expects nothing to be clicked would see the title left by the row before
            // it.
            setTitle(QStringLiteral("start"));
            const bool clicked = click(c);
            // The row's text, mode and exact flag go into the failure message, because the table
            // has no other label for its rows.
            EXPECT_EQ(clicked, c.clicked != nullptr) << c.text << " mode " << c.mode << " exact " << c.exact;
            EXPECT_EQ(title(), c.clicked ? c.clicked : "start")
                << c.text << " mode " << c.mode << " exact " << c.exact;
        }
    }
};

// The modes, as the rows show: 0 is any element by name, 1 is by id, 2 counts only submit, reset,
// button and image inputs from 1, 3 compares the value, and 4 compares the image source. Modes
// outside 0 to 4 click nothing. An exact match counts case; otherwise the text need only be
// contained, with case ignored.
TEST_F(BrowserChoosingTest, ClickInputChoosesByNameIdPositionValueAndSource)
{
    // Every row depends on this page, so a failed load stops the test instead of producing a list
    // of misleading failures.
    ASSERT_TRUE(load("/choose"));
    // For "/pics/stop.png" with exact, the page writes "Stop.PNG", so the case differs and nothing
    // is clicked. The non-exact "stop.png" matches the same source by containment with case
    // ignored. Position "two" is not a number, and positions 0 and 7 fall outside the five counted
    // inputs.
    runCases(
        {
            {"who", 0, true, "span"},      // by name: any element, as getElement finds it
            {"marker", 1, true, "span"},   // by id
            {"missing", 1, true, nullptr}, // nothing of that id: nothing clicked
            {"missing", 0, true, nullptr},
            {"2", 2, false, "reset"}, // the text field is not counted
            {"1", 2, false, "send"},
            {"3", 2, false, "button"},
            {"4", 2, false, "image1"}, // image inputs count as buttons
            {"7", 2, false, nullptr},
            {"0", 2, false, nullptr},
            {"two", 2, false, nullptr},
            {"Send", 3, true, "send"},
            {"send", 3, true, nullptr}, // exact counts case
            {"send", 3, false, "send"},
            {"OK", 3, false, "reset"}, // contains, case ignored: "ok" before "Okay there"
            {"Okay", 3, true, nullptr},
            {"", 3, false, "send"},       // an empty contains text matches the first non-empty value
            {"first", 3, false, nullptr}, // text fields are not candidates
            {"stop.png", 4, false, "image2"},
            {"/pics/go.png", 4, true, "image1"}, // as written in the page
            {"/pics/stop.png", 4, true, nullptr},
            {"x", 5, false, nullptr},
            {"x", -1, false, nullptr},
        },
        [&](const ClickCase& c) { return document.clickInput(c.text, c.mode, c.exact); });
    // By address, the resolved address counts as well as the written one.
    setTitle(QStringLiteral("start"));
    // The absolute address from server.url is spelled with the page's own capitals, because an
    // exact source match still counts case.
    EXPECT_TRUE(document.clickInput(server.url("/pics/Stop.PNG"), 4, true));
    EXPECT_EQ(title(), "image2");
}

// Mode 2 here counts every link from 1, and the page has two, so 3 finds nothing. Mode 3 compares
// the link text and mode 4 compares the href. Modes 0 and 1 still reach any element, which is why
// the span is found by its id.
TEST_F(BrowserChoosingTest, ClickLinkCountsEveryLinkAndComparesTextAndAddress)
{
    ASSERT_TRUE(load("/choose"));
    // "second link" fails the exact match against "Second LINK" but passes without exact. "ONE" is
    // only found non-exact, as part of "/one". An empty text without exact takes the first link.
    runCases(
        {
            {"1", 2, false, "link1"},
            {"2", 2, false, "link2"},
            {"3", 2, false, nullptr},
            {"First link", 3, true, "link1"},
            {"second link", 3, true, nullptr},
            {"second link", 3, false, "link2"},
            {"", 3, false, "link1"},
            {"two.htm", 4, false, "link2"},
            {"pages/two.htm", 4, true, "link2"},
            {"ONE", 4, true, nullptr},
            {"ONE", 4, false, "link1"},
            {"marker", 1, true, "span"},
            {"nothing", 0, true, nullptr},
        },
        [&](const ClickCase& c) { return document.clickLink(c.text, c.mode, c.exact); });
    setTitle(QStringLiteral("start"));
    // The href "pages/two.htm" is relative, so against "/choose" it resolves to "/pages/two.htm".
    // The exact match accepts that resolved address as well as the written one.
    EXPECT_TRUE(document.clickLink(server.url("/pages/two.htm"), 4, true));
    EXPECT_EQ(title(), "link2");
}

// The static helpers search from whatever root object they are given. clickButtonByValue compares
// exactly, so "OK" matches neither "ok" nor "Okay there". clickImageInput counts image inputs from
// 1, and clickImageBySource finds "STOP" inside "/pics/Stop.PNG". clickTagItem ignores the case of
// the tag and counts from 0, so index 2 is past the page's two links.
TEST_F(BrowserChoosingTest, TheDocumentsClickOperationsFindTheirElements)
{
    ASSERT_TRUE(load("/choose"));
    // The root is a reference to the loaded document's own object, shared by every row below.
    const BrowserObject& root = document.documentObject();
    struct Case
    {
        const char* name;
        // A std::function lets each row call a different helper with its own arguments, which the
        // ClickCase shape could not express.
        std::function<bool()> click;
        const char* clicked;
    };
    const std::vector<Case> cases = {
        {"first by name", [&] { return BrowserDocument::clickFirstByName(root, "who"); }, "span"},
        {"missing name", [&] { return BrowserDocument::clickFirstByName(root, "nobody"); }, nullptr},
        {"by id", [&] { return BrowserDocument::clickById(root, "marker"); }, "span"},
        {"button value", [&] { return BrowserDocument::clickButtonByValue(root, "Okay there"); }, "button"},
        {"button value exact", [&] { return BrowserDocument::clickButtonByValue(root, "OK"); }, nullptr},
        {"image 2", [&] { return BrowserDocument::clickImageInput(root, 2); }, "image2"},
        {"image 3", [&] { return BrowserDocument::clickImageInput(root, 3); }, nullptr},
        {"image source", [&] { return BrowserDocument::clickImageBySource(root, "STOP"); }, "image2"},
        {"image source missing", [&] { return BrowserDocument::clickImageBySource(root, "walk"); }, nullptr},
        {"tag item", [&] { return document.clickTagItem("A", 1); }, "link2"}, // index as the page counts
        {"tag item past the end", [&] { return document.clickTagItem("a", 2); }, nullptr},
        {"empty document", [&] { return BrowserDocument::clickById(BrowserObject(), "marker"); }, nullptr},
    };
    // This is the same reset-call-check loop as runCases, written out because these rows carry a
    // callable instead of a text and mode.
    for (const Case& c : cases) {
        setTitle(QStringLiteral("start"));
        EXPECT_EQ(c.click(), c.clicked != nullptr) << c.name;
        EXPECT_EQ(title(), c.clicked ? c.clicked : "start") << c.name;
    }
}

// findForm takes mode 0 for the name (exact, case counted), 1 for the id, and 2 for a position
// counted from 1 among the two forms. Mode 3 finds nothing, and submitForm returns false when no
// form matches.
TEST_F(BrowserChoosingTest, FormsAreFoundAndSubmittedToTheServer)
{
    // The login form's action is "/submit", so that address must be served for its submission to
    // load a page.
    server.put("/submit", "<html><body>submitted</body></html>");
    ASSERT_TRUE(load("/choose"));
    EXPECT_FALSE(document.findForm("login", 0).isEmpty());
    EXPECT_FALSE(document.findForm("loginForm", 1).isEmpty());
    EXPECT_TRUE(document.findForm("LOGIN", 0).isEmpty()); // exact
    EXPECT_TRUE(document.findForm("login", 1).isEmpty());
    EXPECT_FALSE(document.findForm("2", 2).isEmpty());
    EXPECT_TRUE(document.findForm("3", 2).isEmpty());
    EXPECT_TRUE(document.findForm("login", 3).isEmpty());
    EXPECT_FALSE(document.submitForm("nothing", 0));

    // The form named by position is the one whose field is called "submit": it still submits.
    ASSERT_TRUE(loadAndWait(page, [&] { EXPECT_TRUE(document.submitForm("2", 2)); }));
    // The second form has no action, so it goes back to "/choose". With the default GET, its only
    // field becomes the query.
    EXPECT_EQ(page->url().path(), QStringLiteral("/choose"));
    EXPECT_EQ(page->url().query(), QStringLiteral("submit=shadow"));

    // A fresh load gives an untouched login form on a page that is no longer the one from the
    // earlier submit.
    ASSERT_TRUE(load("/choose"));
    // The false flag looks the field up by name. Elsewhere the file passes true for an id.
    EXPECT_TRUE(document.setFieldValue("user", false, "alice"));
    ASSERT_TRUE(loadAndWait(page, [&] { EXPECT_TRUE(document.submitForm("loginForm", 1)); }));
    // The request line shows that the value set through the document, "alice", was sent in place
    // of the page's "first".
    const std::vector<std::string> lines = server.requestLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GET /submit?user=alice HTTP/1.1"), lines.end());
    // Reading the new document's innerText confirms the navigation really reached the page served
    // at "/submit".
    EXPECT_NE(document.documentText("innerText").find("submitted"), Text::npos);
}

// With the body margin at 0 and both divs absolutely positioned, inner sits at 30+5=35 and 40+7=47
// from the page's origin. The page holds three divs, in the order box, inner, low, and one span.
const char kElementsPage[] = R"HTML(<html><body style="margin:0">
<div id="box" style="position:absolute; left:30px; top:40px; width:200px; height:100px">
 <div id="inner" style="position:absolute; left:5px; top:7px; width:80px; height:20px">Inner <b>bold</b></div>
</div>
<div id="low" style="position:absolute; left:0; top:200px" onclick="document.title='div'">low div</div>
<input id="field" name="fieldName" value="v1">
<p id="para">Para</p>
<span id="counter" onclick="this.textContent = +this.textContent + 1">0</span>
<a id="stopped" href="/elsewhere" onclick="event.preventDefault()">stopped</a>
</body></html>)HTML";

TEST_F(BrowserChoosingTest, ElementsAreReadWrittenAndPlaced)
{
    server.put("/elements", kElementsPage);
    ASSERT_TRUE(load("/elements"));

    EXPECT_EQ(document.fieldValue("field", true), "v1");
    // The field is written by its name and then read back by its id, which shows both lookups
    // reach the same input. The non-ASCII text comes back unchanged.
    EXPECT_TRUE(document.setFieldValue("fieldName", false, GBK("中文 value")));
    EXPECT_EQ(document.fieldValue("field", true), GBK("中文 value"));
    // A missing element makes the setter fail and the reader return an empty text. An element with
    // no value, like the paragraph, also reads empty.
    EXPECT_FALSE(document.setFieldValue("nope", true, "x"));
    EXPECT_EQ(document.fieldValue("nope", true), "");
    EXPECT_EQ(document.fieldValue("para", true), ""); // an element without a value

    const BrowserElement inner = document.getElement("inner", true);
    ASSERT_FALSE(inner.isEmpty());
    EXPECT_EQ(BrowserDocument::elementInnerHtml(inner), "Inner <b>bold</b>");
    EXPECT_EQ(BrowserDocument::elementInnerText(inner), "Inner bold");
    // rfind with a start of 0 only checks whether the outer HTML begins with the element's own
    // opening tag.
    EXPECT_EQ(BrowserDocument::elementOuterHtml(inner).rfind("<div id=\"inner\"", 0), 0u);
    EXPECT_EQ(BrowserDocument::elementOuterText(inner), "Inner bold");
    EXPECT_EQ(BrowserDocument::absoluteLeft(inner), 35);
    EXPECT_EQ(BrowserDocument::absoluteTop(inner), 47);
    // An empty element has no position and reads 0.
    EXPECT_EQ(BrowserDocument::absoluteLeft(BrowserElement()), 0);
    // The point (40, 50) lies inside inner, which spans x 35 to 115 and y 47 to 67. Box contains
    // the point too, but inner is the element returned.
    EXPECT_EQ(BrowserDocument::elementInnerText(document.elementAt(40, 50)), "Inner bold");
    EXPECT_TRUE(document.elementAt(-5, -5).isEmpty());

    EXPECT_TRUE(BrowserDocument::setElementInnerHtml(inner, GBK("<i>斜</i>")));
    EXPECT_EQ(BrowserDocument::elementInnerHtml(inner), GBK("<i>斜</i>"));
    // Inner text is stored as text, so the markup comes back escaped instead of becoming a b
    // element.
    EXPECT_TRUE(BrowserDocument::setElementInnerText(inner, "<b>plain</b>"));
    EXPECT_EQ(BrowserDocument::elementInnerHtml(inner), "&lt;b&gt;plain&lt;/b&gt;");
    const BrowserElement para = document.getElement("para", true);
    // Setting the outer HTML replaces the paragraph itself, so its id disappears and the new
    // heading can be found.
    EXPECT_TRUE(BrowserDocument::setElementOuterHtml(para, "<h2 id=\"heading\">Heading</h2>"));
    EXPECT_EQ(BrowserDocument::elementInnerText(document.getElement("heading", true)), "Heading");
    EXPECT_TRUE(document.getElement("para", true).isEmpty());
    // Setting the outer text replaces the element with plain text, so no element with the
    // heading's id remains while the words stay in the page.
    EXPECT_TRUE(BrowserDocument::setElementOuterText(document.getElement("heading", true), "now text"));
    EXPECT_TRUE(document.getElement("heading", true).isEmpty());
    EXPECT_NE(document.documentText("innerText").find("now text"), Text::npos);
    EXPECT_FALSE(BrowserDocument::setElementInnerText(BrowserElement(), "x"));

    const BrowserElement field = document.getElement("field", true);
    // On an input, hiding switches its type to hidden and showing sets it to text. On other
    // elements the style display changes between none and block.
    EXPECT_TRUE(BrowserDocument::showElement(field, false));
    EXPECT_EQ(read(QStringLiteral("document.getElementById('field').type")), "hidden");
    EXPECT_TRUE(BrowserDocument::showElement(field, true));
    EXPECT_EQ(read(QStringLiteral("document.getElementById('field').type")), "text");
    EXPECT_TRUE(BrowserDocument::showElement(inner, false));
    EXPECT_EQ(read(QStringLiteral("document.getElementById('inner').style.display")), "none");
    EXPECT_TRUE(BrowserDocument::showElement(inner, true));
    EXPECT_EQ(read(QStringLiteral("document.getElementById('inner').style.display")), "block");

    EXPECT_TRUE(BrowserDocument::focusElement(field));
    EXPECT_EQ(read(QStringLiteral("document.activeElement.id")), "field");

    const BrowserElement counter = document.getElement("counter", true);
    // The event name is accepted with or without "on". Each call runs the handler once, so the
    // counter goes 0 to 1 to 2.
    EXPECT_TRUE(BrowserDocument::fireEvent(counter, "onclick"));
    EXPECT_TRUE(BrowserDocument::fireEvent(counter, "click"));
    EXPECT_EQ(BrowserDocument::elementInnerText(counter), "2");
    // The link's handler calls preventDefault, so fireEvent reports the cancelled event as false.
    EXPECT_FALSE(BrowserDocument::fireEvent(document.getElement("stopped", true), "onclick")); // cancelled
    EXPECT_FALSE(BrowserDocument::fireEvent(BrowserElement(), "onclick"));

    // Items passed on as the page counts them, from 0.
    EXPECT_EQ(BrowserDocument::elementInnerText(document.divAt(2)), "low div");
    // divAt counts from 0 in page order: box is 0, inner is 1, low is 2. Index 3 is past the end.
    EXPECT_TRUE(document.divAt(3).isEmpty());
    setTitle(QStringLiteral("start"));
    EXPECT_TRUE(document.clickDiv(2));
    EXPECT_EQ(title(), "div");
    EXPECT_FALSE(document.clickDiv(3));
    // The counter is the page's only span, so index 0 reaches it and index 1 does not exist.
    EXPECT_TRUE(document.setTagItemText("span", 0, "9"));
    EXPECT_EQ(BrowserDocument::elementInnerText(counter), "9");
    EXPECT_FALSE(document.setTagItemText("span", 1, "9"));
    // A CheckGroup can wrap any element collection. Here it counts all three divs, fetched with
    // the tag written in capitals.
    CheckGroup divs;
    divs.setCollection(document.elementsByTag("DIV"));
    EXPECT_EQ(divs.itemCount(), 3);
}

// The group classes count items from 1. Item 0 reads unchecked, and item 4 of three reads an empty
// value and cannot be checked.
TEST_F(BrowserChoosingTest, TheFormFieldClassesCheckAndSelect)
{
    server.put("/fields", R"HTML(<html><body><form>
<input type="checkbox" name="c" value="c1"><input type="checkbox" name="c" value="c2" checked>
<input type="checkbox" name="c" value="c3">
<input type="radio" name="r" value="r1"><input type="radio" name="r" value="r2">
<select name="Pick" id="pickId"><option value="v1">One</option><option value="v2" selected>Two</option></select>
<select name="other"><option>x</option></select>
</form></body></html>)HTML");
    ASSERT_TRUE(load("/fields"));

    CheckGroup checks = document.checkGroup("c");
    EXPECT_EQ(checks.itemCount(), 3);
    EXPECT_FALSE(checks.isChecked(1));
    EXPECT_TRUE(checks.isChecked(2));
    EXPECT_TRUE(checks.checkItem(1));
    EXPECT_TRUE(checks.uncheckItem(2));
    EXPECT_TRUE(checks.isChecked(1));
    EXPECT_FALSE(checks.isChecked(2));
    EXPECT_EQ(checks.itemValue(3), "c3");
    EXPECT_EQ(checks.itemValue(4), "");
    EXPECT_FALSE(checks.checkItem(4));
    EXPECT_FALSE(checks.isChecked(0));
    // The copy keeps its own three items after the original is released to a count of 0.
    const CheckGroup copy = checks.copy();
    checks.release();
    EXPECT_EQ(checks.itemCount(), 0);
    EXPECT_EQ(copy.itemCount(), 3);
    // An unknown name gives an empty group, not a failure.
    EXPECT_EQ(document.checkGroup("nobody").itemCount(), 0);

    // Checking the first radio unchecks the second because both share the name "r".
    RadioGroup radios = document.radioGroup("r");
    EXPECT_EQ(radios.itemCount(), 2);
    EXPECT_TRUE(radios.checkItem(2));
    EXPECT_TRUE(radios.isChecked(2));
    EXPECT_TRUE(radios.checkItem(1));
    EXPECT_FALSE(radios.isChecked(2)); // the page keeps one radio of a name checked
    EXPECT_EQ(radios.itemValue(2), "r2");

    // Options are numbered from 1, but readSelectedIndex reports from 0. The preselected "v2"
    // reads as 1, setSelectedIndex(1) selects "One" and reads back 0, and setSelectedIndex(0)
    // clears the choice and reads -1.
    SelectList pick = document.selectList("pick", 0); // name, case ignored
    EXPECT_EQ(pick.optionCount(), 2);
    EXPECT_EQ(pick.optionText(1), "One");
    EXPECT_EQ(pick.optionValue(2), "v2");
    EXPECT_EQ(pick.optionText(3), "");
    EXPECT_EQ(pick.readSelectedIndex(), 1);
    EXPECT_TRUE(pick.setSelectedIndex(1));
    EXPECT_EQ(pick.readSelectedIndex(), 0);
    EXPECT_TRUE(pick.setOptionText(2, GBK("二")));
    EXPECT_TRUE(pick.setOptionValue(2, "two"));
    EXPECT_EQ(pick.optionText(2), GBK("二"));
    EXPECT_EQ(pick.optionValue(2), "two");
    // The list has two options, so option 5 cannot be set.
    EXPECT_FALSE(pick.setOptionText(5, "x"));
    EXPECT_TRUE(pick.setSelectedIndex(0)); // none selected
    EXPECT_EQ(pick.readSelectedIndex(), -1);

    // Mode 1 finds the list by its id with case ignored. Because it is the same element, it
    // reflects the text changed above.
    EXPECT_EQ(document.selectList("PICKID", 1).optionText(2), GBK("二"));
    // Mode 2 counts select lists from 1, so "2" is the list named "other".
    EXPECT_EQ(document.selectList("2", 2).optionText(1), "x");
    // There is no third list. The empty result still answers safely: count 0, index -1 and an
    // empty text.
    const SelectList none = document.selectList("3", 2);
    EXPECT_EQ(none.optionCount(), 0);
    EXPECT_EQ(none.readSelectedIndex(), -1);
    EXPECT_EQ(none.optionText(1), "");
}

} // namespace
} // namespace kestrova::ui
