#include "StudyBook.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>

namespace kestrova::services {

namespace {

constexpr ChapterTitle kSubjectOneChapters[] = {
    {"licence", "驾驶证与机动车管理"},
    {"points", "交通违法记分"},
    {"penalties", "违法行为与法律责任"},
    {"signs", "交通标志"},
    {"markings", "交通标线"},
    {"signals", "交通信号灯与交警手势"},
    {"road-rules", "道路通行规定"},
    {"expressway", "高速公路"},
    {"parking-loading", "停车、载人载物与牵引"},
    {"accident", "交通事故与故障处理"},
    {"safe-driving", "安全行车与文明驾驶"},
};

constexpr ChapterTitle kSubjectFourChapters[] = {
    {"civility", "文明驾驶与驾驶人心理"},
    {"defensive", "安全行车常识与防御性驾驶"},
    {"special-roads", "特殊道路"},
    {"weather-night", "恶劣气象与夜间驾驶"},
    {"emergency", "紧急情况处置"},
    {"vehicle", "车辆仪表与安全装置"},
    {"first-aid", "伤员急救"},
};

// A question's way through the book.
struct BookState
{
    bool inBook = false;
    int wrong = 0;
    int streak = 0;
    Millis lastWrong = 0;
};

} // namespace

std::optional<std::string_view> subjectName(int subject)
{
    if (subject == 1)
        return "科目一";
    if (subject == 4)
        return "科目四";
    return std::nullopt;
}

std::span<const ChapterTitle> chapterTitles(int subject)
{
    if (subject == 1)
        return kSubjectOneChapters;
    if (subject == 4)
        return kSubjectFourChapters;
    return {};
}

std::vector<BookEntry> wrongQuestionBook(std::span<const AnswerEvent> answers)
{
    std::vector<AnswerEvent> ordered(answers.begin(), answers.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const AnswerEvent& a, const AnswerEvent& b) { return a.time < b.time; });

    std::map<int, BookState> states;
    for (const AnswerEvent& answer : ordered) {
        BookState& state = states[answer.index];
        if (!answer.correct) {
            state.inBook = true;
            ++state.wrong;
            state.streak = 0;
            state.lastWrong = answer.time;
        } else if (state.inBook && ++state.streak >= 2) {
            state.inBook = false;
        }
    }

    std::vector<BookEntry> book;
    for (const auto& [index, state] : states) {
        if (state.inBook)
            book.push_back({index, state.wrong, state.streak, state.lastWrong});
    }
    // states is ordered by index, so a stable sort by time keeps equal times in index order.
    std::stable_sort(book.begin(), book.end(),
                     [](const BookEntry& a, const BookEntry& b) { return a.lastWrong > b.lastWrong; });
    return book;
}

std::vector<BookEntry> withoutDismissed(std::vector<BookEntry> book, std::span<const Dismissal> dismissals)
{
    Millis whole = std::numeric_limits<Millis>::min();
    std::unordered_map<int, Millis> latest;
    for (const Dismissal& dismissal : dismissals) {
        if (dismissal.index == 0) {
            whole = std::max(whole, dismissal.time);
            continue;
        }
        const auto [at, added] = latest.emplace(dismissal.index, dismissal.time);
        if (!added)
            at->second = std::max(at->second, dismissal.time);
    }
    std::erase_if(book, [&](const BookEntry& entry) {
        const auto own = latest.find(entry.index);
        return entry.lastWrong <= whole || (own != latest.end() && entry.lastWrong <= own->second);
    });
    return book;
}

std::vector<Chapter> chaptersOf(int subject, std::span<const QuestionTopic> bank,
                                std::span<const AnswerEvent> answers)
{
    std::vector<Chapter> chapters;
    std::unordered_map<std::string, std::size_t> chapterOfTopic;
    for (const ChapterTitle& known : chapterTitles(subject)) {
        chapterOfTopic.emplace(known.topic, chapters.size());
        chapters.push_back({std::string(known.topic), std::string(known.title), {}, 0, 0});
    }
    std::unordered_map<int, std::size_t> chapterOfQuestion;
    for (const QuestionTopic& question : bank) {
        auto [found, added] = chapterOfTopic.emplace(question.topic, chapters.size());
        if (added)
            chapters.push_back({question.topic, question.topic, {}, 0, 0});
        chapters[found->second].questions.push_back(question.index);
        chapterOfQuestion.emplace(question.index, found->second);
    }
    for (const AnswerEvent& answer : answers) {
        const auto found = chapterOfQuestion.find(answer.index);
        if (found == chapterOfQuestion.end())
            continue;
        Chapter& chapter = chapters[found->second];
        ++chapter.answered;
        if (answer.correct)
            ++chapter.correct;
    }
    std::erase_if(chapters, [](const Chapter& chapter) { return chapter.questions.empty(); });
    return chapters;
}

std::vector<BookEntry> wrongQuestionBook(std::span<const QuestionProgress> progress)
{
    std::vector<BookEntry> book;
    for (const QuestionProgress& question : progress) {
        if (question.inBook())
            book.push_back({question.index, question.wrong, question.rightSinceWrong, question.lastWrong});
    }
    std::sort(book.begin(), book.end(), [](const BookEntry& a, const BookEntry& b) {
        return a.lastWrong != b.lastWrong ? a.lastWrong > b.lastWrong : a.index < b.index;
    });
    return book;
}

std::vector<Chapter> chaptersOf(int subject, std::span<const QuestionTopic> bank,
                                std::span<const QuestionProgress> progress)
{
    std::vector<Chapter> chapters = chaptersOf(subject, bank, std::span<const AnswerEvent>());
    std::unordered_map<int, std::size_t> chapterOfQuestion;
    for (std::size_t i = 0; i < chapters.size(); ++i)
        for (int index : chapters[i].questions)
            chapterOfQuestion.emplace(index, i);
    for (const QuestionProgress& question : progress) {
        const auto found = chapterOfQuestion.find(question.index);
        if (found == chapterOfQuestion.end())
            continue;
        chapters[found->second].answered += question.answered;
        chapters[found->second].correct += question.correct;
    }
    return chapters;
}

std::vector<Chapter> weakestFirst(std::vector<Chapter> chapters)
{
    std::erase_if(chapters, [](const Chapter& chapter) { return chapter.answered == 0; });
    // a/b < c/d as a*d < c*b: exact, no rounding between close ratios.
    std::stable_sort(chapters.begin(), chapters.end(), [](const Chapter& a, const Chapter& b) {
        return static_cast<long long>(a.correct) * b.answered <
               static_cast<long long>(b.correct) * a.answered;
    });
    return chapters;
}

} // namespace kestrova::services
