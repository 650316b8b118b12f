// The study centre's pages on their own, against the real stack with the shipped bank: reading
// mode walks a chapter with the answers marked and the pictures shown; the atlas lists the bank's
// pictures by group with their names and opens the questions that use them; the sprint is made of
// the learner's own wrong answers and is practised and recorded like a drill; and the mock exam
// tells the learner once that the paper can no longer pass, and puts the questions left unanswered
// at 交卷 in the wrong-question book.
#include "StudyStack.h"

#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <core/MockExam.h>
#include <core/SessionState.h>
#include <core/StudyPages.h>
#include <deployment/DeploymentDefaults.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <net/HttpClient.h>
#include <nlohmann/json.hpp>
#include <set>
#include <study/AtlasPage.h>
#include <study/MockExamPage.h>
#include <study/ReadingPage.h>
#include <study/SprintPage.h>
#include <study/StudyModule.h>
#include <ui/Async.h>
#include <ui/Platform.h>
#include <ui/RecordingPlatform.h>

namespace kestrova::study {
namespace {

namespace fs = std::filesystem;
using core::session;
using test::StudyStack;

constexpr auto kPatience = std::chrono::seconds(30);
constexpr int kWaitMs = 60000;

// The shipped bank's answers and pictures as its files have them.
struct BankQuestion
{
    std::string answer;
    std::string picture;
};
const std::map<int, BankQuestion>& shippedBank()
{
    static const std::map<int, BankQuestion> bank = [] {
        std::map<int, BankQuestion> questions;
        for (const char* file : {"subject1.json", "subject4.json"}) {
            std::ifstream in(fs::path(KESTROVA_SHIPPED_BANK_DIR) / file);
            const nlohmann::json json = nlohmann::json::parse(in);
            for (const auto& q : json["questions"])
                questions[q["index"].get<int>()] = {q["answer"].get<std::string>(),
                                                    q["picture"].get<std::string>()};
        }
        return questions;
    }();
    return bank;
}

void pump()
{
    ui::processEvents();
}

FetchFunction bankFetch()
{
    return [](const std::string& url) {
        net::HttpOptions options;
        options.limitSeconds = 30;
        return net::httpRequest(url, options);
    };
}

class StudyPagesTest : public ::testing::Test
{
protected:
    StudyStack& stack = StudyStack::instance();
    ui::RecordingPlatform platform;
    ProgramStudy record;

    void SetUp() override
    {
        core::resetSession();
        stack.connectClient();
        net::clearCookies();
        session().remoteValue9 = std::string(deployment::stack::kBankLabel);
    }

    void TearDown() override
    {
        // No read of a page's is still out when the record it reads goes.
        ui::networkPool().waitForDone(30000);
        record.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    core::StudyClient& logInAs(const std::string& name)
    {
        EXPECT_TRUE(stack.logIn(name)) << name;
        session().userName = name;
        return *record.startFor(name);
    }
    std::shared_ptr<core::StudyClientLease> lease() const { return record.client()->lease(); }

    static void settle(const AnswerView* view)
    {
        ASSERT_TRUE(QTest::qWaitFor([view] { return !view->isLoading(); }, kWaitMs));
    }
    static void settle(const QuestionPanel* panel)
    {
        ASSERT_TRUE(QTest::qWaitFor([panel] { return !panel->isLoading(); }, kWaitMs));
    }
    // The options an answer view marks right, as digits.
    static std::string markedRight(const AnswerView& view)
    {
        std::string digits;
        for (std::size_t i = 0; i < view.optionLabels.size(); ++i) {
            if (!view.optionLabels[i]->isHidden() &&
                view.optionLabels[i]->property("mark").toString() == QStringLiteral("right"))
                digits += static_cast<char>('1' + i);
        }
        return digits;
    }
};

TEST_F(StudyPagesTest, ReadingModeWalksAChapterWithTheAnswersAndPicturesShown)
{
    {
        ReadingPage nobody(nullptr, nullptr, bankFetch(), 1, 12);
        nobody.show();
        EXPECT_EQ(nobody.view->questionLabel->caption(), GBK("登录后才能背题：章节要从学习记录里读出来。"));
    }
    logInAs("reader");
    ReadingPage page(nullptr, lease(), bankFetch(), 1, 12);
    EXPECT_EQ(page.readCount(), 0); // nothing is read for a page never shown
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.readCount() > 0; }, kWaitMs));
    ASSERT_FALSE(page.chapters().empty());
    EXPECT_EQ(page.chapterBox->count(), static_cast<int>(page.chapters().size()));
    settle(page.view);

