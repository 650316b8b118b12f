// The learner's record end to end against the real stack with the shipped bank: answers and exams
// of the exam window reach the record in the background; the records wait through a stack that is
// down and a restart and are stored once; another login's session never carries them; and the
// study centre shows the wrong-question book (practised in place, a question leaving after two
// right answers in a row), the bank's chapters practised in order, and the exam history in charts
// fed from the records, with its keys and its remembered size.
#include "StudyStack.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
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

// The study centre's reads that this stack does not answer yet, answered from the records the
// client posts (the walk's progress, the favourites) or from what a test sets (drills, search
// results, the review schedule, readiness, mock papers); every other request goes on to the real
// stack. One fake stands for the stack of one test, on every machine the test plays.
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
            const int subject = std::atoi(parameter(path, "subject").c_str());
            if (page == "/study/progress")
                return core::StudyAnswer{progress(subject), 200};
            if (page == "/study/favourites")
                return core::StudyAnswer{favourites(subject), 200};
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
    std::string favourites(int subject) const
    {
        // The newest record of each question wins; arrival order among equal times.
        std::map<int, core::StudyRecord> newest;
        for (const core::StudyRecord& record : m_records) {
            if (record.kind == core::StudyRecord::Kind::Favourite && record.subject == subject &&
                (!newest.count(record.index) || newest[record.index].time <= record.time))
                newest[record.index] = record;
        }
        std::vector<core::StudyRecord> on;
        for (const auto& [index, record] : newest) {
            if (record.on)
                on.push_back(record);
        }
        std::stable_sort(on.begin(), on.end(), [](const auto& a, const auto& b) { return a.time > b.time; });
        nlohmann::json list = nlohmann::json::array();
        for (const core::StudyRecord& record : on)
            list.push_back({{"index", record.index}, {"time", record.time}});
        return nlohmann::json{{"subject", subject}, {"questions", list}}.dump();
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
        settle(window->walkPanel); // the walk opens at its resume point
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
    ASSERT_EQ(w.bookList->count(), 2);
    EXPECT_EQ(w.bookList->item(0)->data(Qt::UserRole).toInt(), 40); // the newest mistake first
    EXPECT_TRUE(w.bookList->item(0)->text().contains(ui::toQt(GBK("错1次"))));

    // Opened in place: the question as the bank has it, read aloud.
    const std::string body = net::httpFetch(core::questionAddress(net::deployment().bankHostHead, "kestrova",
                                                                  net::deployment().bankHostTail, 40));
    const auto question = core::parseQuestion(body);
    ASSERT_TRUE(question);
    clickRow(w.bookList, 0, w.bookPanel);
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
    clickRow(w.bookList, 0, w.bookPanel);
    EXPECT_EQ(w.bookPanel->drill().currentIndex(), 40);
    type(shippedBank().at(40).answer);
    press(Qt::Key_Enter);
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (1)")));
    refreshNow(w);
    EXPECT_EQ(bookIndexes(w.book()), (std::vector<int>{12}));
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (1)")));

    // A wrong answer in the book keeps the question and counts; the explanation is read on request.
    clickRow(w.bookList, 0, w.bookPanel);
    ASSERT_EQ(w.bookPanel->drill().currentIndex(), 12);
    type(wrongDigit(12));
    press(Qt::Key_Return);
    EXPECT_TRUE(w.bookPanel->verdictLabel->caption().starts_with(GBK("回答错误！")));
    EXPECT_FALSE(w.bookPanel->explainButton->isDisabled());
    w.bookPanel->explainButton->click();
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
    settle(w.chapterPanel);
    const std::vector<int> civility = w.chapters()[0].questions;
    EXPECT_EQ(w.chapterPanel->drill().currentIndex(), civility[0]);
    type(wrongDigit(civility[0]));
    press(Qt::Key_Return);
    EXPECT_EQ(w.chapterTable->item(0, 2)->text(), "1");
    EXPECT_EQ(w.chapterTable->item(0, 3)->text(), "0%");
    EXPECT_EQ(w.tabs->tabText(StudyWindow::BookPage), ui::toQt(GBK("错题本 (1)")));
    press(Qt::Key_Right);
    settle(w.chapterPanel);
    EXPECT_EQ(w.chapterPanel->drill().currentIndex(), civility[1]);
    EXPECT_EQ(w.chapterPanel->positionLabel->caption().substr(0, GBK("第 2 / ").size()), GBK("第 2 / "));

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

    // A larger question text, kept for the next time, on every question view.
    EXPECT_EQ(again.fontSize(), core::kDefaultQuestionFont);
    again.fontLargerButton->click();
    again.fontLargerButton->click();
    again.fontSmallerButton->click();
    const int larger = core::kDefaultQuestionFont + core::kQuestionFontStep;
    EXPECT_EQ(again.walkPanel->fontSize(), larger);
    EXPECT_EQ(again.bookPanel->fontSize(), larger);
    EXPECT_TRUE(
        again.walkPanel->questionLabel->styleSheet().contains(QStringLiteral("font-size: %1pt").arg(larger)));
    again.destroyWindow();
    StudyWindow third(nullptr);
    third.settings = core::SettingsFile(dir / "settings");
    ASSERT_TRUE(third.open());
    EXPECT_EQ(third.fontSize(), larger);
    EXPECT_EQ(third.searchPanel->fontSize(), larger);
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
    w.walkPanel->starButton->click(); // nothing recorded, nothing broken
    type(shippedBank().at(1).answer);
    press(Qt::Key_Return);
    EXPECT_EQ(w.walkPanel->verdictLabel->caption(), GBK("回答正确！"));
}

