// The windows module's entry: hands the program the windows that show pages (ExamWindow with its
// community corner, ResultWindow, the study centre, the help window) and the learner's record,
// all over the browser engine this module brings in. Everything else it uses (the session, the
// window flow, the toolkit layer) is the executable's own (see app/WindowsModule.h).
#include <QGuiApplication>
#include <QOpenGLContext>
#include <app/WindowFlow.h>
#include <app/WindowsModule.h>
#include <community/CommunityCorner.h>
#include <core/SessionState.h>
#include <exam/ExamModule.h>
#include <exam/ExamWindow.h>
#include <exam/ResultWindow.h>
#include <string_view>
#include <study/StudyModule.h>
#include <study/StudyWindow.h>
#include <ui/FlashPlayer.h>
#include <ui/HelpWindow.h>
#include <ui/SoundPlayer.h>

namespace kestrova::windows {
namespace {

// The learner's record of whoever logs in, for as long as the program keeps the module's parts.
struct ModuleObjects final : core::ProgramObject
{
    study::ProgramStudy programStudy;
};

// The engine composites its pages in GL contexts that share with the program-wide one. The program
// installs that context at its start without making it (making it loads the GL driver, which the
// windows before this module have no use for); it is made here, before the engine's first profile
// or view. Where the platform has no GL it stays unmade, as the toolkit would leave it, and the
// engine composites in software.
void makeSharedGlContext()
{
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || shared->isValid())
        return;
    // Installed before the application object, it has no screen yet.
    if (!shared->screen())
        shared->setScreen(QGuiApplication::primaryScreen());
    shared->create();
}

ui::Window* makeExamWindow()
{
    auto* window = new exam::ExamWindow;
    // The community corner works on the exam window's chat and music controls.
    new community::CommunityCorner({window->chatEntry, window->sendButton, window->chatView,
                                    window->clearChatButton, window->messagesView,
                                    window->clearMessagesButton, window->musicBox, window->musicView},
                                   window);
    // Every checked answer and every ended exam goes into the learner's record, in the background.
    window->onAnswerChecked = [](const core::CheckedAnswer& answer) {
        if (core::StudyClient* record = study::programStudyClient())
            record->recordAnswer(answer);
    };
    window->onExamEnded = [](const core::EndedExam& exam) {
        if (core::StudyClient* record = study::programStudyClient())
            record->recordExam(exam);
    };
    // "查看错题" on the result: the study centre opens on the review of the exam just sat.
    window->onReviewExam = [](const core::ExamReview& review) {
        app::WindowFlow* flow = app::windowFlow();
        if (auto* centre = dynamic_cast<study::StudyWindow*>(flow ? flow->openStudyWindow() : nullptr))
            centre->showExamReview(review);
    };
    return window;
}

} // namespace
} // namespace kestrova::windows

extern "C" __attribute__((visibility("default"))) bool
kestrova_windows_module(const char* version, kestrova::app::WindowsModuleParts* parts)
{
    using namespace kestrova;
    if (!version || std::string_view(version) != KESTROVA_VERSION || !parts)
        return false;
    // The engine learns the flash player's scheme and gets its shared GL context before its first
    // profile or view.
    ui::registerFlashScheme();
    windows::makeSharedGlContext();
    // The windows from here on speak: the sound library comes with them.
    ui::installSoundPlayer();
    if (!core::session().browserDoc)
        core::session().browserDoc = exam::makeProgramBrowserDocument();
    parts->objects = std::make_unique<windows::ModuleObjects>();
    parts->makeExamWindow = &windows::makeExamWindow;
    parts->makeStudyWindow = [] { return new study::StudyWindow(study::programStudyClient()); };
    parts->openHelpWindow = &ui::openHelpWindow;
    parts->loginAccepted = [] {
        if (study::ProgramStudy* record = study::programStudy())
            record->startFor(core::session().userName);
    };
    parts->catalogue = {
        {"result", [] { return new exam::ResultWindow; }},
        // Without a login the study centre opens empty and says so.
        {"study", [] { return new study::StudyWindow(study::programStudyClient()); }},
    };
    return true;
}
