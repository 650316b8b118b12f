// The exam result: a picture for pass or fail and four lines of text. It lives on once opened;
// closing it only hides it, and the next exam end shows it again with fresh content.
#pragma once

#include <array>
#include <ui/Canvas.h>
#include <ui/Controls.h>
#include <ui/Window.h>

namespace kestrova::exam {

class ResultWindow final : public ui::Window
{
public:
    ResultWindow();

    // Puts the pass or fail picture in, writes the four lines in red and shows the window.
    void showResult(bool passed, const std::array<ui::Text, 4>& lines);

    ui::Canvas* resultCanvas;       // 画板1
    ui::PictureBox* verdictPicture; // 图片框1
};

} // namespace kestrova::exam
