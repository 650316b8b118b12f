#include "ResultWindow.h"

#include "ExamAssets.h"

#include <core/Scoring.h>
#include <ui/PngControl.h>

namespace kestrova::exam {
namespace {

constexpr std::uint32_t kRed = 255;

} // namespace

ResultWindow::ResultWindow() : Window("ResultWindow", GBK("考试结果"), 50, 50, 576, 222)
{
    resultCanvas = new ui::Canvas(client(), "画板1", 195, 32, 304, 134);
    resultCanvas->setCanvasFont(GBK("宋体"), 19, true);
    verdictPicture = new ui::PictureBox(client(), "图片框1", 22, 16, 162, 129);
    // Under the picture, clear of the result text.
    reviewButton = new ui::Button(client(), "reviewButton", 52, 150, 102, 28, GBK("查看错题"));
    reviewButton->setDisabled(true);
    reviewButton->onClick = [this] {
        if (onReviewExam)
            onReviewExam(m_review);
    };
    onCloseRequest = [this] {
        hide();
        return false;
    };
}

void ResultWindow::showResult(bool passed, const std::array<ui::Text, 4>& lines, core::ExamReview review)
{
    m_review = std::move(review);
    reviewButton->setDisabled(!onReviewExam || m_review.items.empty());
    if (!isCreated())
        open(false);
    show();
    activate();
    const std::string_view picture = passed ? passPicture() : failPicture();
    ui::showPngPicture(verdictPicture, QByteArray(picture.data(), static_cast<qsizetype>(picture.size())));
    resultCanvas->setTextColour(kRed);
    resultCanvas->clear();
    for (std::size_t i = 0; i < lines.size(); ++i)
        resultCanvas->writeAt(core::kResultPlaces[i].x, core::kResultPlaces[i].y, lines[i]);
}

} // namespace kestrova::exam
