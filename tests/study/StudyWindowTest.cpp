// The learner's record end to end against the real stack with the shipped bank: answers and exams
// of the exam window reach the record in the background; the records wait through a stack that is
// down and a restart and are stored once; another login's session never carries them; and the
// study centre shows the wrong-question book (practised in place, a question leaving after two
// right answers in a row), the bank's chapters practised in order, and the exam history in charts
// fed from the records, with its keys and its remembered size.
#include "StudyStack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <algorithm>
#include <cmath>
#include <core/QuestionSource.h>
#include <core/SessionState.h>
#include <exam/ExamWindow.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#include <nlohmann/json.hpp>
#include <set>
#include <study/StudyModule.h>
#include <study/StudyWindow.h>
#include <ui/Async.h>
#include <ui/Platform.h>
#include <ui/RecordingPlatform.h>
#include <ui/Skin.h>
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

// The study centre's reads that a test sets the answers of, answered from the records the client
// posts (the walk's progress) or from what a test sets (drills, search results, the review
// schedule, readiness, mock papers); every other request goes on to the real stack. It counts the
// pages read. One fake stands for the stack of one test, on every machine the test plays.
class StudyCentreFake
{
public:
    core::StudyExchange wrap(core::StudyExchange real)
    {
        return [this, real](const std::string& url, bool post, const std::string& body) {
            const std::string path = url.substr(url.find("/study/"));
            const std::string page = path.substr(0, path.find('?'));
            if (post && page == "/study/records") {
                if (const auto records = core::recordsFromJson(body)) {
                    std::scoped_lock lock(m_mutex);
                    for (const core::StudyRecord& record : *records) {
                        if (std::none_of(
                                m_records.begin(), m_records.end(),
                                [&](const core::StudyRecord& known) { return known.key == record.key; }))
                            m_records.push_back(record);
                    }
                }
                // The stack stores what it knows; it refuses the kinds it does not, and the
                // client lets those go as it does with every refused record.
                return real(url, post, body);
            }
            std::scoped_lock lock(m_mutex);
            ++m_reads[page];
            const int subject = std::atoi(parameter(path, "subject").c_str());
            if (page == "/study/progress")
                return core::StudyAnswer{progress(subject), 200};
            if (page == "/study/drill")
                return core::StudyAnswer{drills[parameter(path, "kind")], 200};
            if (page == "/study/search") {
                const std::string q = parameter(path, "q");
                searches.push_back(q);
                return core::StudyAnswer{searchResults.count(q) ? searchResults[q] : R"({"results":[]})",
                                         200};
            }
            if (page == "/study/mock") {
                seeds.push_back(static_cast<std::uint32_t>(std::stoul(parameter(path, "seed"))));
                return core::StudyAnswer{mockPaper(subject), 200};
            }
            if (page == "/study/review")
                return core::StudyAnswer{review, 200};
            if (page == "/study/readiness")
                return core::StudyAnswer{readiness, 200};
            return real(url, post, body);
        };
    }

    // How often each page ("/study/book") was read.
    std::map<std::string, int> reads() const
    {
        std::scoped_lock lock(m_mutex);
        return m_reads;
    }

    std::vector<core::StudyRecord> records() const
    {
        std::scoped_lock lock(m_mutex);
        return m_records;
    }
    std::vector<core::StudyRecord> answers(core::StudyMode mode) const
    {
        std::vector<core::StudyRecord> found;
        for (const core::StudyRecord& record : records()) {
            if (record.kind == core::StudyRecord::Kind::Answer && record.mode == mode)
                found.push_back(record);
        }
        return found;
    }

