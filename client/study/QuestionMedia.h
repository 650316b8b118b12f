// The picture or the clip of a question, as the study centre shows it: a still picture fitted into
// the view (a click on it opens it at full size in a window of its own), an animation played in a
// browser view, nothing for a question without either.
#pragma once

#include <QImage>
#include <QWidget>
#include <core/QuestionSource.h>
#include <string>
#include <ui/BrowserView.h>
#include <ui/Controls.h>

namespace kestrova::study {

using Text = text::Text;

class QuestionMedia final : public QWidget
{
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 200;

    // name is the first part of the controls' names: name + "Picture", name + "MediaView".
    QuestionMedia(QWidget* parent, const std::string& name);

    // Shows the question's picture (its bytes, fetched by the owner) or plays its clip.
    void showFor(const core::Question& question, const std::string& pictureBytes);
    void clear();
    // Whether a still picture is shown, and the picture at its own size.
    bool hasPicture() const { return !m_full.isNull(); }
    const QImage& fullPicture() const { return m_full; }
    // Opens the picture at its own size in a window of its own (what a click on it does).
    void enlarge();
    // That window while it is open (nullptr otherwise).
    QWidget* enlargedWindow() const { return m_window; }

    ui::PictureBox* picture;
    ui::BrowserView* mediaView;

private:
    std::string m_name;
    QImage m_full;
    QWidget* m_window = nullptr;
};

} // namespace kestrova::study