TEST_F(StudyTest, TheWalkResumesAtTheFirstUnansweredQuestionOnAnotherMachine)
{
    logInAs("walker");
    StudyWindow& w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 5000));
    ASSERT_EQ(w.tabs->currentIndex(), StudyWindow::WalkPage); // the learner's home
    EXPECT_EQ(w.walkProgressLabel->caption(), GBK("已练 0 / 974"));
    EXPECT_EQ(w.walkPanel->drill().currentIndex(), 1);
    EXPECT_TRUE(w.walkPanel->positionLabel->caption().starts_with(GBK("第 1 / 974 题")));

    // Three questions with the keys: Enter judges, Enter again moves on; the second one wrong.
    for (int index : {1, 2, 3}) {
        ASSERT_EQ(w.walkPanel->drill().currentIndex(), index);
        const std::string right = shippedBank().at(index).answer;
        type(index == 2 ? wrongDigit(index) : right);
        press(Qt::Key_Return);
        EXPECT_FALSE(w.walkPanel->explanationLabel->caption().empty()) << index;
        // The right option green, a wrong choice red.
        const int rightAt = right[0] - '1';
        EXPECT_EQ(w.walkPanel->radios[rightAt]->property(QuestionPanel::kMarkProperty).toString(), "right");
        if (index == 2) {
            EXPECT_EQ(w.walkPanel->radios[wrongDigit(index)[0] - '1']->property(QuestionPanel::kMarkProperty),
                      "wrong");
        }
        press(Qt::Key_Return);
        settle(w.walkPanel);
    }
    EXPECT_EQ(w.walkPanel->drill().currentIndex(), 4);
    EXPECT_EQ(w.walkProgressBar->value(), 3);
    EXPECT_EQ(w.walkProgressLabel->caption(), GBK("已练 3 / 974"));
    EXPECT_EQ(w.walkPanel->radios[0]->property(QuestionPanel::kMarkProperty).toString(),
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
    EXPECT_EQ(again.walkPanel->drill().currentIndex(), 4);
    EXPECT_TRUE(again.walkPanel->positionLabel->caption().starts_with(GBK("第 4 / 974 题")));
    EXPECT_EQ(again.walkProgressLabel->caption(), GBK("已练 3 / 974"));

    // A jump to any number of the walk; a number outside it is refused with a word.
    // Typed in the box (the digits are text there, not answers) and sent with Enter.
    again.walkJumpEdit->setFocus();
    QTest::keyClicks(again.walkJumpEdit, "500");
    EXPECT_EQ(again.walkJumpEdit->caption(), "500");
    QTest::keyClick(again.walkJumpEdit, Qt::Key_Return);
    settle(again.walkPanel);
    EXPECT_EQ(again.walkPanel->drill().currentIndex(), 500);
    EXPECT_TRUE(again.walkPanel->positionLabel->caption().starts_with(GBK("第 500 / 974 题")));
    again.walkJumpEdit->setCaption("975");
    again.walkJumpButton->click();
    ASSERT_FALSE(platform.messages.empty());
    EXPECT_EQ(platform.messages.back().text, GBK("请输入 1 到 974 之间的题号。"));
    EXPECT_EQ(again.walkPanel->drill().currentIndex(), 500);
}