    std::map<std::string, std::string> drills;        // kind → answer
    std::map<std::string, std::string> searchResults; // query (UTF-8) → answer
    std::string review = R"({"subject":1,"due":[],"dueToday":0,"scheduled":0})";
    std::string readiness =
        R"({"subject":1,"basis":0,"minimum":50,"probability":null,"expected":null,"raise":[]})";
    std::vector<std::string> searches;
    std::vector<std::uint32_t> seeds;

private:
    static std::string parameter(const std::string& path, const std::string& name)
    {
        const std::size_t query = path.find('?');
        if (query == std::string::npos)
            return {};
        for (const Text& pair : text::splitText(path.substr(query + 1), "&")) {
            if (pair.starts_with(name + "="))
                return percentDecoded(pair.substr(name.size() + 1));
        }
        return {};
    }
    static std::string percentDecoded(const std::string& value)
    {
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '%' && i + 2 < value.size()) {
                out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += value[i];
            }
        }
        return out;
    }
    static std::vector<int> subjectIndexes(int subject)
    {
        std::vector<int> indexes;
        for (const auto& [index, question] : shippedBank()) {
            if ((subject == 1) == (index < 1536))
                indexes.push_back(index);
        }
        return indexes;
    }
    std::string progress(int subject) const
    {
        std::set<int> done;
        for (const core::StudyRecord& record : m_records) {
            if (record.kind == core::StudyRecord::Kind::Answer && record.mode == core::StudyMode::Walk &&
                record.subject == subject)
                done.insert(record.index);
        }
        int next = 0;
        for (const int index : subjectIndexes(subject)) {
            if (!done.count(index)) {
                next = index;
                break;
            }
        }
        return nlohmann::json{{"subject", subject},
                              {"total", subjectIndexes(subject).size()},
                              {"done", done.size()},
                              {"next", next}}
            .dump();
    }
    // Subject 4's paper as the terminal's: 20 true/false, 20 single, 10 several-answer questions
    // (here simply the first of each kind in the bank).
    static std::string mockPaper(int subject)
    {
        const std::map<std::string, int> wanted =
            subject == 4 ? std::map<std::string, int>{{"truefalse", 20}, {"single", 20}, {"multiple", 10}}
                         : std::map<std::string, int>{{"truefalse", 40}, {"single", 60}};
        std::map<std::string, int> taken;
        nlohmann::json list = nlohmann::json::array();
        for (const char* kind : {"truefalse", "single", "multiple"}) {
            for (const int index : subjectIndexes(subject)) {
                const BankQuestion& q = shippedBank().at(index);
                const std::string its = q.trueFalse           ? "truefalse"
                                        : q.answer.size() > 1 ? "multiple"
                                                              : "single";
                if (its == kind && wanted.count(kind) && taken[kind] < wanted.at(kind)) {
                    ++taken[kind];
                    list.push_back({{"index", index}, {"kind", kind}});
                }
            }
        }
        return nlohmann::json{{"subject", subject},
                              {"minutes", subject == 4 ? 30 : 45},
                              {"pointsEach", subject == 4 ? 2 : 1},
                              {"questions", list}}
            .dump();
    }

    mutable std::mutex m_mutex;
    std::vector<core::StudyRecord> m_records;
    std::map<std::string, int> m_reads;
};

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
    StudyCentreFake fake;
    fs::path queueDirectory; // empty: the program's own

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
        // No read of the window's is still out when the record it reads goes.
        ui::networkPool().waitForDone(30000);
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
        options.exchange = fake.wrap(options.exchange);
        if (!queueDirectory.empty())
            options.queueFile = core::StudyQueue::fileFor(name, queueDirectory);
        return *record.startWith(std::move(options));
    }

    StudyWindow& openWindow()
    {
        window = std::make_unique<StudyWindow>(record.client());
        window->settings = core::SettingsFile(dir / "settings");
        window->onSpeak = [this](const Text& text, const std::string&) { spoken.push_back(text); };
        EXPECT_TRUE(window->open());
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->refreshCount() > 0; }, 30000));
        settle(window->walkPage->panel); // the walk opens at its resume point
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

    // A question view's question has come (they are fetched off the UI thread).
    static void settle(const QuestionPanel* panel)
    {
        ASSERT_TRUE(QTest::qWaitFor([panel] { return !panel->isLoading(); }, 30000));
    }
    // A row of a list clicked as a user clicks it, and the question it opens.
    static void clickRow(QListWidget* list, int row, const QuestionPanel* panel)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
        settle(panel);
    }
    // The pages read again, and the reading ended.
    static void refreshNow(StudyWindow& w)
    {
        ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.isRefreshing(); }, 30000));
        const int before = w.refreshCount();
        w.refresh();
        ASSERT_TRUE(QTest::qWaitFor([&w, before] { return w.refreshCount() > before; }, 30000));
    }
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
    w.tabs->setCurrentIndex(StudyWindow::BookPage);

    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (2)")));
    ASSERT_EQ(w.bookPage->list->count(), 2);
    EXPECT_EQ(w.bookPage->list->item(0)->data(Qt::UserRole).toInt(), 40); // the newest mistake first
    EXPECT_TRUE(w.bookPage->list->item(0)->text().contains(ui::toQt(GBK("错1次"))));

    // Opened in place: the question as the bank has it, read aloud.
    const std::string body = net::httpFetch(core::questionAddress(net::deployment().bankHostHead, "kestrova",
                                                                  net::deployment().bankHostTail, 40));
    const auto question = core::parseQuestion(body);
    ASSERT_TRUE(question);
    clickRow(w.bookPage->list, 0, w.bookPage->panel);
    EXPECT_EQ(w.bookPage->panel->drill().currentIndex(), 40);
    // The question on the label, each option once, on its choice.
    EXPECT_EQ(w.bookPage->panel->questionLabel->caption(), question->question);
    const std::array<Text, 4> captions = core::choiceCaptions(*question);
    for (int i = 0; i < 4; ++i) {
        if (w.bookPage->panel->radios[i]->isVisible()) {
            EXPECT_EQ(w.bookPage->panel->radios[i]->caption(), captions[i]);
        }
    }
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.back(), core::questionSpeech(*question));

    // Right once with the keys, typed while the list just clicked has the focus: still in the
    // book, one right answer on its streak.
    type(shippedBank().at(40).answer);
    press(Qt::Key_Return);
    EXPECT_EQ(w.bookPage->panel->verdictLabel->caption(), GBK("回答正确！"));
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (2)")));
    // Right again: out of the book, on the page at once and on the stack.
    clickRow(w.bookPage->list, 0, w.bookPage->panel);
    EXPECT_EQ(w.bookPage->panel->drill().currentIndex(), 40);
    type(shippedBank().at(40).answer);
    press(Qt::Key_Enter);
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (1)")));
    refreshNow(w);
    EXPECT_EQ(bookIndexes(w.book()), (std::vector<int>{12}));
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (1)")));

    // A wrong answer in the book keeps the question and counts; the explanation is read on request.
    clickRow(w.bookPage->list, 0, w.bookPage->panel);
    ASSERT_EQ(w.bookPage->panel->drill().currentIndex(), 12);
    type(wrongDigit(12));
    press(Qt::Key_Return);
    EXPECT_TRUE(w.bookPage->panel->verdictLabel->caption().starts_with(GBK("回答错误！")));
    EXPECT_FALSE(w.bookPage->panel->explainButton->isDisabled());
    w.bookPage->panel->explainButton->click();
    EXPECT_TRUE(spoken.back().starts_with(GBK("为你解释本题##因为：")));
    refreshNow(w);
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
        const int before = w.refreshCount();
        const bool changes = w.subject() != subject;
        w.chooseSubject(subject);
        if (changes) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return w.refreshCount() > before && !w.isRefreshing(); }, 30000));
        }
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
        ASSERT_EQ(w.chapterPage->table->rowCount(), static_cast<int>(order.at(subject).size()));
        EXPECT_EQ(w.chapterPage->table->item(0, 1)->text().toStdString(),
                  std::to_string(expected[order.at(subject)[0]].size()));
        EXPECT_EQ(w.chapterPage->table->item(0, 3)->text(), ui::toQt(GBK("—")));
    }
    EXPECT_EQ(w.chapters().back().title, GBK("伤员急救"));
    EXPECT_EQ(ui::fromQt(w.chapterPage->table->item(6, 0)->text()), GBK("伤员急救"));

    // The first chapter in order: its first question, then the next with the right arrow.
    w.tabs->setCurrentIndex(StudyWindow::ChapterPage);
    w.chapterPage->table->selectRow(0);
    w.chapterPage->startButton->click();
    settle(w.chapterPage->panel);
    const std::vector<int> civility = w.chapters()[0].questions;
    EXPECT_EQ(w.chapterPage->panel->drill().currentIndex(), civility[0]);
    type(wrongDigit(civility[0]));
    press(Qt::Key_Return);
    EXPECT_EQ(w.chapterPage->table->item(0, 2)->text(), "1");
    EXPECT_EQ(w.chapterPage->table->item(0, 3)->text(), "0%");
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (1)")));
    press(Qt::Key_Right);
    settle(w.chapterPage->panel);
    EXPECT_EQ(w.chapterPage->panel->drill().currentIndex(), civility[1]);
    EXPECT_EQ(w.chapterPage->panel->positionLabel->caption().substr(0, GBK("第 2 / ").size()),
              GBK("第 2 / "));

    // The stack has it too, counted for the chapter.
    refreshNow(w);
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
    w.tabs->setCurrentIndex(StudyWindow::ExamPage); // reads the pages again
    ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.isRefreshing(); }, 30000));
    ASSERT_TRUE(w.examPage->scoreSeries);
    const QList<QPointF> points = w.examPage->scoreSeries->points();
    ASSERT_EQ(points.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(points[i].x(), double(start + (i + 1) * kDayMs)) << i;
        EXPECT_EQ(points[i].y(), scores[i]) << i;
    }
    for (const QPointF& pass : w.examPage->passSeries->points())
        EXPECT_EQ(pass.y(), 90);
    EXPECT_LE(w.examPage->passSeries->points().front().x(), points.front().x());
    EXPECT_GE(w.examPage->passSeries->points().back().x(), points.back().x());

    // The table, newest first.
    ASSERT_EQ(w.examPage->table->rowCount(), 3);
    EXPECT_EQ(w.examPage->table->item(0, 2)->text(), "98");
    EXPECT_EQ(ui::fromQt(w.examPage->table->item(0, 3)->text()), GBK("合格"));
    EXPECT_EQ(ui::fromQt(w.examPage->table->item(2, 3)->text()), GBK("不合格"));
    EXPECT_EQ(ui::fromQt(w.examPage->table->item(0, 4)->text()), core::durationText(1500 - 98));
    EXPECT_EQ(ui::fromQt(w.examPage->table->item(0, 1)->text()), GBK("科目四"));

    // Accuracy per chapter, the weakest on top (bars are laid out from the bottom).
    ASSERT_TRUE(w.examPage->accuracySet);
    ASSERT_EQ(w.examPage->accuracySet->count(), 2);
    EXPECT_EQ(w.examPage->accuracySet->at(1), 50.0);  // first aid: 1 of 2, on top
    EXPECT_EQ(w.examPage->accuracySet->at(0), 100.0); // instruments: 1 of 1

    // Drawn: where each score sits on the chart, the series' colour is painted.
    QChart* chart = w.examPage->scoreChart->chart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->plotArea().width() > 100; }, 10000));
    const QImage picture = w.examPage->scoreChart->viewport()->grab().toImage();
    const QColor line = w.examPage->scoreSeries->color();
    const qreal ratio = picture.devicePixelRatio();
    for (const QPointF& point : points) {
        const QPoint at =
            w.examPage->scoreChart->mapFromScene(chart->mapToPosition(point, w.examPage->scoreSeries));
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

    // A larger question text, kept for the next time, on every question view.
    EXPECT_EQ(again.fontSize(), core::kDefaultQuestionFont);
    again.fontLargerButton->click();
    again.fontLargerButton->click();
    again.fontSmallerButton->click();
    const int larger = core::kDefaultQuestionFont + core::kQuestionFontStep;
    EXPECT_EQ(again.walkPage->panel->fontSize(), larger);
    EXPECT_EQ(again.bookPage->panel->fontSize(), larger);
    EXPECT_TRUE(again.walkPage->panel->questionLabel->styleSheet().contains(
        QStringLiteral("font-size: %1pt").arg(larger)));
    again.destroyWindow();
    StudyWindow third(nullptr);
    third.settings = core::SettingsFile(dir / "settings");
    ASSERT_TRUE(third.open());
    EXPECT_EQ(third.fontSize(), larger);
    EXPECT_EQ(third.searchPage->panel->fontSize(), larger);
}