    // The signs chapter: its first question at once, with its answer; no answering needed.
    const auto signs = std::find_if(page.chapters().begin(), page.chapters().end(),
                                    [](const core::Chapter& c) { return c.topic == "signs"; });
    ASSERT_NE(signs, page.chapters().end());
    page.chapterBox->setCurrentIndex(static_cast<int>(signs - page.chapters().begin()));
    settle(page.view);
    const std::vector<int>& questions = signs->questions;
    ASSERT_GE(questions.size(), 3u);
    EXPECT_EQ(page.view->index(), questions[0]);
    EXPECT_EQ(page.positionLabel->caption(), core::positionText(1, questions.size()));
    EXPECT_TRUE(page.previousButton->isDisabled());

    // Next through the chapter: every question with its right options marked, its answer and
    // explanation written, and its picture drawn as practice draws it.
    bool sawPicture = false;
    for (std::size_t position = 0; position < std::min<std::size_t>(questions.size(), 8); ++position) {
        if (position > 0) {
            page.nextButton->click();
            settle(page.view);
        }
        const int index = questions[position];
        ASSERT_EQ(page.view->index(), index);
        const BankQuestion& bank = shippedBank().at(index);
        EXPECT_EQ(markedRight(*page.view), bank.answer) << index;
        ASSERT_TRUE(page.view->question());
        EXPECT_EQ(page.view->answerLabel->caption(), core::readingAnswerLine(*page.view->question()));
        EXPECT_EQ(page.view->explanationLabel->caption(), GBK("解释：") + page.view->question()->explanation);
        const bool still = !bank.picture.empty() && !bank.picture.ends_with(".clip");
        EXPECT_EQ(!page.view->picture->isHidden(), still) << index;
        if (still) {
            sawPicture = true;
            EXPECT_FALSE(page.view->picture->pixmap().isNull()) << index;
        }
    }
    EXPECT_TRUE(sawPicture);

    // The keys: ← goes back, → and Enter go on.
    const std::size_t at = page.position();
    EXPECT_TRUE(page.handleKey(0x25));
    settle(page.view);
    EXPECT_EQ(page.position(), at - 1);
    EXPECT_TRUE(page.handleKey(0x27));
    settle(page.view);
    EXPECT_EQ(page.view->index(), questions[at]);

    // The other subject's chapters.
    page.setSubject(4);
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.readCount() > 1 && !page.isReading(); }, kWaitMs));
    settle(page.view);
    EXPECT_GE(page.view->index(), 1536);
    // Reading records nothing.
    ASSERT_TRUE(record.client()->waitUntilSent(kPatience, pump));
    EXPECT_TRUE(record.client()->book(1).value.empty());
}

