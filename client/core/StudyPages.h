// The small rules and texts of the study centre's reading mode (背题模式), picture atlas (图标大全)
// and sprint (考前冲刺) pages, kept out of their widgets so they are tested without a display.
#pragma once

#include "QuestionSource.h"
#include "StudyApi.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::core {

// The options of a question as reading mode lists them, the right ones marked: the four captions
// of a choice question (empty options left out), or "正确说法" and "错误说法" of a true/false one.
struct ReadingOption
{
    int digit = 0; // 1 to 4
    Text caption;
    bool right = false;
};
std::vector<ReadingOption> readingOptions(const Question& question);
Text readingAnswerLine(const Question& question); // "正确答案：B", "正确答案：正确"

// Where the bank serves an atlas picture: "http://" + head + label + tail + "/pictures/" + image.
// Empty for an image name that could leave the bank's picture folder or carry a query.
std::string atlasImageAddress(std::string_view hostHead, std::string_view label, std::string_view hostTail,
                              std::string_view image);
// The title of a picture in the atlas: its name, or its file name where the bank names it nowhere.
Text atlasPictureTitle(const AtlasPicture& picture);
// "科目一 第373题".
Text atlasQuestionText(int index);
// The pictures of all groups in one list, in atlas order, with their group.
struct AtlasRow
{
    std::size_t group = 0;
    std::size_t picture = 0;
};
std::vector<AtlasRow> atlasRows(const std::vector<AtlasGroup>& groups);

// The note under a sprint question: where it comes from and its figures.
Text sprintNote(const SprintQuestion& question);
// The line above the set: "考前冲刺：共 100 题（你的薄弱题 60 道，大家的易错题 40 道）", or why there is
// none yet.
Text sprintSummary(const std::vector<SprintQuestion>& questions);

} // namespace kestrova::core