// Types text as an input method hands it over, one character at a time.
void typeInto(QWidget* edit, const QString& text)
{
    for (const QChar c : text) {
        QInputMethodEvent event;
        event.setCommitString(QString(c));
        QApplication::sendEvent(edit, &event);
    }
}

TEST_F(StudyTest, AWindowOutlivingItsRecordNeitherCrashesNorPretends)
{
    logInAs("leaver");
    StudyWindow& w = openWindow();
    w.refresh(); // out when the record ends, as when the user logs in again
    record.stop();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.isRefreshing(); }, 30000));
    EXPECT_EQ(w.syncLabel->caption(), GBK("已退出登录：请重新登录后查看学习记录。"));
    w.walkPage->panel->starButton->click(); // nothing recorded, nothing broken
    type(shippedBank().at(1).answer);
    press(Qt::Key_Return);
    EXPECT_EQ(w.walkPage->panel->verdictLabel->caption(), GBK("回答正确！"));
}

TEST_F(StudyTest, TheWalkResumesAtTheFirstUnansweredQuestionOnAnotherMachine)
{
    logInAs("walker");
    StudyWindow& w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 5000));
    ASSERT_EQ(w.tabs->currentIndex(), StudyWindow::WalkPage); // the learner's home
    EXPECT_EQ(w.walkPage->progressLabel->caption(), GBK("已练 0 / 974"));
    EXPECT_EQ(w.walkPage->panel->drill().currentIndex(), 1);
    EXPECT_TRUE(w.walkPage->panel->positionLabel->caption().starts_with(GBK("第 1 / 974 题")));

    // Three questions with the keys: Enter judges, Enter again moves on; the second one wrong.
    for (int index : {1, 2, 3}) {
        ASSERT_EQ(w.walkPage->panel->drill().currentIndex(), index);
        const std::string right = shippedBank().at(index).answer;
        type(index == 2 ? wrongDigit(index) : right);
        press(Qt::Key_Return);
        EXPECT_FALSE(w.walkPage->panel->explanationLabel->caption().empty()) << index;
        // The right option green, a wrong choice red.
        const int rightAt = right[0] - '1';
        EXPECT_EQ(w.walkPage->panel->radios[rightAt]->property(QuestionPanel::kMarkProperty).toString(),
                  "right");
        if (index == 2) {
            EXPECT_EQ(
                w.walkPage->panel->radios[wrongDigit(index)[0] - '1']->property(QuestionPanel::kMarkProperty),
                "wrong");
        }
        press(Qt::Key_Return);
        settle(w.walkPage->panel);
    }
    EXPECT_EQ(w.walkPage->panel->drill().currentIndex(), 4);
    EXPECT_EQ(w.walkPage->progressBar->value(), 3);
    EXPECT_EQ(w.walkPage->progressLabel->caption(), GBK("已练 3 / 974"));
    EXPECT_EQ(w.walkPage->panel->radios[0]->property(QuestionPanel::kMarkProperty).toString(),
              ""); // a fresh question
    ASSERT_TRUE(record.client()->waitUntilSent(kPatience, pump));
    EXPECT_EQ(fake.answers(core::StudyMode::Walk).size(), 3u);

    // Another machine: a queue of its own, a window opened afresh.
    ui::networkPool().waitForDone(30000);
    window.reset();
    record.stop();
    queueDirectory = dir / "other-machine";
    logInAs("walker");
    StudyWindow& again = openWindow();
    EXPECT_EQ(again.walkPage->panel->drill().currentIndex(), 4);
    EXPECT_TRUE(again.walkPage->panel->positionLabel->caption().starts_with(GBK("第 4 / 974 题")));
    EXPECT_EQ(again.walkPage->progressLabel->caption(), GBK("已练 3 / 974"));

    // A jump to any number of the walk; a number outside it is refused with a word.
    // Typed in the box (the digits are text there, not answers) and sent with Enter.
    again.walkPage->jumpEdit->setFocus();
    QTest::keyClicks(again.walkPage->jumpEdit, "500");
    EXPECT_EQ(again.walkPage->jumpEdit->caption(), "500");
    QTest::keyClick(again.walkPage->jumpEdit, Qt::Key_Return);
    settle(again.walkPage->panel);
    EXPECT_EQ(again.walkPage->panel->drill().currentIndex(), 500);
    EXPECT_TRUE(again.walkPage->panel->positionLabel->caption().starts_with(GBK("第 500 / 974 题")));
    again.walkPage->jumpEdit->setCaption("975");
    again.walkPage->jumpButton->click();
    ASSERT_FALSE(platform.messages.empty());
    EXPECT_EQ(platform.messages.back().text, GBK("请输入 1 到 974 之间的题号。"));
    EXPECT_EQ(again.walkPage->panel->drill().currentIndex(), 500);
}

TEST_F(StudyTest, StarredQuestionsAreListedToPractiseAndFollowTheLearner)
{
    logInAs("collector");
    StudyWindow& w = openWindow();
    EXPECT_EQ(w.walkPage->panel->starButton->caption(), core::starCaption(false));
    for (const char* number : {"1", "7", "20"}) {
        ASSERT_TRUE(w.jumpInWalk(number));
        settle(w.walkPage->panel);
        w.walkPage->panel->starButton->click();
        EXPECT_EQ(w.walkPage->panel->starButton->caption(), core::starCaption(true)) << number;
    }
    EXPECT_EQ(w.tabs->tabText(StudyWindow::FavouritePage), ui::toQt(GBK("收藏 (3)")));
    // Unstarred again from the walk.
    ASSERT_TRUE(w.jumpInWalk("7"));
    settle(w.walkPage->panel);
    EXPECT_EQ(w.walkPage->panel->starButton->caption(), core::starCaption(true));
    w.walkPage->panel->starButton->click();
    EXPECT_EQ(w.tabs->tabText(StudyWindow::FavouritePage), ui::toQt(GBK("收藏 (2)")));

    // Through the queue to the stack, and read back from it.
    refreshNow(w);
    std::vector<std::pair<int, bool>> stars;
    for (const core::StudyRecord& r : fake.records()) {
        if (r.kind == core::StudyRecord::Kind::Favourite)
            stars.emplace_back(r.index, r.on);
    }
    EXPECT_EQ(stars, (std::vector<std::pair<int, bool>>{{1, true}, {7, true}, {20, true}, {7, false}}));
    ASSERT_EQ(w.favouritePage->list->count(), 2);
    EXPECT_EQ(w.favouritePage->list->item(0)->data(Qt::UserRole).toInt(), 20); // newest first
    EXPECT_EQ(w.favouritePage->list->item(1)->data(Qt::UserRole).toInt(), 1);

    // Practised from the list: the star is on, and the answer is recorded as a favourite's.
    w.tabs->setCurrentIndex(StudyWindow::FavouritePage);
    clickRow(w.favouritePage->list, 1, w.favouritePage->panel);
    EXPECT_EQ(w.favouritePage->panel->drill().currentIndex(), 1);
    EXPECT_EQ(w.favouritePage->panel->starButton->caption(), core::starCaption(true));
    type(shippedBank().at(1).answer);
    press(Qt::Key_Return);
    ASSERT_TRUE(record.client()->waitUntilSent(kPatience, pump));
    ASSERT_EQ(fake.answers(core::StudyMode::Favourite).size(), 1u);
    EXPECT_TRUE(fake.answers(core::StudyMode::Favourite)[0].correct);
}

