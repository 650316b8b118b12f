// The program's skin: its data format, and what applying it changes.
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <ui/Skin.h>
#include <ui/Window.h>

namespace kestrova::ui {
namespace {

TEST(SkinTest, TheCarriedSkinParses)
{
    const QByteArray& data = programSkinData();
    ASSERT_TRUE(data.startsWith(".SHE"));
    const auto skin = parseSkin(data);
    ASSERT_TRUE(skin);
    EXPECT_GE(skin->palette.size(), 8u);
    EXPECT_TRUE(skin->styleSheet.contains(QStringLiteral("QPushButton")));
}

TEST(SkinTest, DataThatIsNotASkinIsRefused)
{
    struct Case
    {
        const char* name;
        QByteArray data;
    };
    for (const Case& c :
         {Case{"empty", ""}, Case{"wrong magic", "SHE.\nkestrova-skin 1\n[style]\nQWidget{}"},
          Case{"other format", ".SHE\nkestrova-skin 2\n[style]\nQWidget{}"},
          Case{"no style", ".SHE\nkestrova-skin 1\n[palette]\nWindow=#ffffff\n"},
          Case{"unknown role", ".SHE\nkestrova-skin 1\n[palette]\nWallpaper=#ffffff\n[style]\n"},
          Case{"bad colour", ".SHE\nkestrova-skin 1\n[palette]\nWindow=#zzzzzz\n[style]\n"},
          Case{"named colour", ".SHE\nkestrova-skin 1\n[palette]\nWindow=red\n[style]\n"},
          Case{"line before palette", ".SHE\nkestrova-skin 1\nWindow=#ffffff\n[style]\n"}})
        EXPECT_FALSE(parseSkin(c.data)) << c.name;
    const auto minimal =
        parseSkin(".SHE\nkestrova-skin 1\n# a comment\n[palette]\nWindow=#102030\n[style]\nQLabel{}");
    ASSERT_TRUE(minimal);
    ASSERT_EQ(minimal->palette.size(), 1u);
    EXPECT_EQ(minimal->palette[0].second, QStringLiteral("#102030"));
    EXPECT_EQ(minimal->styleSheet, QStringLiteral("QLabel{}"));
}

TEST(SkinTest, AttachingReachesWindowsOpenedLaterAndTheTitleMenuWindow)
{
    Window first("first", "first", 0, 0, 200, 120);
    first.addMenu("Help");
    EXPECT_FALSE(attachSkin("not a skin", &first));
    EXPECT_FALSE(first.property("kestrovaTitleMenu").toBool());
    ASSERT_TRUE(attachSkin(programSkinData(), &first));
    EXPECT_TRUE(first.property("kestrovaTitleMenu").toBool());
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor("#2f6fb2"));

    // A window made afterwards is skinned too: its button's look comes from the style sheet.
    Window later("later", "later", 0, 0, 200, 120);
    auto* button = new QPushButton(QStringLiteral("OK"), later.client());
    button->resize(80, 30);
    ASSERT_TRUE(later.open());
    const QImage skinned = button->grab().toImage();
    qApp->setStyleSheet(QString());
    const QImage plain = button->grab().toImage();
    EXPECT_NE(skinned, plain);
    ASSERT_TRUE(attachSkin(programSkinData()));
    EXPECT_EQ(button->grab().toImage(), skinned);
    later.hide();
    qApp->setStyleSheet(QString());
}

// The program's standard icons are Fusion's, made when first drawn: a window with a menu bar is made
// and skinned, as the login window is, without loading an image plugin (in a process of its own, as
// an earlier test may have loaded them).
[[noreturn]] void makeAMenuBarUnderTheProgramStyleAndExit()
{
    installProgramStyle();
    Window window("menu", "menu", 0, 0, 200, 120);
    window.addMenu("Help");
    if (!attachSkin(programSkinData(), &window))
        std::_Exit(2);
    std::ifstream maps("/proc/self/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    std::_Exit(mapped.find("/imageformats/") != std::string::npos ? 1 : 0);
}

TEST(SkinTest, StandardIconsAreFusionsMadeWhenFirstDrawn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(makeAMenuBarUnderTheProgramStyleAndExit(), testing::ExitedWithCode(0), "");

    ASSERT_TRUE(attachSkin(programSkinData()));
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_NE(fusion, nullptr);
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_MessageBoxWarning, QStyle::SP_ArrowBack}) {
        SCOPED_TRACE(which);
        const QIcon skinned = qApp->style()->standardIcon(which);
        const QIcon plain = fusion->standardIcon(which);
        ASSERT_FALSE(skinned.isNull());
        EXPECT_EQ(skinned.pixmap(16, 16).toImage(), plain.pixmap(16, 16).toImage());
        EXPECT_EQ(skinned.availableSizes(), plain.availableSizes());
    }
    qApp->setStyleSheet(QString());
}

// A window made under the program's style keeps its menu bar's overflow icon once the skin is put
// on, as the login window's creation does.
TEST(SkinTest, AMenuBarKeepsItsIconsWhenTheSkinIsPutOn)
{
    installProgramStyle();
    Window window("menu", "menu", 0, 0, 200, 120);
    window.addMenu("Help");
    ASSERT_TRUE(attachSkin(programSkinData(), &window));
    const auto* overflow = window.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QIcon plain = fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    ASSERT_FALSE(overflow->icon().isNull());
    EXPECT_EQ(overflow->icon().pixmap(16, 16).toImage(), plain.pixmap(16, 16).toImage());
    qApp->setStyleSheet(QString());
}

} // namespace
} // namespace kestrova::ui
