#include "ExamModule.h"

#include "ExamAssets.h"
#include "ResultWindow.h"

#include <QPointer>
#include <core/Speech.h>
#include <ui/BrowserView.h>

namespace kestrova::exam {
namespace {

struct ProgramBrowserDocument final : core::ProgramObject
{
    ui::BrowserDocument document;
};

QPointer<ResultWindow>& resultWindowPointer()
{
    static QPointer<ResultWindow> window;
    return window;
}

} // namespace

std::unique_ptr<core::ProgramObject> makeProgramBrowserDocument()
{
    return std::make_unique<ProgramBrowserDocument>();
}

ui::BrowserDocument& browserDoc()
{
    auto& held = core::session().browserDoc;
    auto* document = dynamic_cast<ProgramBrowserDocument*>(held.get());
    if (!document) {
        held = makeProgramBrowserDocument();
        document = static_cast<ProgramBrowserDocument*>(held.get());
    }
    return document->document;
}

ResultWindow* resultWindow()
{
    return resultWindowPointer();
}

ResultWindow& ensureResultWindow()
{
    QPointer<ResultWindow>& window = resultWindowPointer();
    if (window && window->isDestroyed())
        window = nullptr;
    if (!window) {
        window = new ResultWindow;
        window->open(false);
    } else {
        window->activate();
    }
    return *window;
}

void seedNavigationClick()
{
    core::seedNavigationClick(core::RegistryHelper(), navigationClickFile());
}

void applyNavigationClick(const core::RegistryHelper& registry)
{
    ui::setNavigationSound(core::navigationClickSound(registry));
}

} // namespace kestrova::exam