TEST_F(StudyTest, SearchWaitsForTheTypingToPauseAndOpensAResult)
{
    logInAs("seeker");
    fake.searchResults["安全带"] = R"({"q":"安全带","results":[
        {"index":12,"subject":1,"field":"question","snippet":"…系安全带…"},
        {"index":40,"subject":1,"field":"explanation","snippet":"…安全带…"}]})";
    StudyWindow& w = openWindow();
    w.tabs->setCurrentIndex(StudyWindow::SearchPage);
    typeInto(w.searchPage->edit, QStringLiteral("安全带"));
    // Nothing is asked while the typing goes on; the pause sends the whole text once.
    EXPECT_TRUE(w.searchPage->timer->isActive());
    EXPECT_EQ(w.searchPage->timer->interval(), SearchPage::kDelayMs);
    EXPECT_EQ(w.searchCount(), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(w.searchPage->timer, "timeout"));
    w.searchPage->timer->stop();
    EXPECT_EQ(w.searchCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.searchPage->list->count() == 2; }, 30000));
    EXPECT_EQ(fake.searches, (std::vector<std::string>{"安全带"}));
    EXPECT_EQ(ui::fromQt(w.searchPage->list->item(1)->text()), GBK("科目一 第40题 [解释] …安全带…"));

    clickRow(w.searchPage->list, 1, w.searchPage->panel);
    EXPECT_EQ(w.searchPage->panel->drill().currentIndex(), 40);
    type(wrongDigit(40));
    press(Qt::Key_Return);
    ASSERT_TRUE(record.client()->waitUntilSent(kPatience, pump));
    ASSERT_EQ(fake.answers(core::StudyMode::Search).size(), 1u);
    EXPECT_EQ(fake.answers(core::StudyMode::Search)[0].index, 40);

    // An emptied box empties the list without asking the stack.
    w.searchPage->edit->clear();
    EXPECT_TRUE(w.searchPage->timer->isActive());
    ASSERT_TRUE(QMetaObject::invokeMethod(w.searchPage->timer, "timeout"));
    EXPECT_EQ(w.searchPage->list->count(), 0);
    EXPECT_EQ(w.searchCount(), 1);

    // Enter in the box sends at once, with no wait and no judging of the question beside it.
    w.searchPage->edit->setFocus();
    typeInto(w.searchPage->edit, QStringLiteral("安全带"));
    const std::size_t messages = platform.messages.size();
    QTest::keyClick(w.searchPage->edit, Qt::Key_Return);
    EXPECT_EQ(platform.messages.size(), messages); // the question beside had nothing to say
    EXPECT_FALSE(w.searchPage->timer->isActive());
    EXPECT_EQ(w.searchCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.searchPage->list->count() == 2; }, 30000));
    EXPECT_EQ(fake.answers(core::StudyMode::Search).size(), 1u);
}

TEST_F(StudyTest, DrillsStandBesideTheChaptersWithTheErrorRateOnEachQuestion)
{
    logInAs("driller");
    fake.drills["hard"] = R"({"subject":1,"kind":"hard","questions":[{"index":30,"rate":0.61,"answers":80},
        {"index":31,"rate":null,"answers":3}]})";
    fake.drills["truefalse"] = R"({"subject":1,"kind":"truefalse","questions":[]})";
    StudyWindow& w = openWindow();
    w.tabs->setCurrentIndex(StudyWindow::ChapterPage);
    ASSERT_EQ(w.chapterPage->drillList->count(), 7);
    EXPECT_EQ(ui::fromQt(w.chapterPage->drillList->item(6)->text()), GBK("易错题"));

    w.chapterPage->drillList->setCurrentRow(6);
    w.chapterPage->startDrillButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.chapterPage->panel->drill().currentIndex() == 30; }, 30000));
    settle(w.chapterPage->panel);
    EXPECT_EQ(w.chapterPage->panel->noteLabel->caption(), GBK("全站错误率 61%（80 次作答）"));
    type(shippedBank().at(30).answer);
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    settle(w.chapterPage->panel);
    EXPECT_EQ(w.chapterPage->panel->drill().currentIndex(), 31);
    EXPECT_EQ(w.chapterPage->panel->noteLabel->caption(), GBK("全站作答 3 次，还不足以算出错误率"));
    ASSERT_TRUE(record.client()->waitUntilSent(kPatience, pump));
    ASSERT_EQ(fake.answers(core::StudyMode::Drill).size(), 1u);

    // A drill with nothing in it says so; a chapter afterwards is a chapter again, with no rate.
    w.startDrill(core::DrillKind::TrueFalse);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.chapterPage->panel->drill().hasQuestion(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&w] { return w.chapterPage->panel->questionLabel->caption().starts_with(GBK("判断题：")); }, 30000));
    w.chapterPage->table->selectRow(0);
    w.chapterPage->startButton->click();
    settle(w.chapterPage->panel);
    EXPECT_TRUE(w.chapterPage->panel->noteLabel->caption().empty());
    type(shippedBank().at(w.chapterPage->panel->drill().currentIndex()).answer);
    press(Qt::Key_Return);
    ASSERT_TRUE(record.client()->waitUntilSent(kPatience, pump));
    EXPECT_EQ(fake.answers(core::StudyMode::Chapter).size(), 1u);
}

TEST_F(StudyTest, TodaysReviewCountsOnItsTabAndReadinessTellsItsBasis)
{
    logInAs("reviewer");
    fake.review =
        R"({"subject":1,"due":[{"index":12,"box":1,"dueDay":20434},{"index":40,"box":4,"dueDay":20435}],
        "dueToday":2,"scheduled":6})";
    fake.readiness = R"({"subject":1,"basis":23,"minimum":50,"probability":null,"expected":null,"raise":[]})";
    StudyWindow& w = openWindow();
    EXPECT_EQ(w.tabs->tabText(StudyWindow::TodayPage), ui::toQt(GBK("今日复习 (2)")));
    EXPECT_EQ(w.readinessPage->headline->caption(),
              GBK("答题还不够，暂不估计：至少要答 50 题，现在是 23 题。"));
    EXPECT_EQ(w.readinessPage->basis->caption(), GBK("基于最近 23 题"));

    w.tabs->setCurrentIndex(StudyWindow::TodayPage);
    clickRow(w.todayPage->list, 1, w.todayPage->panel);
    EXPECT_EQ(w.todayPage->panel->drill().currentIndex(), 40);
    type(shippedBank().at(40).answer);
    press(Qt::Key_Return);
    EXPECT_EQ(w.tabs->tabText(StudyWindow::TodayPage), ui::toQt(GBK("今日复习 (1)")));
    ASSERT_EQ(w.todayPage->list->count(), 1);

    // Practice moves the estimate; the page shows the stack's new one when it is read again.
    fake.readiness = R"({"subject":1,"basis":120,"minimum":50,"probability":0.634,"expected":88.44,
        "raise":[{"topic":"signs","title":"交通标志","accuracy":0.72,"gain":0.081}]})";
    w.tabs->setCurrentIndex(StudyWindow::ReadinessPage); // reads the pages again
    ASSERT_TRUE(QTest::qWaitFor(
        [&w] { return !w.isRefreshing() && w.readinessPage->basis->caption() == GBK("基于最近 120 题"); },
        30000));
    EXPECT_EQ(w.readinessPage->headline->caption(), GBK("现在考试的通过概率 63%"));
    EXPECT_EQ(w.readinessPage->expected->caption(), GBK("预计得分 88.4 分"));
    EXPECT_TRUE(w.readinessPage->raise->caption().find(GBK("交通标志：正确率 72%")) != Text::npos);
    ASSERT_TRUE(record.client()->waitUntilSent(kPatience, pump));
    EXPECT_EQ(fake.answers(core::StudyMode::Review).size(), 1u);
}

