#include "WalkPage.h"

#include "StudyWidgets.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <core/StudyCentre.h>
#include <ui/Platform.h>

namespace kestrova::study {

WalkPage::WalkPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("walkPage"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    progressLabel = new ui::Label(this, "walkProgressLabel", 0, 0, 160, 24);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("walkProgress"));
    progressBar->setTextVisible(false);
    auto* jumpLabel = new ui::Label(this, "walkJumpLabel", 0, 0, 60, 24, GBK("跳到第"));
    jumpEdit = new ui::EditBox(this, "walkJumpEdit", 0, 0, 70, 24);
    jumpEdit->setMaximumWidth(80);
    jumpButton = new ui::Button(this, "walkJumpButton", 0, 0, 60, 28, GBK("题"));
    top->addWidget(progressLabel);
    top->addWidget(progressBar, 1);
    top->addSpacing(16);
    top->addWidget(jumpLabel);
    top->addWidget(jumpEdit);
    top->addWidget(jumpButton);
    layout->addLayout(top);
    panel = new QuestionPanel(this, "walk");
    layout->addWidget(panel, 1);

    jumpButton->onClick = [this] { jump(jumpEdit->caption()); };
}

void WalkPage::setWalk(std::vector<int> walk, int subject, const core::WalkProgress& progress)
{
    m_walk = std::move(walk);
    if (progress.total != 0 && progress.subject == subject)
        m_progress = progress;
    else if (m_progress.total == 0 || m_progress.subject != subject)
        m_progress = {subject, static_cast<int>(m_walk.size()), 0, m_walk.empty() ? 0 : m_walk.front()};
    fill();
    if (!m_started && !m_walk.empty()) {
        panel->start(m_walk, core::walkStartPosition(m_walk, m_progress.next));
        m_started = true;
    } else if (m_walk.empty()) {
        panel->showNothing(GBK("题库还没有读到：连上服务器后按“刷新”。"));
    }
}

void WalkPage::setProgress(const core::WalkProgress& progress)
{
    if (progress.subject != m_progress.subject)
        return;
    m_progress = progress;
    fill();
}

void WalkPage::answered(int index)
{
    core::applyWalkAnswer(m_progress, m_walk, index);
    fill();
}

void WalkPage::fill()
{
    progressLabel->setCaption(core::walkProgressText(m_progress));
    progressBar->setRange(0, std::max(m_progress.total, 1));
    progressBar->setValue(std::min(m_progress.done, m_progress.total));
    progressBar->setFormat(qt(core::walkProgressText(m_progress)));
}

bool WalkPage::jump(const Text& number)
{
    const std::optional<std::size_t> position = core::jumpPosition(number, m_walk.size());
    if (!position) {
        ui::messageBox(GBK("请输入 1 到 ") + std::to_string(m_walk.size()) + GBK(" 之间的题号。"),
                       ui::kIconExclamation, GBK("提示"));
        return false;
    }
    if (panel->drill().indexes() != m_walk)
        panel->start(m_walk, *position);
    else
        panel->jumpTo(*position);
    return true;
}

} // namespace kestrova::study
