// The client's entry: the application shell runs the program with the windows of the other parts.
#include <account/LoginWindow.h>
#include <account/RecoverWindow.h>
#include <account/RegisterWindow.h>
#include <app/Program.h>
#include <app/ProgramObjects.h>
#include <app/SingleInstance.h>
#include <community/CommunityCorner.h>
#include <exam/ExamAssets.h>
#include <exam/ExamModule.h>
#include <exam/ExamWindow.h>
#include <exam/ResultWindow.h>
#include <study/StudyModule.h>
#include <study/StudyWindow.h>

int main(int argc, char** argv)
{
    using namespace kestrova;
    // The learner's record of whoever logs in; its sender stops when main returns.
    study::ProgramStudy programStudy;
    app::ProgramParts parts;
    parts.windows.makeLoginWindow = [] {
        auto* login = new account::LoginWindow;
        login->guardInstance = &app::guardSingleInstance;
        login->banner =
            QByteArray(exam::bannerPicture().data(), static_cast<qsizetype>(exam::bannerPicture().size()));
        login->onLoginAccepted = [] {
            if (study::ProgramStudy* record = study::programStudy())
                record->startFor(core::session().userName);
            if (app::WindowFlow* flow = app::windowFlow())
                flow->loginSucceeded();
        };
        return login;
    };
    parts.windows.makeExamWindow = [] {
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
    };
    parts.windows.makeStudyWindow = [] { return new study::StudyWindow(study::programStudyClient()); };
    parts.objects.pngControl = &app::makeProgramPngControl;
    parts.objects.pngLayer = &app::makeProgramPngLayer;
    parts.objects.memoryLibrary = &app::makeProgramMemoryLibrary;
    parts.objects.browserDoc = &exam::makeProgramBrowserDocument;
    parts.moduleSetUps.push_back(&exam::seedNavigationClick);
    parts.windows.catalogue = {
        // The account dialogs open over a login window; for a direct opening it stays hidden.
        {"register", [] { return new account::RegisterWindow(*new account::LoginWindow); }},
        {"recover", [] { return new account::RecoverWindow(*new account::LoginWindow); }},
        {"result", [] { return new exam::ResultWindow; }},
        // Without a login the study centre opens empty and says so.
        {"study", [] { return new study::StudyWindow(study::programStudyClient()); }},
    };
    return app::runProgram(argc, argv, std::move(parts));
}