TEST_F(StudyTest, AMockExamRunsFromTheGridToItsReviewAndIsRecordedAsOne)
{
    logInAs("candidate");
    session().subject = core::subjectFour();
    std::int64_t now = 1765555555000;
    StudyWindow& w = openWindow();
    w.clock = [&now] { return now; };
    w.random = [] { return std::uint64_t(77); };
    w.tabs->setCurrentIndex(StudyWindow::MockPage);
    MockExamPage& mock = *w.mockPage;
    mock.startButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&mock] { return mock.isRunning(); }, 60000));
    EXPECT_EQ(fake.seeds, (std::vector<std::uint32_t>{77}));
    ASSERT_EQ(mock.cells.size(), 50u);
    EXPECT_EQ(mock.clockLabel->caption(), GBK("剩余时间 30:00"));
    const core::MockExam& exam = *mock.exam();
    const auto state = [&mock](std::size_t at) { return mock.cells[at]->property("state").toString(); };
    const auto rightOf = [&exam](std::size_t at) {
        return shippedBank().at(exam.paper().questions[at].index).answer;
    };
    EXPECT_EQ(state(0), "unanswered current");

    // The first answered right with the keys; the second wrong, then changed to right, and flagged.
    type(rightOf(0));
    EXPECT_EQ(state(0), "answered current");
    press(Qt::Key_Right);
    EXPECT_EQ(state(0), "answered");
    EXPECT_TRUE(mock.positionLabel->caption().starts_with(GBK("第 2 / 50 题")));
    type(rightOf(1) == "1" ? "2" : "1");
    EXPECT_FALSE(exam.isRight(1));
    type(rightOf(1));
    EXPECT_TRUE(exam.isRight(1));
    mock.flagButton->click();
    EXPECT_EQ(state(1), "answered flagged current");
    // A jump from the grid, a flag there, and back: the answers are still there.
    QTest::mouseClick(mock.cells[44], Qt::LeftButton);
    EXPECT_EQ(exam.current(), 44u);
    mock.flagButton->click();
    EXPECT_EQ(state(44), "unanswered flagged current");
    mock.cells[1]->click();
    EXPECT_TRUE(mock.radios[rightOf(1)[0] - '1']->isChecked());

    // A close while the paper is open asks first; No keeps the exam going.
    platform.answers = {ui::kAnswerNo};
    w.close();
    EXPECT_FALSE(w.isDestroyed());
    EXPECT_TRUE(mock.isRunning());

    // Five minutes left: a warning, once.
    now += 25 * 60 * 1000;
    mock.clockTimer->onTick();
    ASSERT_FALSE(platform.messages.empty());
    EXPECT_EQ(platform.messages.back().text, core::fiveMinutesWarning());
    const std::size_t messages = platform.messages.size();
    now += 1000;
    mock.clockTimer->onTick();
    EXPECT_EQ(platform.messages.size(), messages);
    EXPECT_EQ(mock.clockLabel->caption(), GBK("剩余时间 4:59"));

    // 交卷 early: the confirmation names the unanswered; No goes back to the paper, Yes hands it in.
    platform.answers = {ui::kAnswerNo};
    mock.handInButton->click();
    EXPECT_EQ(platform.messages.back().text, core::handInQuestion(48));
    EXPECT_TRUE(mock.isRunning());
    platform.answers = {ui::kAnswerYes};
    mock.handInButton->click();
    EXPECT_FALSE(mock.isRunning());
    EXPECT_TRUE(platform.messages.back().text.starts_with(GBK("模拟考试成绩：4分  不合格")));
    EXPECT_EQ(mock.clockTimer->period(), 0);

    // The book and the history have it at once, nothing refreshed: every question not answered
    // right is in the book, and the exam is in the table.
    EXPECT_EQ(w.book().size(), 48u);
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (48)")));
    ASSERT_EQ(w.examPage->table->rowCount(), 1);
    EXPECT_EQ(ui::fromQt(w.examPage->table->item(0, 1)->text()), GBK("科目四 模拟"));

    // Then the review of every question, the two right ones among them.
    EXPECT_EQ(w.tabs->currentIndex(), StudyWindow::ExamReviewPage);
    ASSERT_EQ(w.reviewPage->items().size(), 50u);
    EXPECT_TRUE(w.reviewPage->review().mock);
    w.reviewPage->wrongOnlyBox->click();
    EXPECT_EQ(w.reviewPage->shownItems().size(), 48u);

    // Recorded: an exam marked as a mock exam, and an answer for every question of the paper, the
    // 48 left unanswered as wrong answers with nothing chosen.
    ASSERT_TRUE(record.client()->waitUntilSent(kPatience, pump));
    std::vector<core::StudyRecord> exams;
    for (const core::StudyRecord& r : fake.records()) {
        if (r.kind == core::StudyRecord::Kind::Exam)
            exams.push_back(r);
    }
    ASSERT_EQ(exams.size(), 1u);
    EXPECT_TRUE(exams[0].mock);
    EXPECT_EQ(exams[0].subject, 4);
    EXPECT_EQ(exams[0].score, 4);
    EXPECT_EQ(exams[0].seconds, 25 * 60 + 1);
    const auto answers = fake.answers(core::StudyMode::Mock);
    ASSERT_EQ(answers.size(), 50u);
    EXPECT_TRUE(answers[0].correct && answers[1].correct);
    EXPECT_EQ(std::count_if(answers.begin(), answers.end(),
                            [](const core::StudyRecord& r) { return !r.correct && r.chosen.empty(); }),
              48);
}

