// The exam result: a picture for pass or fail and four lines of text. It lives on once opened;
// closing it only hides it, and the next exam end shows it again with fresh content. "查看错题"
// hands the exam just sat to the study centre's review.
#pragma once

#include <array>
#include <core/ExamReview.h>
#include <functional>
#include <ui/Canvas.h>
#include <ui/Controls.h>
#include <ui/Window.h>

namespace kestrova::exam {

class ResultWindow final : public ui::Window
{
public:
    ResultWindow();

    // Puts the pass or fail picture in, writes the four lines in red and shows the window; the
    // review is what "查看错题" hands on.
    void showResult(bool passed, const std::array<ui::Text, 4>& lines, core::ExamReview review = {});

    const core::ExamReview& review() const { return m_review; }
    // Called by "查看错题" with the exam shown; without it the button stays disabled.
    std::function<void(const core::ExamReview& review)> onReviewExam;

    ui::Canvas* resultCanvas;       // 画板1
    ui::PictureBox* verdictPicture; // 图片框1
    ui::Button* reviewButton;       // 查看错题

private:
    core::ExamReview m_review;
};

} // namespace kestrova::exam
