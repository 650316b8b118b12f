// The learner's record end to end against the real stack with the shipped bank: answers and exams
// of the exam window reach the record in the background; the records wait through a stack that is
// down and a restart and are stored once; another login's session never carries them; and the
// study centre shows the wrong-question book (practised in place, a question leaving after two
// right answers in a row), the bank's chapters practised in order, and the exam history in charts
// fed from the records, with its keys and its remembered size.
#include "StudyStack.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <algorithm>
#include <core/QuestionSource.h>
#include <core/SessionState.h>
#include <exam/ExamWindow.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#include <nlohmann/json.hpp>
#include <study/StudyModule.h>
#include <study/StudyWindow.h>
#include <ui/Platform.h>
#include <ui/RecordingPlatform.h>
#include <unistd.h>

namespace kestrova::study {
namespace {

namespace fs = std::filesystem;
using core::session;
using test::StudyStack;

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
constexpr auto kPatience = std::chrono::seconds(30);

// The shipped bank as its files have it.
struct BankQuestion
{
    std::string answer;
    std::string topic;
    bool trueFalse = false;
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
                                                    q["topic"].get<std::string>(),
                                                    q["options"][0].get<std::string>().empty()};
        }
        return questions;
    }();
    return bank;
}

// A wrong choice for a question: one digit that is not its answer.
std::string wrongDigit(int index)
{
    return shippedBank().at(index).answer == "1" ? "2" : "1";
}

void pump()
{
    ui::processEvents();
}

class StudyTest : public ::testing::Test
{
protected:
    StudyStack& stack = StudyStack::instance();
    ui::RecordingPlatform platform;
    ProgramStudy record;
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-study-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<StudyWindow> window;
    std::vector<Text> spoken;

    void SetUp() override
    {
        core::resetSession();
        stack.connectClient();
        net::clearCookies();
        fs::remove_all(dir);
        session().remoteValue9 = std::string(deployment::stack::kBankLabel);
        session().subject = core::subjectOne();
    }

    void TearDown() override
    {
        window.reset();
        record.stop();
        stack.connectClient();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fs::remove_all(dir);
    }

    // Logs in as name and starts the program's record for them, as a login in the program does,
    // with a clock that moves a second a record so the records' order is plain.
    core::StudyClient& logInAs(const std::string& name)
    {
        EXPECT_TRUE(stack.logIn(name)) << name;
        session().userName = name;
        core::StudyClientOptions options = programStudyOptions(name);
        options.clock = [t = core::systemMilliseconds()() - kDayMs]() mutable { return t += 1000; };
        return *record.startWith(std::move(options));
    }

    StudyWindow& openWindow()
    {
        window = std::make_unique<StudyWindow>(record.client());
        window->settings = core::SettingsFile(dir / "settings");
        window->onSpeak = [this](const Text& text, const std::string&) { spoken.push_back(text); };
        EXPECT_TRUE(window->open());
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->refreshCount() > 0; }, 30000));
        return *window;
    }

    static std::vector<int> bookIndexes(const std::vector<core::BookEntry>& book)
    {
        std::vector<int> indexes;
        for (const core::BookEntry& entry : book)
            indexes.push_back(entry.index);
        return indexes;
    }

    // Keys as the user types them in the window.
    // Keys go where a user's keys go: to the widget with the focus (the list just clicked, say).
    QWidget* keyTarget() const
    {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->window() == window.get() ? focus : window.get();
    }
    void type(const std::string& keys)
    {
        for (const char key : keys)
            QTest::keyClick(keyTarget(), static_cast<Qt::Key>(key >= 'a' ? key - 'a' + 'A' : key));
    }
    void press(Qt::Key key) { QTest::keyClick(keyTarget(), key); }
};

