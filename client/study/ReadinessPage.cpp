/*
 * Builds a column of four labels, a bold headline, the basis, the expected score and the chapters
 * worth practising, and fills them from a readiness estimate. setReadiness turns an estimate into
 * captions through core::readinessLines; with no estimate the headline says it could not be read
 * and the other three labels are blanked.
 */
#include "ReadinessPage.h"

#include <QVBoxLayout>
#include <core/StudyCentre.h>

namespace kestrova::study {

ReadinessPage::ReadinessPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("readinessPage"));
    auto* layout = new QVBoxLayout(this);
    headline = new ui::Label(this, "readinessHeadline", 0, 0, 600, 40);
    headline->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
    headline->setWordWrap(true);
    basis = new ui::Label(this, "readinessBasis", 0, 0, 600, 24);
    expected = new ui::Label(this, "readinessExpected", 0, 0, 600, 24);
    raise = new ui::Label(this, "readinessRaise", 0, 0, 600, 100);
    raise->setWordWrap(true);
    raise->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (ui::Label* line : {basis, expected, raise})
        line->setStyleSheet(QStringLiteral("font-size: 12pt;"));
    for (ui::Label* line : {headline, basis, expected, raise})
        layout->addWidget(line);
    layout->addStretch(1);
}

void ReadinessPage::setReadiness(const std::optional<core::Readiness>& readiness)
{
    // Every label is set, so nothing of an earlier estimate stays on screen.
    if (!readiness) {
        headline->setCaption(GBK("暂时读不到准备度。"));
        basis->setCaption({});
        expected->setCaption({});
        raise->setCaption({});
        return;
    }
    const core::ReadinessLines lines = core::readinessLines(*readiness);
    headline->setCaption(lines.headline);
    basis->setCaption(lines.basis);
    expected->setCaption(lines.expected);
    // The raise lines become one caption: the heading only when there are chapters, then each
    // chapter on its own line; two chapters give heading, newline, first, newline, second, while
    // none leave the label empty.
    Text chapters;
    if (!lines.raise.empty())
        chapters = GBK("最值得练的章节：");
    for (const Text& line : lines.raise)
        chapters += "\n" + line;
    raise->setCaption(chapters);
}

} // namespace kestrova::study