TEST_F(StudyTest, StarredQuestionsAreListedToPractiseAndFollowTheLearner)
{
    logInAs("collector");
    StudyWindow& w = openWindow();
    EXPECT_EQ(w.walkPanel->starButton->caption(), core::starCaption(false));
    for (const char* number : {"1", "7", "20"}) {
        ASSERT_TRUE(w.jumpInWalk(number));
        settle(w.walkPanel);
        w.walkPanel->starButton->click();
        EXPECT_EQ(w.walkPanel->starButton->caption(), core::starCaption(true)) << number;
    }
    EXPECT_EQ(w.tabs->tabText(StudyWindow::FavouritePage), ui::toQt(GBK("收藏 (3)")));
    // Unstarred again from the walk.
    ASSERT_TRUE(w.jumpInWalk("7"));
    settle(w.walkPanel);
    EXPECT_EQ(w.walkPanel->starButton->caption(), core::starCaption(true));
    w.walkPanel->starButton->click();
    EXPECT_EQ(w.tabs->tabText(StudyWindow::FavouritePage), ui::toQt(GBK("收藏 (2)")));

    // Through the queue to the stack, and read back from it.
    refreshNow(w);
    std::vector<std::pair<int, bool>> stars;
    for (const core::StudyRecord& r : fake.records()) {
        if (r.kind == core::StudyRecord::Kind::Favourite)
            stars.emplace_back(r.index, r.on);
    }
    EXPECT_EQ(stars, (std::vector<std::pair<int, bool>>{{1, true}, {7, true}, {20, true}, {7, false}}));
    ASSERT_EQ(w.favouriteList->count(), 2);
    EXPECT_EQ(w.favouriteList->item(0)->data(Qt::UserRole).toInt(), 20); // newest first
    EXPECT_EQ(w.favouriteList->item(1)->data(Qt::UserRole).toInt(), 1);

    // Practised from the list: the star is on, and the answer is recorded as a favourite's.
    w.tabs->setCurrentIndex(StudyWindow::FavouritePage);
    clickRow(w.favouriteList, 1, w.favouritePanel);
    EXPECT_EQ(w.favouritePanel->drill().currentIndex(), 1);
    EXPECT_EQ(w.favouritePanel->starButton->caption(), core::starCaption(true));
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
    typeInto(w.searchEdit, QStringLiteral("安全带"));
    // Nothing is asked while the typing goes on; the pause sends the whole text once.
    EXPECT_TRUE(w.searchTimer->isActive());
    EXPECT_EQ(w.searchTimer->interval(), StudyWindow::kSearchDelayMs);
    EXPECT_EQ(w.searchCount(), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(w.searchTimer, "timeout"));
    w.searchTimer->stop();
    EXPECT_EQ(w.searchCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.searchList->count() == 2; }, 30000));
    EXPECT_EQ(fake.searches, (std::vector<std::string>{"安全带"}));
    EXPECT_EQ(ui::fromQt(w.searchList->item(1)->text()), GBK("科目一 第40题 [解释] …安全带…"));

    clickRow(w.searchList, 1, w.searchPanel);
    EXPECT_EQ(w.searchPanel->drill().currentIndex(), 40);
    type(wrongDigit(40));
    press(Qt::Key_Return);
    ASSERT_TRUE(record.client()->waitUntilSent(kPatience, pump));
    ASSERT_EQ(fake.answers(core::StudyMode::Search).size(), 1u);
    EXPECT_EQ(fake.answers(core::StudyMode::Search)[0].index, 40);

    // An emptied box empties the list without asking the stack.
    w.searchEdit->clear();
    EXPECT_TRUE(w.searchTimer->isActive());
    ASSERT_TRUE(QMetaObject::invokeMethod(w.searchTimer, "timeout"));
    EXPECT_EQ(w.searchList->count(), 0);
    EXPECT_EQ(w.searchCount(), 1);

    // Enter in the box sends at once, with no wait and no judging of the question beside it.
    w.searchEdit->setFocus();
    typeInto(w.searchEdit, QStringLiteral("安全带"));
    const std::size_t messages = platform.messages.size();
    QTest::keyClick(w.searchEdit, Qt::Key_Return);
    EXPECT_EQ(platform.messages.size(), messages); // the question beside had nothing to say
    EXPECT_FALSE(w.searchTimer->isActive());
    EXPECT_EQ(w.searchCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.searchList->count() == 2; }, 30000));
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
    ASSERT_EQ(w.drillList->count(), 7);
    EXPECT_EQ(ui::fromQt(w.drillList->item(6)->text()), GBK("易错题"));

    w.drillList->setCurrentRow(6);
    w.startDrillButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.chapterPanel->drill().currentIndex() == 30; }, 30000));
    settle(w.chapterPanel);
    EXPECT_EQ(w.chapterPanel->noteLabel->caption(), GBK("全站错误率 61%（80 次作答）"));
    type(shippedBank().at(30).answer);
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    settle(w.chapterPanel);
    EXPECT_EQ(w.chapterPanel->drill().currentIndex(), 31);
    EXPECT_EQ(w.chapterPanel->noteLabel->caption(), GBK("全站作答 3 次，还不足以算出错误率"));
    ASSERT_TRUE(record.client()->waitUntilSent(kPatience, pump));
    ASSERT_EQ(fake.answers(core::StudyMode::Drill).size(), 1u);

    // A drill with nothing in it says so; a chapter afterwards is a chapter again, with no rate.
    w.startDrill(core::DrillKind::TrueFalse);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.chapterPanel->drill().hasQuestion(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&w] { return w.chapterPanel->questionLabel->caption().starts_with(GBK("判断题：")); }, 30000));
    w.chapterTable->selectRow(0);
    w.startChapterButton->click();
    settle(w.chapterPanel);
    EXPECT_TRUE(w.chapterPanel->noteLabel->caption().empty());
    type(shippedBank().at(w.chapterPanel->drill().currentIndex()).answer);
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
    EXPECT_EQ(w.readinessHeadline->caption(), GBK("答题还不够，暂不估计：至少要答 50 题，现在是 23 题。"));
    EXPECT_EQ(w.readinessBasis->caption(), GBK("基于最近 23 题"));

    w.tabs->setCurrentIndex(StudyWindow::TodayPage);
    clickRow(w.todayList, 1, w.todayPanel);
    EXPECT_EQ(w.todayPanel->drill().currentIndex(), 40);
    type(shippedBank().at(40).answer);
    press(Qt::Key_Return);
    EXPECT_EQ(w.tabs->tabText(StudyWindow::TodayPage), ui::toQt(GBK("今日复习 (1)")));
    ASSERT_EQ(w.todayList->count(), 1);

    // Practice moves the estimate; the page shows the stack's new one when it is read again.
    fake.readiness = R"({"subject":1,"basis":120,"minimum":50,"probability":0.634,"expected":88.44,
        "raise":[{"topic":"signs","title":"交通标志","accuracy":0.72,"gain":0.081}]})";
    w.tabs->setCurrentIndex(StudyWindow::ReadinessPage); // reads the pages again
    ASSERT_TRUE(QTest::qWaitFor(
        [&w] { return !w.isRefreshing() && w.readinessBasis->caption() == GBK("基于最近 120 题"); }, 30000));
    EXPECT_EQ(w.readinessHeadline->caption(), GBK("现在考试的通过概率 63%"));
    EXPECT_EQ(w.readinessExpected->caption(), GBK("预计得分 88.4 分"));
    EXPECT_TRUE(w.readinessRaise->caption().find(GBK("交通标志：正确率 72%")) != Text::npos);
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

} // namespace
} // namespace kestrova::study