TEST_F(StudyTest, AnswersAndTheEndOfAnExamInTheExamWindowReachTheRecord)
{
    core::StudyClient& client = logInAs("examinee");
    session().subject = core::subjectFour();
    session().remoteValue8 = "";
    exam::ExamWindow w;
    // Wired as the program wires it.
    w.onAnswerChecked = [](const core::CheckedAnswer& answer) { programStudyClient()->recordAnswer(answer); };
    w.onExamEnded = [](const core::EndedExam& exam) { programStudyClient()->recordExam(exam); };
    platform.randomValues = {10000, 1536, 1537, 1538};
    // The exam's clock, moved by hand below.
    struct HandClock final : core::MonotonicClock
    {
        std::int64_t ms = 0;
        std::int64_t milliseconds() const override { return ms; }
    };
    auto clock = std::make_shared<HandClock>();
    w.setClock(clock);
    ASSERT_TRUE(w.open());
    // Questions arrive from the window's worker.
    const auto settle = [&w] { ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.questionOut(); }, 30000)); };

    w.examModeRadio->click();
    w.modeButton->click();
    settle();
    // 1536 right, 1537 and 1538 wrong.
    for (int index : {1536, 1537, 1538}) {
        ASSERT_EQ(session().correctAnswer, shippedBank().at(index).answer) << index;
        const std::string chosen = index == 1536 ? shippedBank().at(index).answer : wrongDigit(index);
        for (const char digit : chosen) {
            if (session().multiAnswer == 1)
                w.answerChecks[digit - '1']->click();
            else
                w.answerRadios[digit - '1']->click();
        }
        w.submitButton->click();
        if (index != 1538) {
            w.nextButton->click();
            settle();
        }
    }
    // The clock runs out: 30 minutes.
    while (w.examClockTimer->period() != 0) {
        clock->ms += 1000;
        w.examClockTimer->onTick();
    }

    ASSERT_TRUE(client.waitUntilSent(kPatience, pump));
    const auto book = client.book(4);
    ASSERT_TRUE(book.ok());
    EXPECT_EQ(bookIndexes(book.value), (std::vector<int>{1538, 1537})); // newest first
    for (const core::BookEntry& entry : book.value) {
        EXPECT_EQ(entry.wrong, 1);
        EXPECT_EQ(entry.topic, shippedBank().at(entry.index).topic);
    }
    const auto exams = client.exams(4);
    ASSERT_TRUE(exams.ok());
    ASSERT_EQ(exams.value.size(), 1u);
    EXPECT_EQ(exams.value[0].score, 2);
    EXPECT_FALSE(exams.value[0].passed);
    EXPECT_EQ(exams.value[0].seconds, 1800);
    const auto accuracy = client.accuracy(4);
    ASSERT_TRUE(accuracy.ok());
    int answered = 0;
    for (const core::TopicAccuracy& topic : accuracy.value)
        answered += topic.answered;
    EXPECT_EQ(answered, 3);
}

TEST_F(StudyTest, RecordsWaitThroughAStackThatIsDownAndARestartAndAreStoredOnce)
{
    const std::string name = "offline";
    ASSERT_TRUE(stack.logIn(name));
    stack.disconnectClient();
    fs::path queueFile;
    std::string queued;
    {
        core::StudyClient& client = *record.startFor(name);
        queueFile = client.queueFile();
        for (int score : {70, 88, 94})
            ASSERT_TRUE(client.recordExam({core::subjectOne(), {double(score), score >= 90}, 600}));
        EXPECT_FALSE(client.waitUntilSent(kPatience, pump));
        EXPECT_EQ(client.pendingCount(), 3u);
        std::ifstream in(queueFile, std::ios::binary);
        queued.assign(std::istreambuf_iterator<char>(in), {});
        record.stop(); // the program ends with the stack still down
    }
    EXPECT_EQ(core::StudyQueue(queueFile).size(), 3u);

    stack.connectClient();
    core::StudyClient& restarted = *record.startFor(name); // the next start: sent without being asked
    ASSERT_TRUE(restarted.waitUntilSent(kPatience, pump));
    auto exams = restarted.exams(1);
    ASSERT_TRUE(exams.ok());
    ASSERT_EQ(exams.value.size(), 3u);
    EXPECT_EQ((std::vector<int>{exams.value[0].score, exams.value[1].score, exams.value[2].score}),
              (std::vector<int>{70, 88, 94}));

    // The same records once more, as after an answer lost on its way back: stored already, not again.
    record.stop();
    std::ofstream(queueFile, std::ios::binary | std::ios::trunc) << queued;
    core::StudyClient& again = *record.startFor(name);
    EXPECT_EQ(again.pendingCount(), 3u);
    ASSERT_TRUE(again.waitUntilSent(kPatience, pump));
    exams = again.exams(1);
    ASSERT_TRUE(exams.ok());
    EXPECT_EQ(exams.value.size(), 3u);
}