TEST_F(StudyTest, TheReviewOfASatExamShowsEveryQuestionAndFiltersTheWrongOnes)
{
    const auto question = [](int index) {
        const std::string body = net::httpFetch(core::questionAddress(
            net::deployment().bankHostHead, "kestrova", net::deployment().bankHostTail, index));
        return core::parseQuestion(body).value_or(core::Question{});
    };
    core::ExamReview review;
    review.subject = core::subjectOne();
    review.score = 1;
    review.items = {{12, question(12), shippedBank().at(12).answer, true},
                    {40, question(40), wrongDigit(40), false},
                    {55, question(55), "", false}};
    window = std::make_unique<StudyWindow>(nullptr);
    window->settings = core::SettingsFile(dir / "settings");
    ASSERT_TRUE(window->open());
    StudyWindow& w = *window;
    w.showExamReview(review);
    EXPECT_EQ(w.tabs->currentIndex(), StudyWindow::ExamReviewPage);
    EXPECT_EQ(w.reviewPage->headline->caption(), GBK("考试 科目一：1分 不合格，错 2 题（共 3 题）"));
    ASSERT_EQ(w.reviewPage->shownItems().size(), 3u);
    const auto label = [&w](const char* name) {
        auto* found = w.reviewPage->findChild<ui::Label*>(QString::fromLatin1(name));
        return found ? found->caption() : Text("(none)");
    };
    EXPECT_EQ(label("reviewQuestion2"), review.items[1].question.question);
    EXPECT_EQ(label("reviewAnswer2"), core::reviewAnswerLine(review.items[1]));
    EXPECT_EQ(label("reviewExplanation2"), GBK("解释：") + review.items[1].question.explanation);
    EXPECT_TRUE(label("reviewNumber2").find(GBK("答错")) != Text::npos);
    EXPECT_TRUE(label("reviewNumber3").find(GBK("未作答")) != Text::npos);
    EXPECT_TRUE(label("reviewNumber1").find(GBK("答对")) != Text::npos);

    w.reviewPage->wrongOnlyBox->click();
    const std::vector<QFrame*> wrong = w.reviewPage->shownItems();
    ASSERT_EQ(wrong.size(), 2u);
    EXPECT_EQ(wrong[0]->objectName(), "reviewItem2");
    EXPECT_EQ(wrong[1]->objectName(), "reviewItem3");
    w.reviewPage->wrongOnlyBox->click();
    EXPECT_EQ(w.reviewPage->shownItems().size(), 3u);

    // A star on each question, shared with the favourites.
    auto* star = w.reviewPage->findChild<ui::Button*>(QStringLiteral("reviewStar2"));
    ASSERT_TRUE(star);
    star->click();
    EXPECT_EQ(star->caption(), core::starCaption(true));
    EXPECT_TRUE(w.isFavourite(40));
    EXPECT_EQ(w.tabs->tabText(StudyWindow::FavouritePage), ui::toQt(GBK("收藏 (1)")));
}

// The question as the bank answers it.
core::Question bankQuestion(int index)
{
    const std::string body = net::httpFetch(core::questionAddress(net::deployment().bankHostHead, "kestrova",
                                                                  net::deployment().bankHostTail, index));
    return core::parseQuestion(body).value_or(core::Question{});
}

TEST_F(StudyTest, WhatAnyWindowRecordsReachesTheOpenPagesAndTheStacksWordIsReadAgain)
{
    core::StudyClient& client = logInAs("follower");
    StudyWindow& w = openWindow();
    w.tabs->setCurrentIndex(StudyWindow::BookPage);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.isRefreshing(); }, 30000));
    const int refreshes = w.refreshCount();
    const auto answer = [](int index, bool right) {
        const std::string correct = shippedBank().at(index).answer;
        return core::CheckedAnswer{
            core::subjectOne(), core::examMode(), index, right ? correct : wrongDigit(index), correct, right};
    };

    // The exam window records through the same client: three answers, two of them wrong, then the
    // exam's end. The open pages show them at once, nothing pressed.
    client.recordAnswer(answer(12, false));
    client.recordAnswer(answer(40, false));
    client.recordAnswer(answer(55, true));
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (2)")));
    EXPECT_EQ(bookIndexes(w.book()), (std::vector<int>{40, 12}));
    client.recordExam({core::subjectOne(), {1.0, false}, 600});
    ASSERT_EQ(w.examPage->table->rowCount(), 1);
    EXPECT_EQ(ui::fromQt(w.examPage->table->item(0, 3)->text()), GBK("不合格"));

    // Once the stack has them, the pages they touch are read again, and nothing else.
    const auto before = fake.reads();
    ASSERT_TRUE(client.waitUntilSent(kPatience, pump));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fake.reads()["/study/exams"] > before.at("/study/exams") && !w.isRefreshing(); },
        30000));
    auto after = fake.reads();
    EXPECT_GT(after["/study/book"], before.at("/study/book"));
    EXPECT_GT(after["/study/chapters"], before.at("/study/chapters"));
    EXPECT_EQ(after["/study/favourites"], before.at("/study/favourites"));
    EXPECT_EQ(w.refreshCount(), refreshes); // no refresh was needed
    ASSERT_EQ(w.exams().size(), 1u);
    EXPECT_FALSE(w.exams()[0].key.empty());

    // An exam left before its end: in the table as unfinished with what was answered, no point on
    // the chart, as recorded and as the stack gives it back.
    core::EndedExam left{core::subjectOne(), {0.0, false}, 300};
    left.finished = false;
    left.answered = 23;
    client.recordExam(left);
    const auto unfinishedShown = [&w] {
        return w.examPage->table->rowCount() == 2 &&
               ui::fromQt(w.examPage->table->item(0, 3)->text()) == GBK("未完成（已答 23 题）") &&
               ui::fromQt(w.examPage->table->item(0, 2)->text()) == GBK("—") &&
               w.examPage->scoreSeries->count() == 1;
    };
    EXPECT_TRUE(unfinishedShown());
    const int examReads = fake.reads()["/study/exams"];
    ASSERT_TRUE(client.waitUntilSent(kPatience, pump));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.reads()["/study/exams"] > examReads && !w.isRefreshing(); },
                                30000));
    EXPECT_TRUE(unfinishedShown());
    ASSERT_EQ(w.exams().size(), 2u);
    EXPECT_FALSE(w.exams()[1].finished);
    EXPECT_EQ(bookIndexes(w.book()), (std::vector<int>{40, 12}));
    EXPECT_EQ(w.book()[0].topic, shippedBank().at(40).topic);

    // A star given elsewhere (the exam window's review, say) is read back alone.
    const auto starred = fake.reads();
    client.recordFavourite(1, 33, true);
    EXPECT_TRUE(w.isFavourite(33));
    EXPECT_EQ(w.tabs->tabText(StudyWindow::FavouritePage), ui::toQt(GBK("收藏 (1)")));
    ASSERT_TRUE(client.waitUntilSent(kPatience, pump));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fake.reads()["/study/favourites"] > starred.at("/study/favourites") && !w.isRefreshing();
        },
        30000));
    EXPECT_EQ(fake.reads()["/study/book"], starred.at("/study/book"));
    // Read back with the question's text.
    ASSERT_EQ(w.favouritePage->list->count(), 1);
    EXPECT_EQ(ui::fromQt(w.favouritePage->list->item(0)->text()),
              core::favouriteText(33, bankQuestion(33).question));

    // Another subject's answers change none of this subject's pages.
    client.recordAnswer({core::subjectFour(), core::randomMode(), 1536, wrongDigit(1536),
                         shippedBank().at(1536).answer, false});
    EXPECT_EQ(w.book().size(), 2u);
    // Nor once the stack has them.
    ASSERT_TRUE(client.waitUntilSent(kPatience, pump));
    ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.isRefreshing(); }, 30000));
    EXPECT_EQ(w.book().size(), 2u);
}

TEST_F(StudyTest, ARefreshKeepsThePageTheLearnerIsOn)
{
    logInAs("stayer");
    StudyWindow& w = openWindow();
    for (const StudyWindow::Page page :
         {StudyWindow::BookPage, StudyWindow::ChapterPage, StudyWindow::SearchPage, StudyWindow::ExamPage}) {
        w.tabs->setCurrentIndex(page);
        ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.isRefreshing(); }, 30000));
        const int before = w.refreshCount();
        QTest::mouseClick(w.refreshButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.refreshCount() > before && !w.isRefreshing(); }, 30000));
        EXPECT_EQ(w.tabs->currentIndex(), page);
    }
    // So does another subject.
    w.tabs->setCurrentIndex(StudyWindow::ChapterPage);
    const int before = w.refreshCount();
    w.chooseSubject(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.refreshCount() > before && !w.isRefreshing(); }, 30000));
    EXPECT_EQ(w.tabs->currentIndex(), StudyWindow::ChapterPage);
    EXPECT_EQ(w.chapters().back().title, GBK("伤员急救"));
}

