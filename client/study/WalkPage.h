// 顺序练习: the walk through the whole bank of a subject in bank order, resumed at the first
// question not yet answered in it (on any machine), with its progress, a jump to any number and the
// question's number always shown.
#pragma once

#include "QuestionPanel.h"

#include <QWidget>
#include <core/StudyApi.h>
#include <ui/Controls.h>
#include <vector>

class QProgressBar;

namespace kestrova::study {

class WalkPage final : public QWidget
{
public:
    explicit WalkPage(QWidget* parent);

    // The walk of a subject as the chapters give it, and its progress as the stack counts it. The
    // first walk of a subject opens at its resume point; later ones leave the question on screen.
    void setWalk(std::vector<int> walk, int subject, const core::WalkProgress& progress);
    // The progress read again (only the counts change).
    void setProgress(const core::WalkProgress& progress);
    // Another subject was chosen: its walk opens at its own resume point.
    void restart() { m_started = false; }
    // An answer given in the walk, until the stack is read again.
    void answered(int index);
    // Shows the question with this number (1 to the walk's length); a word when there is none.
    bool jump(const Text& number);

    const std::vector<int>& walk() const { return m_walk; }
    const core::WalkProgress& progress() const { return m_progress; }

    QProgressBar* progressBar;
    ui::Label* progressLabel;
    ui::EditBox* jumpEdit;
    ui::Button* jumpButton;
    QuestionPanel* panel;

private:
    void fill();

    std::vector<int> m_walk;
    core::WalkProgress m_progress;
    bool m_started = false; // the walk was placed at its resume point for this subject
};

} // namespace kestrova::study