TEST_F(StudyTest, AnotherLoginsSessionNeverCarriesTheRecords)
{
    // Anna's answers wait while the stack is away.
    ASSERT_TRUE(stack.logIn("anna"));
    stack.disconnectClient();
    {
        core::StudyClientOptions options = programStudyOptions("anna");
        options.sendInBackground = false;
        core::StudyClient anna(std::move(options));
        ASSERT_TRUE(anna.recordPractice(1, 7, wrongDigit(7), shippedBank().at(7).answer, false,
                                        core::StudyMode::Random));
        EXPECT_EQ(anna.sendPending(), core::StudyClient::SendOutcome::Failed);

        // Bert logs in on this machine; anna's sender, still about, sends nothing with his session.
        stack.connectClient();
        ASSERT_TRUE(stack.logIn("bert"));
        EXPECT_EQ(anna.sendPending(), core::StudyClient::SendOutcome::SessionChanged);
        EXPECT_EQ(anna.pendingCount(), 1u);
    }
    core::StudyClient& bert = *record.startFor("bert");
    EXPECT_EQ(bert.pendingCount(), 0u); // a queue of his own
    ASSERT_TRUE(bert.waitUntilSent(kPatience, pump));
    const auto bertsBook = bert.book(1);
    ASSERT_TRUE(bertsBook.ok());
    EXPECT_TRUE(bertsBook.value.empty());

    // Anna's next login sends her record, into her book only.
    core::StudyClient& anna = logInAs("anna");
    ASSERT_TRUE(anna.waitUntilSent(kPatience, pump));
    const auto annasBook = anna.book(1);
    ASSERT_TRUE(annasBook.ok());
    EXPECT_EQ(bookIndexes(annasBook.value), (std::vector<int>{7}));
}

TEST_F(StudyTest, TheBookIsPractisedInPlaceAndLetsAQuestionGoAfterTwoRightAnswersInARow)
{
    core::StudyClient& client = logInAs("booker");
    session().remoteValue8 = std::string(deployment::stack::kSpeechLabel);
    for (int index : {12, 40})
        client.recordAnswer({core::subjectOne(), core::randomMode(), index, wrongDigit(index),
                             shippedBank().at(index).answer, false});
    client.recordAnswer({core::subjectOne(), core::sequentialMode(), 55, shippedBank().at(55).answer,
                         shippedBank().at(55).answer, true});
    StudyWindow& w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 5000));

    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (2)")));
    ASSERT_EQ(w.bookList->count(), 2);
    EXPECT_EQ(w.bookList->item(0)->data(Qt::UserRole).toInt(), 40); // the newest mistake first
    EXPECT_TRUE(w.bookList->item(0)->text().contains(ui::toQt(GBK("错1次"))));

    // Opened in place: the question as the bank has it, read aloud.
    const std::string body = net::httpFetch(core::questionAddress(net::deployment().bankHostHead, "kestrova",
                                                                  net::deployment().bankHostTail, 40));
    const auto question = core::parseQuestion(body);
    ASSERT_TRUE(question);
    QTest::mouseClick(w.bookList->viewport(), Qt::LeftButton, {},
                      w.bookList->visualItemRect(w.bookList->item(0)).center());
    EXPECT_EQ(w.bookPanel->drill().currentIndex(), 40);
    // The question on the label, each option once, on its choice.
    EXPECT_EQ(w.bookPanel->questionLabel->caption(), question->question);
    const std::array<Text, 4> captions = core::choiceCaptions(*question);
    for (int i = 0; i < 4; ++i) {
        if (w.bookPanel->radios[i]->isVisible()) {
            EXPECT_EQ(w.bookPanel->radios[i]->caption(), captions[i]);
        }
    }
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.back(), core::questionSpeech(*question));

    // Right once with the keys, typed while the list just clicked has the focus: still in the
    // book, one right answer on its streak.
    type(shippedBank().at(40).answer);
    press(Qt::Key_Return);
    EXPECT_EQ(w.bookPanel->verdictLabel->caption(), GBK("回答正确！"));
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (2)")));
    // Right again: out of the book, on the page at once and on the stack.
    QTest::mouseClick(w.bookList->viewport(), Qt::LeftButton, {},
                      w.bookList->visualItemRect(w.bookList->item(0)).center());
    EXPECT_EQ(w.bookPanel->drill().currentIndex(), 40);
    type(shippedBank().at(40).answer);
    press(Qt::Key_Enter);
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (1)")));
    w.refresh();
    EXPECT_EQ(bookIndexes(w.book()), (std::vector<int>{12}));
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (1)")));

    // A wrong answer in the book keeps the question and counts; the explanation is read on request.
    QTest::mouseClick(w.bookList->viewport(), Qt::LeftButton, {},
                      w.bookList->visualItemRect(w.bookList->item(0)).center());
    ASSERT_EQ(w.bookPanel->drill().currentIndex(), 12);
    type(wrongDigit(12));
    press(Qt::Key_Return);
    EXPECT_TRUE(w.bookPanel->verdictLabel->caption().starts_with(GBK("回答错误！")));
    EXPECT_FALSE(w.bookPanel->explainButton->isDisabled());
    w.bookPanel->explainButton->click();
    EXPECT_TRUE(spoken.back().starts_with(GBK("为你解释本题##因为：")));
    w.refresh();
    ASSERT_EQ(w.book().size(), 1u);
    EXPECT_EQ(w.book()[0].wrong, 2);
}