TEST_F(StudyPagesTest, TheAtlasListsTheBanksPicturesByGroupAndOpensTheirQuestions)
{
    logInAs("browser");
    AtlasPage page(nullptr, lease(), bankFetch(), 12);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.readCount() > 0; }, kWaitMs));
    ASSERT_EQ(page.groups().size(), 5u);
    std::size_t all = 0;
    for (const core::AtlasGroup& group : page.groups())
        all += group.pictures.size();
    EXPECT_EQ(page.groupBox->count(), 6);
    EXPECT_EQ(page.pictureList->count(), static_cast<int>(all));

    // Only the signs; 禁止驶入 chosen: its kind, meaning and both questions, and the sign itself.
    page.groupBox->setCurrentIndex(1);
    EXPECT_EQ(page.pictureList->count(), static_cast<int>(page.groups()[0].pictures.size()));
    const QList<QListWidgetItem*> found =
        page.pictureList->findItems(ui::toQt(GBK("禁止驶入")), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    page.pictureList->setCurrentItem(found[0]);
    ASSERT_TRUE(page.chosen());
    EXPECT_EQ(page.chosen()->picture, "signs/p-no-entry.svg");
    EXPECT_EQ(page.nameLabel->caption(), GBK("禁止驶入"));
    EXPECT_EQ(page.kindLabel->caption(), GBK("交通标志 · 禁令标志"));
    EXPECT_TRUE(page.meaningLabel->caption().find(GBK("禁止车辆驶入")) != Text::npos);
    ASSERT_EQ(page.questionList->count(), 2);
    EXPECT_EQ(page.questionList->item(0)->data(Qt::UserRole).toInt(), 373);
    ASSERT_TRUE(QTest::qWaitFor([&page] { return !page.isFetchingPicture(); }, kWaitMs));
    EXPECT_FALSE(page.picture->pixmap().isNull());

    // A question clicked opens below with its picture and its answer.
    QTest::mouseClick(page.questionList->viewport(), Qt::LeftButton, {},
                      page.questionList->visualItemRect(page.questionList->item(1)).center());
    settle(page.questionView);
    EXPECT_EQ(page.questionView->index(), 374);
    EXPECT_EQ(page.questionView->headingLabel->caption(), GBK("科目一 第374题"));
    EXPECT_FALSE(page.questionView->picture->isHidden());
    EXPECT_EQ(markedRight(*page.questionView), shippedBank().at(374).answer);

    // The dashboard's symbols are subject 4's.
    page.groupBox->setCurrentIndex(5);
    ASSERT_TRUE(page.chosen());
    EXPECT_TRUE(page.chosen()->picture.starts_with("instruments/"));
    EXPECT_GE(page.chosen()->questions.front(), 1536);
}

TEST_F(StudyPagesTest, TheSprintIsTheLearnersWeakestPractisedAndRecordedLikeADrill)
{
    core::StudyClient& client = logInAs("sprinter");
    // Two wrong answers and a right one of subject 4; the right one is no weak question.
    client.recordPractice(4, 1540, "3", shippedBank().at(1540).answer, false, core::StudyMode::Walk);
    client.recordPractice(4, 1536, "4", shippedBank().at(1536).answer, false, core::StudyMode::Walk);
    client.recordPractice(4, 1550, shippedBank().at(1550).answer, shippedBank().at(1550).answer, true,
                          core::StudyMode::Walk);
    ASSERT_TRUE(client.waitUntilSent(kPatience, pump));

    SprintPage page(nullptr, lease(), bankFetch(), 4, 12);
    int answeredHere = 0;
    page.onAnswered = [&answeredHere](int, const core::QuestionDrill::Judged&) { ++answeredHere; };
    page.startButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&page] { return !page.isReading(); }, kWaitMs));
    settle(page.panel);
    ASSERT_EQ(page.questions().size(), 2u);
    // The newer wrong answer first.
    EXPECT_EQ(page.questions()[0].index, 1536);
    EXPECT_EQ(page.questions()[1].index, 1540);
    EXPECT_EQ(page.summaryLabel->caption(), core::sprintSummary(page.questions()));
    EXPECT_EQ(page.panel->drill().currentIndex(), 1536);
    EXPECT_EQ(page.panel->noteLabel->caption(), core::sprintNote(page.questions()[0]));

    // Answered right with the keys: checked, and recorded as a drill's answer.
    for (const char digit : shippedBank().at(1536).answer)
        page.handleKey(digit);
    page.handleKey(0x0D);
    EXPECT_TRUE(page.panel->drill().isAnswered());
    EXPECT_EQ(answeredHere, 1);
    ASSERT_TRUE(client.waitUntilSent(kPatience, pump));
    const core::StudyRead<std::vector<core::SprintQuestion>> again = client.sprint(4);
    ASSERT_TRUE(again.ok());
    const auto q1536 = std::find_if(again.value.begin(), again.value.end(),
                                    [](const core::SprintQuestion& q) { return q.index == 1536; });
    ASSERT_NE(q1536, again.value.end());
    EXPECT_EQ(q1536->answered, 2);
    EXPECT_EQ(q1536->correct, 1);
}