// Choosing the subject with the keyboard (↑ or ↓, then Enter) chooses the subject and nothing else:
// the question shown is not judged ("请选择答案！"). The window opens with the keys for the question.
TEST_F(StudyTest, KeysInTheSubjectBoxChooseTheSubjectOnly)
{
    logInAs("boxer");
    StudyWindow& w = openWindow();
    EXPECT_FALSE(w.subjectBox->hasFocus());
    w.tabs->setCurrentIndex(StudyWindow::WalkPage);
    settle(w.walkPage->panel);
    w.subjectBox->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.subjectBox->hasFocus(); }, 5000));
    const std::size_t messages = platform.messages.size();
    press(Qt::Key_Down);
    EXPECT_EQ(w.subject(), 4);
    press(Qt::Key_Return);
    press(Qt::Key_Enter);
    press(Qt::Key_Up);
    EXPECT_EQ(w.subject(), 1);
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.isRefreshing(); }, 30000));
    settle(w.walkPage->panel);
    EXPECT_EQ(platform.messages.size(), messages);
    EXPECT_TRUE(w.walkPage->panel->verdictLabel->caption().empty());
    for (const ui::RadioButton* radio : w.walkPage->panel->radios)
        EXPECT_FALSE(radio->isChecked());
}

TEST_F(StudyTest, AMasteredQuestionIsTakenOutOfTheBookUntilTheNextMistake)
{
    core::StudyClient& client = logInAs("tidier");
    for (int index : {12, 40, 55})
        client.recordPractice(1, index, wrongDigit(index), shippedBank().at(index).answer, false,
                              core::StudyMode::Random);
    StudyWindow& w = openWindow();
    w.tabs->setCurrentIndex(StudyWindow::BookPage);
    ASSERT_EQ(bookIndexes(w.book()), (std::vector<int>{55, 40, 12}));

    // 移出错题本 for the question chosen in the list.
    w.bookPage->list->setCurrentRow(1);
    w.bookPage->removeButton->click();
    EXPECT_EQ(bookIndexes(w.book()), (std::vector<int>{55, 12}));
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (2)")));

    // 清空 asks first: No keeps the book, Yes empties it.
    platform.answers = {ui::kAnswerNo};
    w.bookPage->clearButton->click();
    ASSERT_FALSE(platform.messages.empty());
    EXPECT_TRUE(platform.messages.back().text.find(GBK("全部移出")) != Text::npos);
    EXPECT_EQ(w.book().size(), 2u);
    platform.answers = {ui::kAnswerYes};
    w.bookPage->clearButton->click();
    EXPECT_TRUE(w.book().empty());
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (0)")));
    EXPECT_TRUE(w.bookPage->clearButton->isDisabled());

    // The stack keeps it so: read afresh, the book stays empty.
    refreshNow(w);
    EXPECT_TRUE(w.book().empty());
    std::vector<int> dismissed;
    for (const core::StudyRecord& r : fake.records()) {
        if (r.kind == core::StudyRecord::Kind::Dismiss)
            dismissed.push_back(r.index);
    }
    EXPECT_EQ(dismissed, (std::vector<int>{40, 0})); // the one question, then the whole book

    // The next mistake brings a question back; right answers keep the others out.
    client.recordPractice(1, 40, wrongDigit(40), shippedBank().at(40).answer, false, core::StudyMode::Random);
    client.recordPractice(1, 12, shippedBank().at(12).answer, shippedBank().at(12).answer, true,
                          core::StudyMode::Random);
    EXPECT_EQ(bookIndexes(w.book()), (std::vector<int>{40}));
    refreshNow(w);
    EXPECT_EQ(bookIndexes(w.book()), (std::vector<int>{40}));
    EXPECT_EQ(w.book()[0].wrong, 2);
}

TEST_F(StudyTest, TheQuestionViewMarksSeveralAnswerQuestionsAndShowsItsPictureLarger)
{
    logInAs("looker");
    session().subject = core::subjectFour();
    StudyWindow& w = openWindow();
    QuestionPanel& panel = *w.walkPage->panel;
    const auto numberOf = [&w](int index) {
        const auto at = std::find(w.walk().begin(), w.walk().end(), index);
        return std::to_string(at - w.walk().begin() + 1);
    };
    // 1571 has several right options, 1536 one and a picture.
    ASSERT_GT(shippedBank().at(1571).answer.size(), 1u);
    ASSERT_TRUE(w.jumpInWalk(numberOf(1571)));
    settle(&panel);
    ASSERT_EQ(panel.drill().currentIndex(), 1571);
    EXPECT_TRUE(panel.kindLabel->isVisibleTo(&panel));
    EXPECT_EQ(panel.kindLabel->caption(), GBK("多选题"));
    ASSERT_TRUE(w.jumpInWalk(numberOf(1536)));
    settle(&panel);
    ASSERT_EQ(panel.drill().currentIndex(), 1536);
    EXPECT_FALSE(panel.kindLabel->isVisibleTo(&panel));

    // The picture fitted into the view; a click shows it at its own size in a window of its own.
    ASSERT_TRUE(panel.media->hasPicture());
    EXPECT_TRUE(panel.picture->isVisibleTo(&panel));
    EXPECT_EQ(panel.media->enlargedWindow(), nullptr);
    QTest::mouseClick(panel.picture, Qt::LeftButton);
    QWidget* large = panel.media->enlargedWindow();
    ASSERT_TRUE(large);
    EXPECT_TRUE(large->isWindow());
    EXPECT_TRUE(large->isVisible());
    auto* full = large->findChild<QLabel*>(QStringLiteral("walkPictureFull"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pixmap().size(), panel.media->fullPicture().size());
    // The next question closes it.
    ASSERT_TRUE(w.jumpInWalk(numberOf(1571)));
    settle(&panel);
    EXPECT_EQ(panel.media->enlargedWindow(), nullptr);
}

TEST_F(StudyTest, TheReviewShowsEachQuestionsPictureAndPlaysItsClip)
{
    // 58: a picture; 1694: a clip; 12: neither.
    core::ExamReview review;
    review.subject = core::subjectOne();
    for (const int index : {58, 1694, 12})
        review.items.push_back({index, bankQuestion(index), wrongDigit(index), false});
    ASSERT_EQ(review.items[0].question.pictureKind, core::PictureKind::Still);
    ASSERT_EQ(review.items[1].question.pictureKind, core::PictureKind::Flash);
    window = std::make_unique<StudyWindow>(nullptr);
    window->settings = core::SettingsFile(dir / "settings");
    ASSERT_TRUE(window->open());
    StudyWindow& w = *window;
    w.showExamReview(review);

    study::ExamReviewPage& page = *w.reviewPage;
    ASSERT_TRUE(page.mediaOf(0));
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.mediaOf(0)->hasPicture(); }, 30000));
    EXPECT_TRUE(page.mediaOf(0)->picture->isVisibleTo(&page));
    EXPECT_FALSE(page.findChild<ui::Label*>(QStringLiteral("reviewPicture1"))); // no word instead of it
    ASSERT_TRUE(page.mediaOf(1));
    EXPECT_TRUE(page.mediaOf(1)->mediaView->isVisibleTo(&page));
    EXPECT_EQ(page.mediaOf(1)->mediaView->address(), review.items[1].question.picture);
    EXPECT_FALSE(page.mediaOf(2));

    // Larger on a click, as in practice.
    QTest::mouseClick(page.mediaOf(0)->picture, Qt::LeftButton);
    ASSERT_TRUE(page.mediaOf(0)->enlargedWindow());
    EXPECT_TRUE(page.mediaOf(0)->enlargedWindow()->isVisible());

    // A new text size makes the items again; the picture comes without another request.
    w.fontLargerButton->click();
    ASSERT_TRUE(page.mediaOf(0));
    EXPECT_TRUE(page.mediaOf(0)->hasPicture());
}