TEST_F(StudyTest, ChaptersComeFromTheShippedBankAndArePractisedInOrder)
{
    logInAs("reader");
    session().subject = core::subjectFour();
    StudyWindow& w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 5000));
    const std::map<int, std::vector<std::string>> order = {
        {1,
         {"licence", "points", "penalties", "signs", "markings", "signals", "road-rules", "expressway",
          "parking-loading", "accident", "safe-driving"}},
        {4, {"civility", "defensive", "special-roads", "weather-night", "emergency", "vehicle", "first-aid"}},
    };
    for (int subject : {1, 4}) {
        w.chooseSubject(subject);
        ASSERT_EQ(w.subject(), subject);
        std::map<std::string, std::vector<int>> expected;
        for (const auto& [index, question] : shippedBank()) {
            if ((subject == 1) == (index < 1536))
                expected[question.topic].push_back(index);
        }
        std::vector<std::string> topics;
        for (const core::Chapter& chapter : w.chapters()) {
            topics.push_back(chapter.topic);
            EXPECT_EQ(chapter.questions, expected[chapter.topic]) << chapter.topic;
        }
        EXPECT_EQ(topics, order.at(subject));
        ASSERT_EQ(w.chapterTable->rowCount(), static_cast<int>(order.at(subject).size()));
        EXPECT_EQ(w.chapterTable->item(0, 1)->text().toStdString(),
                  std::to_string(expected[order.at(subject)[0]].size()));
        EXPECT_EQ(w.chapterTable->item(0, 3)->text(), ui::toQt(GBK("—")));
    }
    EXPECT_EQ(w.chapters().back().title, GBK("伤员急救"));
    EXPECT_EQ(ui::fromQt(w.chapterTable->item(6, 0)->text()), GBK("伤员急救"));

    // The first chapter in order: its first question, then the next with the right arrow.
    w.tabs->setCurrentIndex(StudyWindow::ChapterPage);
    w.chapterTable->selectRow(0);
    w.startChapterButton->click();
    const std::vector<int> civility = w.chapters()[0].questions;
    EXPECT_EQ(w.chapterPanel->drill().currentIndex(), civility[0]);
    type(wrongDigit(civility[0]));
    press(Qt::Key_Return);
    EXPECT_EQ(w.chapterTable->item(0, 2)->text(), "1");
    EXPECT_EQ(w.chapterTable->item(0, 3)->text(), "0%");
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (1)")));
    press(Qt::Key_Right);
    EXPECT_EQ(w.chapterPanel->drill().currentIndex(), civility[1]);
    EXPECT_EQ(w.chapterPanel->positionLabel->caption().substr(0, GBK("第 2 / ").size()), GBK("第 2 / "));

    // The stack has it too, counted for the chapter.
    w.refresh();
    EXPECT_EQ(w.chapters()[0].answered, 1);
    EXPECT_EQ(w.chapters()[0].correct, 0);
    EXPECT_EQ(bookIndexes(w.book()), (std::vector<int>{civility[0]}));
}

