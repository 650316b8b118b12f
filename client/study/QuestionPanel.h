// The question view of the study pages: a list of questions practised in order with the exam
// window's logic (question source, answer check, speech texts) — the question and its options, the
// picture or clip, four radio buttons or check boxes, submit, next, the verdict, the explanation
// and a button that reads it aloud. The owner supplies the fetching, speaking and recording.
#pragma once

#include <QWidget>
#include <array>
#include <core/StudyPractice.h>
#include <functional>
#include <string>
#include <ui/BrowserView.h>
#include <ui/Controls.h>
#include <vector>

namespace kestrova::study {

using Text = text::Text;

class QuestionPanel final : public QWidget
{
public:
    // name is the panel's objectName and the first part of every control's.
    QuestionPanel(QWidget* parent, const std::string& name);

    struct Hooks
    {
        std::function<std::string(const std::string& url)> fetch; // bank answers and pictures
        std::function<std::string(int index)> questionAddress;
        std::function<void(const Text& text)> speak;
        // A judged answer, after the panel shows its verdict.
        std::function<void(int index, const core::QuestionDrill::Judged& judged)> answered;
    };
    Hooks hooks;

    // Practises indexes from position on (the first question is fetched and shown at once).
    void start(std::vector<int> indexes, std::size_t position = 0);
    // Nothing to practise: the view is emptied and says why.
    void showNothing(const Text& note);

    void choose(int choice); // 0 to 3: the radio button, or the check box toggled
    void submit();
    void next();
    void explain();
    // The keys of the question view; true when the key did something here.
    bool handleKey(int windowsKeyCode);

    const core::QuestionDrill& drill() const { return m_drill; }

    ui::Label* positionLabel;
    ui::Label* questionLabel;
    ui::PictureBox* picture;
    ui::BrowserView* mediaView; // a flash clip plays here
    std::array<ui::RadioButton*, 4> radios;
    std::array<ui::CheckBox*, 4> checks;
    ui::Button* submitButton;
    ui::Button* nextButton;
    ui::Button* explainButton;
    ui::Label* verdictLabel;
    ui::Label* explanationLabel;

private:
    void show(core::QuestionDrill::Load load);
    void showQuestion();
    void uncheckChoices();
    Text chosenDigits() const;
    void showPicture(const std::string& bytes);

    core::QuestionDrill m_drill;
    bool m_loading = false;
};

} // namespace kestrova::study
