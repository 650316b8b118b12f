/*
 * Builds the texts and lists that the reading, atlas and sprint pages show from parsed questions,
 * atlas groups and sprint questions, and keeps no state. readingOptions and readingAnswerLine turn
 * a Question into marked options and an answer line. The atlas functions check a picture name into
 * an address or a title and flatten the groups into rows. The sprint functions count and describe
 * a sprint set.
 */
#include "StudyPages.h"

#include "StudyCentre.h"
#include "StudyRecord.h"

#include <cmath>

namespace kestrova::core {

std::vector<ReadingOption> readingOptions(const Question& question)
{
    const std::array<Text, 4> captions = choiceCaptions(question);
    std::vector<ReadingOption> options;
    for (int i = 0; i < 4; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // A true/false question keeps only digits 1 and 2. A choice question drops any option
        // whose text is empty, so the kept digits can skip, for example 1, 2, 4.
        if (question.isTrueFalse() ? i >= 2 : question.options[at].empty())
            continue;
        const char digit = static_cast<char>('1' + i);
        // An option is marked right when its digit appears anywhere in the answer string, so "13"
        // marks the first and third options.
        options.push_back({i + 1, captions[at], question.answer.find(digit) != Text::npos});
    }
    return options;
}

Text readingAnswerLine(const Question& question)
{
    return GBK("正确答案：") + answerLetters(question, question.answer);
}

std::string atlasImageAddress(std::string_view hostHead, std::string_view label, std::string_view hostTail,
                              std::string_view image)
{
    // Refusing a leading slash and any ".." keeps the name under /pictures/. The loop then rejects
    // any character outside letters, digits, '-', '_', '.' and '/'. So "signs/stop.png" passes,
    // while "a?b.png" returns empty.
    if (image.empty() || image.front() == '/' || image.find("..") != std::string_view::npos)
        return {};
    for (const char c : image) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '/';
        if (!plain)
            return {};
    }
    return "http://" + std::string(hostHead) + std::string(label) + std::string(hostTail) + "/pictures/" +
           std::string(image);
}

Text atlasPictureTitle(const AtlasPicture& picture)
{
    if (!picture.name.empty())
        return picture.name;
    const std::size_t slash = picture.picture.rfind('/');
    const std::size_t dot = picture.picture.rfind('.');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // A dot before the last slash belongs to a folder, not to an extension: "set.v2/stop" gives
    // "stop" up to the end, and "signs/stop.png" also gives "stop".
    const std::size_t end = dot == std::string::npos || dot < start ? picture.picture.size() : dot;
    return GBK("（题库没有给出名称：") + picture.picture.substr(start, end - start) + GBK("）");
}

Text atlasQuestionText(int index)
{
    const int subject = subjectOfIndex(index);
    const Text head = subject == 0 ? Text() : subjectOfNumber(subject) + " ";
    return head + GBK("第") + std::to_string(index) + GBK("题");
}

std::vector<AtlasRow> atlasRows(const std::vector<AtlasGroup>& groups)
{
    std::vector<AtlasRow> rows;
    for (std::size_t group = 0; group < groups.size(); ++group) {
        for (std::size_t picture = 0; picture < groups[group].pictures.size(); ++picture)
            rows.push_back({group, picture});
    }
    return rows;
}

Text sprintNote(const SprintQuestion& question)
{
    Text note = question.own ? GBK("你的薄弱题：答过 ") + std::to_string(question.answered) +
                                   GBK(" 次，答对 ") + std::to_string(question.correct) + GBK(" 次")
                             : GBK("大家的易错题");
    if (question.rate)
        note +=
            GBK("；全站错误率 ") + std::to_string(static_cast<int>(std::lround(*question.rate * 100))) + "%";
    return note;
}

Text sprintSummary(const std::vector<SprintQuestion>& questions)
{
    if (questions.empty())
        return GBK("还没有可以冲刺的题目：先练一练，答错的题和大家常错的题会收到这里。");
    std::size_t own = 0;
    for (const SprintQuestion& question : questions)
        own += question.own ? 1 : 0;
    return GBK("考前冲刺：共 ") + std::to_string(questions.size()) + GBK(" 题（你的薄弱题 ") +
           std::to_string(own) + GBK(" 道，大家的易错题 ") + std::to_string(questions.size() - own) +
           GBK(" 道）");
}

} // namespace kestrova::core