TEST_F(StudyTest, ReadingModeTheSprintAndTheAtlasAreTabsThatTakeTheWindowsKeys)
{
    logInAs("tabber");
    StudyWindow& w = openWindow();
    const std::map<StudyWindow::Page, const char*> captions = {{StudyWindow::ReadingPage, "背题模式"},
                                                               {StudyWindow::SprintPage, "考前冲刺"},
                                                               {StudyWindow::AtlasPage, "图标大全"}};
    for (const auto& [page, caption] : captions)
        EXPECT_EQ(w.tabs->tabText(page), QString::fromUtf8(caption));
    EXPECT_EQ(w.tabs->widget(StudyWindow::ReadingPage), w.readingPage);
    EXPECT_EQ(w.tabs->widget(StudyWindow::SprintPage), w.sprintPage);
    EXPECT_EQ(w.tabs->widget(StudyWindow::AtlasPage), w.atlasPage);

    // Reading mode opens its first chapter when first shown; → and ← go through it.
    w.tabs->setCurrentIndex(StudyWindow::ReadingPage);
    ASSERT_TRUE(QTest::qWaitFor(
        [&w] { return w.readingPage->readCount() > 0 && !w.readingPage->isReading(); }, 30000));
    ASSERT_EQ(w.readingPage->position(), 0u);
    press(Qt::Key_Right);
    EXPECT_EQ(w.readingPage->position(), 1u);
    press(Qt::Key_Left);
    EXPECT_EQ(w.readingPage->position(), 0u);
    // The subject box and A−/A+ reach it too.
    w.fontLargerButton->click();
    const int before = w.refreshCount();
    w.chooseSubject(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.refreshCount() > before && !w.isRefreshing(); }, 30000));
    EXPECT_EQ(w.readingPage->subject(), 4);
    EXPECT_EQ(w.sprintPage->subject(), 4);
    EXPECT_EQ(w.sprintPage->panel->fontSize(), w.fontSize());
}

// WCAG's contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// A text drawn at fewer than 12 pixels, or at less than 4.5:1 against what it is drawn on (every
// colour of a gradient), with where it is; nothing when it reads well.
std::optional<std::string> hardToRead(const QString& where, const QFont& font, const QColor& text,
                                      const QBrush& ground)
{
    std::vector<QColor> grounds = {ground.color()};
    if (const QGradient* gradient = ground.gradient()) {
        grounds.clear();
        for (const QGradientStop& stop : gradient->stops())
            grounds.push_back(stop.second);
    }
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    for (const QColor& colour : grounds) {
        // A translucent text is seen mixed with what it is drawn on.
        const double alpha = text.alphaF();
        const QColor seen = QColor::fromRgbF(text.redF() * alpha + colour.redF() * (1 - alpha),
                                             text.greenF() * alpha + colour.greenF() * (1 - alpha),
                                             text.blueF() * alpha + colour.blueF() * (1 - alpha));
        const double ratio = contrast(seen, colour);
        if (pixels < 12 || ratio < 4.5)
            return where.toStdString() + ": " + std::to_string(pixels) + " px, " + std::to_string(ratio) +
                   ":1 (" + seen.name().toStdString() + " on " + colour.name().toStdString() + ")";
    }
    return std::nullopt;
}

// The texts of every enabled control shown (a disabled one is exempt), item views by their items'
// roles, an edit box's placeholder too, and the charts' titles, legends and axes on their white.
std::vector<std::string> hardToReadTexts(QWidget* page)
{
    std::vector<std::string> found;
    const auto check = [&found](const QString& where, const QFont& font, const QColor& text,
                                const QBrush& ground) {
        if (auto problem = hardToRead(where, font, text, ground))
            found.push_back(*problem);
    };
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(page) || !widget->isEnabled())
            continue;
        widget->ensurePolished();
        const QPalette& palette = widget->palette();
        const QString name =
            widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName();
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty())
            check(name, label->font(), palette.color(label->foregroundRole()),
                  palette.color(label->backgroundRole()));
        else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty())
            check(name, button->font(), palette.color(QPalette::ButtonText),
                  palette.brush(qobject_cast<QPushButton*>(button) ? QPalette::Button : QPalette::Window));
        else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            check(name, edit->font(), palette.color(QPalette::Text), palette.brush(QPalette::Base));
            if (!edit->placeholderText().isEmpty())
                check(name + " placeholder", edit->font(), palette.color(QPalette::PlaceholderText),
                      palette.brush(QPalette::Base));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget))
            check(name, view->font(), palette.color(QPalette::Text), palette.brush(QPalette::Base));
        else if (auto* bar = qobject_cast<QTabBar*>(widget))
            check(name, bar->font(), palette.color(QPalette::WindowText), palette.brush(QPalette::Window));
        else if (auto* chartView = qobject_cast<QChartView*>(widget)) {
            QChart* chart = chartView->chart();
            const QBrush white = chart->backgroundBrush();
            check(name + " title", chart->titleFont(), chart->titleBrush().color(), white);
            check(name + " legend", chart->legend()->font(), chart->legend()->labelColor(), white);
            for (QAbstractAxis* axis : chart->axes())
                check(name + " axis", axis->labelsFont(), axis->labelsColor(), white);
        }
    }
    return found;
}

TEST_F(StudyTest, EveryTextOfTheStudyCentreIsLargeAndDarkEnoughToRead)
{
    // In the program's own skin, as the learner sees it.
    ASSERT_TRUE(ui::attachSkin(ui::programSkinData()));
    core::StudyClient& client = logInAs("smallprint");
    for (int index : {12, 40})
        client.recordPractice(1, index, wrongDigit(index), shippedBank().at(index).answer, false,
                              core::StudyMode::Random);
    client.recordExam({core::subjectOne(), {92.0, true}, 1500});
    StudyWindow& w = openWindow();
    w.tabs->setCurrentIndex(StudyWindow::BookPage);
    clickRow(w.bookPage->list, 0, w.bookPage->panel);
    type(wrongDigit(40));
    press(Qt::Key_Return); // the verdict, the marked options and the explanation
    w.chapterPage->startDrill(core::DrillKind::TrueFalse); // the note line says the drill is empty
    w.searchPage->edit->clear();                           // the placeholder shows
    core::ExamReview review;
    review.subject = core::subjectOne();
    review.items = {{12, bankQuestion(12), shippedBank().at(12).answer, true},
                    {40, bankQuestion(40), wrongDigit(40), false}};
    w.showExamReview(review);

    for (int page = 0; page < w.tabs->count(); ++page) {
        w.tabs->setCurrentIndex(page);
        ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.isRefreshing(); }, 30000));
        for (const std::string& problem : hardToReadTexts(w.tabs->widget(page)))
            ADD_FAILURE() << w.tabs->tabText(page).toStdString() << " " << problem;
    }
    // The frame around the tabs.
    for (const std::string& problem : hardToReadTexts(w.client()))
        ADD_FAILURE() << problem;
}

} // namespace
} // namespace kestrova::study
