// The program's font set-up as the windows see it: the Windows families the design names come out
// as the AR PL faces, and 宋体 at the windows' sizes is drawn from the Ming face's own bitmaps.
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <set>

namespace kestrova::ui {
namespace {

// The number of grey levels in a line of the family's text drawn black on white.
std::size_t tonesOf(const QFont& font)
{
    QImage picture(240, 40, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(4, 30, QString::fromUtf8("用户名 密码 Kestrova"));
    painter.end();
    std::set<int> tones;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            tones.insert(qGray(picture.pixel(x, y)));
    }
    return tones.size();
}

TEST(Fonts, SongTiIsDrawnFromTheMingFacesBitmapsAtTheSizesItHasThemFor)
{
    const QString songTi = QString::fromUtf8("宋体");
    if (!QFontInfo(QFont(songTi)).family().contains(QStringLiteral("UMing")))
        GTEST_SKIP() << "the AR PL Ming face is not installed";
    struct Case
    {
        int pixels;
        bool fromBitmaps; // two tones: the strike's pixels and the paper
    };
    // The face has strikes for 11 to 16 pixels; the windows' text is 12.
    for (const Case c : {Case{12, true}, Case{16, true}, Case{24, false}}) {
        QFont font(songTi);
        font.setPixelSize(c.pixels);
        EXPECT_EQ(tonesOf(font) == 2, c.fromBitmaps) << c.pixels << " px";
    }
    // The Kai face has no bitmaps: smoothed at every size.
    QFont kaiTi(QString::fromUtf8("楷体"));
    kaiTi.setPixelSize(12);
    EXPECT_GT(tonesOf(kaiTi), 2u);
}

} // namespace
} // namespace kestrova::ui
