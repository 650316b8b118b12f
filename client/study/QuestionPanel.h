// The question view of the study pages: a list of questions practised in order with the exam
// window's logic (question source, answer check, speech texts) — the question and its options
// ("多选题" beside a question with several right options), the picture (a click shows it at full
// size) or clip, four radio buttons or check boxes, submit, next, the verdict, the explanation
// and a button that reads it aloud, a star that keeps the question among the favourites, and a
// note line the owner fills (the error rate of a drill's question, say). After an answer the right
// option is marked green and a wrong choice red. Questions are fetched off the UI thread; the owner
// supplies the fetching, speaking, starring and recording.
#pragma once

#include "QuestionMedia.h"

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
        // Bank answers and pictures; called on a worker thread, so it must not touch widgets.
        std::function<std::string(const std::string& url)> fetch;
        std::function<std::string(int index)> questionAddress;
        std::function<void(const Text& text)> speak;
        // A judged answer, after the panel shows its verdict.
        std::function<void(int index, const core::QuestionDrill::Judged& judged)> answered;
        // A question is on screen (the owner may set the note).
        std::function<void(int index)> shown;
        // The star: whether a question is starred, and a press on it (returns the new state).
        std::function<bool(int index)> isStarred;
        std::function<bool(int index)> toggleStar;
    };
    Hooks hooks;

    // Practises indexes from position on (the question there is fetched and shown when it comes).
    void start(std::vector<int> indexes, std::size_t position = 0);
    // Moves to a position of the list.
    void jumpTo(std::size_t position);
    // Nothing to practise: the view is emptied and says why.
    void showNothing(const Text& note);
    // A hint of what to do, shown only while the view is empty and says nothing else (a drill
    // with no questions keeps saying so when the page's lists are read again).
    void showHint(const Text& hint);
    void setNote(const Text& note);
    // The question view's text size in points.
    void setFontSize(int points);
    int fontSize() const { return m_fontSize; }
    // Shows the star of the question on screen as hooks.isStarred tells it now.
    void updateStar();

    void choose(int choice); // 0 to 3: the radio button, or the check box toggled
    void submit();
    // Enter: submits an open question, and moves on from an answered one.
    void submitOrNext();
    void next();
    void explain();
    // The keys of the question view; true when the key did something here.
    bool handleKey(int windowsKeyCode);

    const core::QuestionDrill& drill() const { return m_drill; }
    // A question is being fetched.
    bool isLoading() const { return m_loading; }

    ui::Label* positionLabel;
    ui::Label* kindLabel; // "多选题" for a question with several right options, else empty
    ui::Label* questionLabel;
    ui::Label* noteLabel;
    QuestionMedia* media;
    ui::PictureBox* picture;    // media's
    ui::BrowserView* mediaView; // media's: a flash clip plays here
    std::array<ui::RadioButton*, 4> radios;
    std::array<ui::CheckBox*, 4> checks;
    ui::Button* submitButton;
    ui::Button* nextButton;
    ui::Button* explainButton;
    ui::Button* starButton;
    ui::Label* verdictLabel;
    ui::Label* explanationLabel;

    // The mark an option carries after an answer (the "mark" property of its radio and check box).
    static constexpr const char* kMarkProperty = "mark";

private:
    void load(std::size_t position);
    void show(core::QuestionDrill::Load load, const std::string& pictureBytes);
    void showQuestion(const std::string& pictureBytes);
    void uncheckChoices();
    void markOptions(const Text& chosen, const Text& right);
    void applyStyles();
    void enableButtons();
    Text chosenDigits() const;

    core::QuestionDrill m_drill;
    bool m_loading = false;
    int m_generation = 0; // the load whose answer is awaited; older answers are dropped
    int m_fontSize = 12;
    bool m_hinting = true; // the empty view shows a hint, not a word of its own
    std::array<std::string, 4> m_marks;
};

} // namespace kestrova::study
