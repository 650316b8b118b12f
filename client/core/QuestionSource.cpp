#include "QuestionSource.h"

#include "ExamClock.h"

#include <algorithm>
#include <cmath>

namespace kestrova::core {
namespace {

constexpr std::size_t kPiecesNeeded = 36;

bool isLeadByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

PictureKind pictureKindOf(const Text& address, bool& readable)
{
    readable = true;
    if (address.empty())
        return PictureKind::None;
    const std::vector<Text> dotted = text::splitText(address, ".");
    if (dotted.size() < 4) {
        readable = false;
        return PictureKind::None;
    }
    return dotted[3] == "swf" ? PictureKind::Flash : PictureKind::Still;
}

} // namespace

const Text& subjectOne()
{
    return GBK("科目一");
}
const Text& subjectFour()
{
    return GBK("科目四");
}
const Text& randomMode()
{
    return GBK("随机");
}
const Text& sequentialMode()
{
    return GBK("顺序");
}
const Text& examMode()
{
    return GBK("考试");
}

std::optional<IndexRange> bankRange(const Text& subject)
{
    if (subject == subjectOne())
        return IndexRange{1, 974};
    if (subject == subjectFour())
        return IndexRange{1536, 1773};
    return std::nullopt;
}

std::string questionAddress(std::string_view hostHead, std::string_view label, std::string_view hostTail,
                            int index)
{
    std::string address = "http://";
    address += hostHead;
    address += label;
    address += hostTail;
    address += "/test/2013abcd/ajax.asp?r=&index=";
    address += std::to_string(index);
    return address;
}

bool Question::isTrueFalse() const
{
    for (const Text& option : options) {
        if (!option.empty())
            return false;
    }
    return true;
}

Text Question::trueFalseMark() const
{
    return options[0].empty() ? "ok" : "no";
}

int Question::multiAnswer() const
{
    return answer.size() < 2 ? 0 : 1;
}

std::optional<Question> parseQuestion(std::string_view body)
{
    const std::vector<Text> pieces = text::splitText(text::bytesToText(body), "\"");
    if (pieces.size() < kPiecesNeeded)
        return std::nullopt;
    Question q;
    q.question = pieces[7];
    for (std::size_t i = 0; i < 4; ++i) {
        q.labels[i] = pieces[9 + 4 * i];
        q.options[i] = pieces[11 + 4 * i];
    }
    q.answer = pieces[27];
    q.picture = pieces[31];
    q.explanation = pieces[35];
    bool readable = true;
    q.pictureKind = pictureKindOf(q.picture, readable);
    if (!readable)
        return std::nullopt;
    return q;
}

bool isSkippedInPractice(std::string_view body)
{
    return text::findText(text::bytesToText(body), GBK("摩托车")) > 0;
}

std::array<Text, 4> choiceCaptions(const Question& q)
{
    if (q.isTrueFalse())
        return {GBK("1：正确说法"), GBK("2：错误说法"), Text(), Text()};
    const Text& colon = GBK("：");
    return {"A" + colon + q.options[0], "B" + colon + q.options[1], "C" + colon + q.options[2],
            "D" + colon + q.options[3]};
}

Text questionSpeech(const Question& q)
{
    if (q.isTrueFalse())
        return q.question + GBK("1：正确说法#2：错误说法##请选择正确答案");
    // Before option B the mark has a blank in front when there is no picture.
    const Text beforeB = q.pictureKind == PictureKind::None ? " #" : "#";
    return q.question + q.labels[0] + "#" + q.options[0] + "#" + q.labels[1] + beforeB + q.options[1] + "#" +
           q.labels[2] + "#" + q.options[2] + "#" + q.labels[3] + "#" + q.options[3] +
           GBK("##请选择正确答案");
}

Text questionDisplayText(const Question& q)
{
    if (q.isTrueFalse())
        return q.question + GBK("\r\n\r\n1：正确说法\r\n2：错误说法");
    const Text& colon = GBK("：");
    return q.question + "\r\n\r\n" + q.labels[0] + colon + q.options[0] + "\r\n" + q.labels[1] + colon +
           q.options[1] + "\r\n" + q.labels[2] + colon + q.options[2] + "\r\n" + q.labels[3] + colon +
           q.options[3];
}

int bytesPerLine(int clientWidth, double fontPoints)
{
    if (fontPoints <= 0)
        return 2;
    const double fit = std::floor(static_cast<double>(clientWidth) / fontPoints * 1.5);
    return fit < 2 ? 2 : static_cast<int>(std::min(fit, 1e6));
}

std::vector<Text> wrapLine(std::string_view line, int perLine)
{
    perLine = std::max(perLine, 2);
    const auto limit = static_cast<std::size_t>(perLine);
    std::vector<Text> lines;
    while (line.size() > limit) {
        std::size_t taken = 0;
        while (taken < limit - 1 && taken < line.size())
            taken += (isLeadByte(line[taken]) && taken + 1 < line.size()) ? 2 : 1;
        lines.emplace_back(line.substr(0, taken));
        line.remove_prefix(taken);
    }
    lines.emplace_back(line);
    return lines;
}

QuestionSource::QuestionSource(Hooks hooks, std::string hostHead, std::string hostTail)
    : m_hooks(std::move(hooks)), m_hostHead(std::move(hostHead)), m_hostTail(std::move(hostTail))
{}

QuestionRequest questionRequest(const SessionState& state, std::vector<int> drawn)
{
    QuestionRequest request;
    request.subject = state.subject;
    request.mode = state.mode;
    request.label = state.remoteValue9;
    request.indexBase = state.indexBase;
    std::sort(drawn.begin(), drawn.end());
    request.drawn = std::move(drawn);
    return request;
}

int drawUnusedIndex(IndexRange range, const std::vector<int>& drawn, const std::function<int(int, int)>& draw)
{
    auto drawIn = [&](int low, int high) { return std::clamp(draw ? draw(low, high) : low, low, high); };
    auto isDrawn = [&](int index) { return std::binary_search(drawn.begin(), drawn.end(), index); };
    const auto first = std::lower_bound(drawn.begin(), drawn.end(), range.first);
    const auto last = std::upper_bound(drawn.begin(), drawn.end(), range.last);
    const int left = range.last - range.first + 1 - static_cast<int>(last - first);
    if (left <= 0)
        return drawIn(range.first, range.last);
    // A draw over the whole range that finds a new index is a uniform pick among the new ones.
    constexpr int kRedraws = 32;
    for (int attempt = 0; attempt < kRedraws; ++attempt) {
        const int index = drawIn(range.first, range.last);
        if (!isDrawn(index))
            return index;
    }
    // So is the k-th new index for a uniform k; this bounds the work whatever the draws do.
    int k = drawIn(0, left - 1);
    for (int index = range.first; index <= range.last; ++index) {
        if (isDrawn(index))
            continue;
        if (k-- == 0)
            return index;
    }
    return range.first; // not reached: k < left
}

QuestionLoad QuestionSource::fetchNext(const QuestionRequest& request) const
{
    QuestionLoad load;
    load.indexBase = request.indexBase;
    const std::optional<IndexRange> range = bankRange(request.subject);
    if (!range || !m_hooks.fetch)
        return load;
    auto fetchAt = [&](int index) {
        return m_hooks.fetch(questionAddress(m_hostHead, request.label, m_hostTail, index));
    };
    auto drawIndex = [&] {
        if (m_hooks.seedRandom)
            m_hooks.seedRandom();
        return m_hooks.draw ? m_hooks.draw(range->first, range->last) : range->first;
    };
    auto loaded = [&](int index, const std::string& body) {
        if (std::optional<Question> question = parseQuestion(body)) {
            load.status = QuestionLoad::Status::Loaded;
            load.question = std::move(*question);
            load.index = index;
        }
        return load.status == QuestionLoad::Status::Loaded;
    };

    if (request.mode == sequentialMode()) {
        int base = request.indexBase;
        while (true) {
            if (base >= range->last) {
                load.indexBase = base;
                load.status = QuestionLoad::Status::Finished;
                return load;
            }
            const int index = base + 1;
            const std::string body = fetchAt(index);
            if (isSkippedInPractice(body)) {
                base = index;
                continue;
            }
            if (loaded(index, body))
                load.indexBase = index;
            return load;
        }
    }
    if (request.mode == randomMode()) {
        for (int draw = 0; draw < kMaxDraws; ++draw) {
            const int index = drawIndex();
            const std::string body = fetchAt(index);
            if (isSkippedInPractice(body))
                continue;
            loaded(index, body);
            return load;
        }
        return load;
    }
    if (request.mode == examMode()) {
        if (m_hooks.seedRandom)
            m_hooks.seedRandom();
        const int index = drawUnusedIndex(*range, request.drawn, m_hooks.draw);
        loaded(index, fetchAt(index));
    }
    return load;
}

QuestionLoad QuestionSource::next(SessionState& state) const
{
    const QuestionRequest request = questionRequest(state);
    const QuestionLoad load = fetchNext(request);
    applyQuestionLoad(state, request, load);
    return load;
}

void applyQuestionLoad(SessionState& state, const QuestionRequest& request, const QuestionLoad& load)
{
    if (request.mode == sequentialMode() && load.status != QuestionLoad::Status::Failed)
        state.indexBase = load.indexBase;
    if (request.mode == examMode())
        state.examStartMinutes = examStartMinutesFor(request.subject);
}

void storeQuestion(SessionState& state, const Question& question)
{
    state.multiAnswer = question.multiAnswer();
    state.trueFalseMark = question.trueFalseMark();
    state.correctAnswer = question.answer;
    state.explanation = question.explanation;
    state.questionDisplayText = questionDisplayText(question);
}

} // namespace kestrova::core