TEST_F(StudyTest, TheExamHistoryIsDrawnFromTheRecords)
{
    ASSERT_TRUE(stack.logIn("historian"));
    session().userName = "historian";
    core::StudyClientOptions options = programStudyOptions("historian");
    const std::int64_t start = 1765555555000;
    options.clock = [t = start]() mutable { return t += kDayMs; };
    core::StudyClient& client = *record.startWith(std::move(options));
    const std::vector<int> scores = {84, 92, 98};
    for (int score : scores)
        client.recordExam({core::subjectFour(), {double(score), score >= 90}, 1500 - score});
    // One answer right and one wrong on first aid; one right on the instruments.
    const auto firstOf = [](const std::string& topic) {
        for (const auto& [index, question] : shippedBank()) {
            if (index >= 1536 && question.topic == topic)
                return index;
        }
        return 0;
    };
    const int aid = firstOf("first-aid");
    const int vehicle = firstOf("vehicle");
    const std::string aidAnswer = shippedBank().at(aid).answer;
    const std::string vehicleAnswer = shippedBank().at(vehicle).answer;
    client.recordPractice(4, aid, aidAnswer, aidAnswer, true, core::StudyMode::Chapter);
    client.recordPractice(4, aid, wrongDigit(aid), aidAnswer, false, core::StudyMode::Chapter);
    client.recordPractice(4, vehicle, vehicleAnswer, vehicleAnswer, true, core::StudyMode::Chapter);
    session().subject = core::subjectFour();

    StudyWindow& w = openWindow();
    w.tabs->setCurrentIndex(StudyWindow::ExamPage);
    ASSERT_TRUE(w.scoreSeries);
    const QList<QPointF> points = w.scoreSeries->points();
    ASSERT_EQ(points.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(points[i].x(), double(start + (i + 1) * kDayMs)) << i;
        EXPECT_EQ(points[i].y(), scores[i]) << i;
    }
    for (const QPointF& pass : w.passSeries->points())
        EXPECT_EQ(pass.y(), 90);
    EXPECT_LE(w.passSeries->points().front().x(), points.front().x());
    EXPECT_GE(w.passSeries->points().back().x(), points.back().x());

    // The table, newest first.
    ASSERT_EQ(w.examTable->rowCount(), 3);
    EXPECT_EQ(w.examTable->item(0, 2)->text(), "98");
    EXPECT_EQ(ui::fromQt(w.examTable->item(0, 3)->text()), GBK("合格"));
    EXPECT_EQ(ui::fromQt(w.examTable->item(2, 3)->text()), GBK("不合格"));
    EXPECT_EQ(ui::fromQt(w.examTable->item(0, 4)->text()), core::durationText(1500 - 98));
    EXPECT_EQ(ui::fromQt(w.examTable->item(0, 1)->text()), GBK("科目四"));

    // Accuracy per chapter, the weakest on top (bars are laid out from the bottom).
    ASSERT_TRUE(w.accuracySet);
    ASSERT_EQ(w.accuracySet->count(), 2);
    EXPECT_EQ(w.accuracySet->at(1), 50.0);  // first aid: 1 of 2, on top
    EXPECT_EQ(w.accuracySet->at(0), 100.0); // instruments: 1 of 1

    // Drawn: where each score sits on the chart, the series' colour is painted.
    QChart* chart = w.scoreChart->chart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->plotArea().width() > 100; }, 10000));
    const QImage picture = w.scoreChart->viewport()->grab().toImage();
    const QColor line = w.scoreSeries->color();
    const qreal ratio = picture.devicePixelRatio();
    for (const QPointF& point : points) {
        const QPoint at = w.scoreChart->mapFromScene(chart->mapToPosition(point, w.scoreSeries));
        bool painted = false;
        for (int dx = -2; dx <= 2 && !painted; ++dx) {
            for (int dy = -2; dy <= 2 && !painted; ++dy) {
                const QColor pixel =
                    picture.pixelColor(int((at.x() + dx) * ratio), int((at.y() + dy) * ratio));
                painted = std::abs(pixel.red() - line.red()) < 40 &&
                          std::abs(pixel.green() - line.green()) < 40 &&
                          std::abs(pixel.blue() - line.blue()) < 40;
            }
        }
        EXPECT_TRUE(painted) << point.y() << " at " << at.x() << "," << at.y();
    }
}

TEST_F(StudyTest, WithoutALoginTheWindowSaysSoAndKeepsItsSize)
{
    window = std::make_unique<StudyWindow>(nullptr);
    window->settings = core::SettingsFile(dir / "settings");
    ASSERT_TRUE(window->open());
    EXPECT_TRUE(window->syncLabel->caption().starts_with(GBK("未登录")));
    EXPECT_EQ(window->caption(), GBK("学习中心"));
    window->resize(900, 650);
    window->close(); // the user closes it
    EXPECT_TRUE(window->isDestroyed());
    window.release()->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    StudyWindow again(nullptr);
    again.settings = core::SettingsFile(dir / "settings");
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.size(), QSize(900, 650));
}

} // namespace
} // namespace kestrova::study
