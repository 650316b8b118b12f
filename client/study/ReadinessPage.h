// 准备度: the estimated chance of passing now, what it rests on, the expected score and the chapters
// that would raise it most.
#pragma once

#include <QWidget>
#include <core/StudyApi.h>
#include <optional>
#include <ui/Controls.h>

namespace kestrova::study {

using Text = text::Text;

class ReadinessPage final : public QWidget
{
public:
    explicit ReadinessPage(QWidget* parent);

    // Nothing: the estimate could not be read.
    void setReadiness(const std::optional<core::Readiness>& readiness);

    ui::Label* headline;
    ui::Label* basis;
    ui::Label* expected;
    ui::Label* raise;
};

} // namespace kestrova::study