TEST_F(StudyPagesTest, TheMockExamSaysOnceThatThePaperCannotPassAndBooksTheUnanswered)
{
    core::StudyClient& client = logInAs("mockcandidate");
    session().subject = core::subjectFour();
    std::int64_t now = 1765555555000;
    MockExamPage page(nullptr);
    page.hooks.fetch = bankFetch();
    page.hooks.questionAddress = [](int index) { return bankQuestionAddress(index); };
    page.hooks.clock = [&now] { return now; };
    page.hooks.seed = [] { return std::uint32_t(4242); };
    page.hooks.subject = [] { return 4; };
    page.hooks.lease = [this] { return lease(); };
    page.start();
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.isRunning(); }, kWaitMs));
    const core::MockExam& exam = *page.exam();
    ASSERT_EQ(exam.size(), 50u);
    EXPECT_EQ(exam.wrongLimit(), 5);

    // Wrong answers to one-answer questions, one after another: five still pass, the sixth is told
    // (No: go on), the seventh is not told again.
    std::vector<std::size_t> oneAnswer;
    for (std::size_t i = 0; i < exam.size(); ++i) {
        if (exam.paper().questions[i].kind != "multiple")
            oneAnswer.push_back(i);
    }
    ASSERT_GE(oneAnswer.size(), 7u);
    const auto answerWrong = [&](std::size_t position) {
        page.jump(position);
        const char right = exam.rightAt(position).front();
        page.choose(right == '1' ? 1 : 0);
    };
    for (std::size_t i = 0; i < 5; ++i)
        answerWrong(oneAnswer[i]);
    EXPECT_TRUE(platform.messages.empty());
    platform.answers = {ui::kAnswerNo};
    answerWrong(oneAnswer[5]);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, core::cannotPassNotice(6, 5));
    EXPECT_TRUE(page.isRunning());
    answerWrong(oneAnswer[6]);
    EXPECT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(exam.wrongCount(), 7);

    // 交卷 with 43 unanswered: every question of the paper reaches the book, the unanswered ones as
    // wrong answers with nothing chosen.
    platform.answers = {ui::kAnswerYes};
    page.handIn();
    ASSERT_FALSE(page.isRunning());
    std::set<int> paper;
    std::set<int> unanswered;
    for (std::size_t i = 0; i < exam.size(); ++i) {
        paper.insert(exam.paper().questions[i].index);
        if (exam.answerAt(i).empty())
            unanswered.insert(exam.paper().questions[i].index);
    }
    ASSERT_EQ(unanswered.size(), 43u);
    ASSERT_TRUE(client.waitUntilSent(kPatience, pump));
    const core::StudyRead<std::vector<core::BookEntry>> book = client.book(4);
    ASSERT_TRUE(book.ok());
    std::set<int> booked;
    for (const core::BookEntry& entry : book.value)
        booked.insert(entry.index);
    EXPECT_EQ(booked, paper);
    // The exam itself, with what was answered in it.
    const core::StudyRead<std::vector<core::ExamEntry>> exams = client.exams(4);
    ASSERT_TRUE(exams.ok());
    ASSERT_EQ(exams.value.size(), 1u);
    EXPECT_TRUE(exams.value[0].mock);
    EXPECT_TRUE(exams.value[0].finished);
    EXPECT_EQ(exams.value[0].answered, 7);
    EXPECT_EQ(exams.value[0].score, 0);
}

} // namespace
} // namespace kestrova::study
