/*
 * Checks the colour and text helpers and the control classes from ui/Controls.h: colour values
 * keep red in the low byte and blue in the high byte, GBK text crosses to QString and back
 * unchanged, and controls take GBK captions, place, size, tag and colours as properties. The event
 * tests drive controls with QTest keys and mouse clicks and count the calls that reach the
 * onKeyDown, onLeftPress, onLeftRelease and onTick callbacks. Each test builds its own host
 * widget, and the Qt parent owns the controls created on it.
 */
#include <QBuffer>
#include <QTest>
#include <gtest/gtest.h>
#include <ui/Controls.h>

namespace kestrova::ui {
namespace {

TEST(BoundaryTest, ColourValuesAreBlueGreenRed)
{
    // 255 fills only the low byte, which is red. 16711680 is 0xFF0000, the high byte, which is
    // blue.
    EXPECT_EQ(colourFromValue(255), QColor(255, 0, 0));
    EXPECT_EQ(colourFromValue(16711680), QColor(0, 0, 255));
    // 15066597 is 0xE5E5E5, which is 229 in each byte.
    EXPECT_EQ(colourFromValue(15066597), QColor(229, 229, 229));
    // 242*65536 + 232*256 + 209 = 15919313, since blue carries the highest weight.
    EXPECT_EQ(valueFromColour(QColor(209, 232, 242)), 15919313u);
}

TEST(BoundaryTest, GbkTextsCrossTheBoundaryUnchanged)
{
    // The GBK part is joined to plain ASCII, so mixed text is checked in both directions.
    const Text text = GBK("尊敬的（张三）请选择考试科目：") + "abc 123";
    EXPECT_EQ(toQt(text), QString::fromUtf8("尊敬的（张三）请选择考试科目：abc 123"));
    EXPECT_EQ(fromQt(toQt(text)), text);
}

// Every kind of control takes its caption as GBK and gives back the same bytes.
TEST(ControlsTest, CaptionsRoundTripForEveryKind)
{
    QWidget host;
    const Text caption = GBK("科目一练习场");
    std::vector<std::pair<QWidget*, std::function<Text()>>> controls;
    // The arguments are the parent, a design name, x, y, width, height and the caption.
    auto* button = new Button(&host, "按钮1", 0, 0, 10, 10, caption);
    auto* check = new CheckBox(&host, "选择框1", 0, 0, 10, 10, caption);
    auto* radio = new RadioButton(&host, "单选框1", 0, 0, 10, 10, caption);
    auto* group = new GroupBox(&host, "分组框1", 0, 0, 10, 10, caption);
    auto* label = new Label(&host, "标签1", 0, 0, 10, 10, caption);
    auto* link = new HyperlinkLabel(&host, "超级链接1", 0, 0, 10, 10, caption);
    auto* edit = new EditBox(&host, "编辑框1", 0, 0, 10, 10, caption);
    auto* multi = new MultiLineEditBox(&host, "编辑框2", 0, 0, 10, 10, caption);
    EXPECT_EQ(button->caption(), caption);
    EXPECT_EQ(check->caption(), caption);
    EXPECT_EQ(radio->caption(), caption);
    EXPECT_EQ(group->caption(), caption);
    EXPECT_EQ(label->caption(), caption);
    EXPECT_EQ(link->caption(), caption);
    EXPECT_EQ(edit->caption(), caption);
    EXPECT_EQ(multi->caption(), caption);
    // Found by design name.
    EXPECT_EQ(host.findChild<QPushButton*>(QString::fromUtf8("按钮1")), button);
}

TEST(ControlsTest, PlaceSizeTagAndColoursAreProperties)
{
    QWidget host;
    auto* box = new EditBox(&host, "userNameBox", 118, 31, 184, 24);
    // A negative left is kept as given, and only x and height change.
    box->setLeft(-232);
    box->setHeight(30);
    EXPECT_EQ(box->geometry(), QRect(-232, 31, 184, 30));
    box->setTag("3");
    EXPECT_EQ(box->tag(), "3");
    box->setBackgroundColour(15066597);
    // The colour value goes into the palette's Base role as 229,229,229 and reads back as the same
    // value.
    EXPECT_EQ(box->palette().color(QPalette::Base), QColor(229, 229, 229));
    EXPECT_EQ(box->backgroundColour(), 15066597u);
    box->setDisabled(true);
    EXPECT_TRUE(box->isDisabled());
}

TEST(ControlsTest, EnterReachesTheKeyHandlerAsThirteen)
{
    QWidget host;
    auto* box = new EditBox(&host, "passwordBox", 0, 0, 100, 20);
    std::vector<int> codes;
    box->onKeyDown = [&codes](int code) {
        codes.push_back(code);
        return code == 13; // swallow Enter, leave the rest to the box
    };
    QTest::keyClick(box, Qt::Key_A);
    // Return and the keypad's Enter both reach the handler as 13.
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    // The A key reports 'A', its key code, even though the box receives a lowercase a.
    EXPECT_EQ(codes, (std::vector<int>{'A', 13, 13}));
    // The handler returned false for A, so the box typed it. Enter was swallowed and added
    // nothing.
    EXPECT_EQ(box->caption(), "a");
}

TEST(ControlsTest, RadioButtonsExcludeEachOtherOnlyInTheirContainer)
{
    QWidget host;
    auto* panel = new QWidget(&host);
    auto* group = new GroupBox(&host, "分组框2", 0, 0, 100, 100);
    auto* a1 = new RadioButton(panel, "单选框1", 0, 0, 50, 20);
    auto* a2 = new RadioButton(panel, "单选框2", 0, 20, 50, 20);
    // m1 sits in the group box, a different parent from the one a1 and a2 share.
    auto* m1 = new RadioButton(group, "单选框5", 0, 0, 50, 20);
    a1->setChecked(true);
    m1->setChecked(true);
    a2->setChecked(true);
    // Checking a2 unchecks a1 in the same panel but leaves m1 in the group box checked.
    EXPECT_FALSE(a1->isChecked());
    EXPECT_TRUE(a2->isChecked());
    EXPECT_TRUE(m1->isChecked());
}

TEST(ControlsTest, ClickHandlersFollowTheMouse)
{
    QWidget host;
    host.resize(300, 300);
    auto* link = new HyperlinkLabel(&host, "registerLink", 0, 0, 64, 24, GBK("注册用户"));
    auto* picture = new PictureBox(&host, "图片框1", 100, 0, 50, 50);
    auto* label = new Label(&host, "透明标签1", 0, 100, 50, 50, {}, Label::Kind::Transparent);
    int released = 0, pressed = 0, labelPressed = 0;
    link->onLeftRelease = [&] { ++released; };
    picture->onLeftPress = [&] { ++pressed; };
    label->onLeftPress = [&] { ++labelPressed; };
    host.show();
    // The link counts only left releases, so the right click adds nothing.
    QTest::mouseClick(link, Qt::LeftButton);
    QTest::mouseClick(link, Qt::RightButton);
    // The picture counts presses, so one press and one release give one call.
    QTest::mousePress(picture, Qt::LeftButton);
    QTest::mouseRelease(picture, Qt::LeftButton);
    // The transparent label still receives the press.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(labelPressed, 1);
}

TEST(ControlsTest, StatusBarPanesTakeWidthsAndTexts)
{
    QWidget host;
    auto* bar = new StatusBar(&host, "状态条1", 0, 666, 975, 20, 4);
    EXPECT_EQ(bar->paneCount(), 4);
    // 975 split over 4 panes is 243.75, and the last pane's width is expected to be 243.
    EXPECT_EQ(bar->paneWidth(3), 243);
    bar->setPaneWidth(0, 100);
    bar->setPaneText(1, GBK("张三"));
    EXPECT_EQ(bar->paneText(1), GBK("张三"));
    const auto panes = bar->findChildren<QLabel*>();
    ASSERT_EQ(panes.size(), 4);
    // Narrowing the first pane to 100 moves the second pane to x 100.
    EXPECT_EQ(panes[1]->x(), 100); // the second pane follows the narrowed first
    // Pane 9 is past the fourth, so setting its text is ignored and reading it gives empty text.
    bar->setPaneText(9, "ignored");
    EXPECT_EQ(bar->paneText(9), "");
}

TEST(ControlsTest, PictureBoxTakesImageBytesAndRefusesOthers)
{
    QWidget host;
    auto* box = new PictureBox(&host, "图片框1", 0, 0, 20, 20);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // A PNG written to memory is accepted as picture bytes.
    EXPECT_TRUE(box->setPictureBytes(png.toStdString()));
    EXPECT_TRUE(box->hasPicture());
    EXPECT_FALSE(box->setPictureBytes("not a picture"));
    // A rejected load also leaves the box without a picture.
    EXPECT_FALSE(box->hasPicture());
}

TEST(ControlsTest, TimerTicksWhileItHasAPeriodAndStopsAtZero)
{
    QObject owner;
    // With a period of 0 the timer does not tick.
    Timer timer(&owner, "时钟2", 0);
    int ticks = 0;
    timer.onTick = [&ticks] { ++ticks; };
    QTest::qWait(30);
    EXPECT_EQ(ticks, 0);
    timer.setPeriod(5);
    // QTRY_VERIFY_WITH_TIMEOUT keeps processing events until two ticks at period 5 arrive or 2000
    // ms pass.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 2000);
    timer.setPeriod(0);
    // Ticks are read after the stop, so a tick delivered before it does not count against the
    // check.
    const int stoppedAt = ticks;
    QTest::qWait(40);
    EXPECT_EQ(ticks, stoppedAt);
}

// A choice whose caption wraps: the height a width needs grows with the text, the caption's area
// holds the text as the font measures it, and a press anywhere on the control chooses it.
TEST(ControlsTest, AWrappingChoiceShowsItsWholeCaption)
{
    QWidget host;
    host.resize(300, 300);
    auto* radio = new RadioButton(&host, "单选框1", 0, 0, 200, 24, GBK("A：短"));
    auto* box = new CheckBox(&host, "选择框1", 0, 100, 200, 24, GBK("B：短"));
    radio->setCaptionWraps(true);
    box->setCaptionWraps(true);
    // The height the short caption needs at width 200 is the baseline for the long caption.
    const int shortHeight = radio->captionHeightFor(200);
    const Text longText =
        GBK("A：发生事故后，当事人为逃避法律责任，驾驶或者遗弃车辆逃离道路交通事故现场以及潜逃藏匿的行为");
    radio->setCaption(longText);
    const int longHeight = radio->captionHeightFor(200);
    // The long caption must need more than twice the short caption's height.
    EXPECT_GT(longHeight, 2 * shortHeight);
    radio->resize(200, longHeight);
    const QRect caption = radio->captionRect();
    // Measuring in a box 10000 pixels tall with word wrap gives the space the text needs at the
    // caption's width, and that space must fit inside captionRect.
    const QRect needed = radio->fontMetrics().boundingRect(QRect(0, 0, caption.width(), 10000),
                                                           Qt::TextWordWrap, radio->text());
    EXPECT_LE(needed.height(), caption.height());
    EXPECT_LE(needed.width(), caption.width());
    EXPECT_GT(caption.left(), 0); // the mark stands beside the text
    // Even a short caption needs at least one line of the font.
    EXPECT_GE(box->captionHeightFor(200), box->fontMetrics().height());

    host.show();
    // A press near the bottom, on the wrapped text's last line, still checks the radio button.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(150, longHeight - 4)); // on the last line
    EXPECT_TRUE(radio->isChecked());
    // At x 190 the press is well to the right of the short caption, yet it still checks the box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(190, 12));
    EXPECT_TRUE(box->isChecked());
}

} // namespace
} // namespace kestrova::ui
