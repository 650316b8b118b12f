// The link to the study centre on SubjectWindow: clear of the subject choice, it opens one study
// window beside the others and a fresh one after that was closed.
#include <QCoreApplication>
#include <QTest>
#include <app/SubjectWindow.h>
#include <app/WindowFlow.h>
#include <gtest/gtest.h>
#include <ui/RecordingPlatform.h>

namespace kestrova::app {
namespace {

class StudyLinkTest : public ::testing::Test
{
protected:
    ui::RecordingPlatform recording;
    int studyWindowsMade = 0;
    std::unique_ptr<WindowFlow> flow;

    void SetUp() override
    {
        core::resetSession();
        WindowFactories factories;
        factories.makeLoginWindow = [] { return new ui::Window("LoginWindow", "login", 50, 50, 428, 370); };
        factories.makeStudyWindow = [this] {
            ++studyWindowsMade;
            return new ui::Window("StudyWindow", "study", 60, 60, 1000, 720);
        };
        flow = std::make_unique<WindowFlow>(std::move(factories));
        ASSERT_TRUE(flow->start());
        core::session().userName = GBK("张三");
        flow->loginSucceeded();
    }

    void TearDown() override
    {
        flow.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void clickLink()
    {
        ui::HyperlinkLabel* link = flow->subjectWindow()->studyLink;
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    }
};

TEST_F(StudyLinkTest, TheLinkSitsClearOfTheSubjectChoice)
{
    SubjectWindow* subject = flow->subjectWindow();
    ASSERT_TRUE(subject);
    ui::HyperlinkLabel* link = subject->findChild<ui::HyperlinkLabel*>(QStringLiteral("studyLink"));
    ASSERT_EQ(link, subject->studyLink);
    EXPECT_EQ(link->caption(), GBK("学习中心"));
    EXPECT_TRUE(subject->client()->rect().contains(link->geometry()));
    for (const QWidget* choice :
         {static_cast<QWidget*>(subject->subject1Group), static_cast<QWidget*>(subject->subject4Group)})
        EXPECT_FALSE(link->geometry().intersects(choice->geometry())) << choice->objectName().toStdString();
}

TEST_F(StudyLinkTest, TheLinkOpensOneStudyWindowBesideTheSubjectWindow)
{
    clickLink();
    ui::Window* study = flow->studyWindow();
    ASSERT_TRUE(study);
    EXPECT_TRUE(study->isVisible());
    EXPECT_TRUE(flow->subjectWindow()->isVisible());
    clickLink();
    EXPECT_EQ(flow->studyWindow(), study);
    EXPECT_EQ(studyWindowsMade, 1);

    study->close();
    EXPECT_TRUE(study->isDestroyed());
    clickLink();
    EXPECT_EQ(studyWindowsMade, 2);
    ASSERT_TRUE(flow->studyWindow());
    EXPECT_TRUE(flow->studyWindow()->isVisible());
}

} // namespace
} // namespace kestrova::app
