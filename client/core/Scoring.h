// Scoring an exam run and the texts of its result: one point a right answer in subject 1 (100
// questions), two in subject 4 (50 questions), so a full run is worth 100 in either. A run passes
// with 90 points or more, as the licensing rules have it.
#pragma once

#include "SessionState.h"

#include <array>

namespace kestrova::core {

// The opening lines of the spoken result: the clock ran out, or every question was done.
const Text& timeUpOpening();  // "考试时间已到！##你本次的考试成绩是"
const Text& allDoneOpening(); // "题目已做完！##你本次的考试成绩是"

struct ExamScore
{
    double score = 0;
    bool passed = false;
};

// The score of rightCount right answers in the subject; 0 for any other subject.
ExamScore scoreExam(const Text& subject, int rightCount);
// The score as a whole number, as spoken and written ("92").
Text scoreText(double score);

// Opening + score + "分！恭喜你考试##合格", or + "分！非常遗憾##考试不合格！".
Text resultSpeech(const Text& opening, const ExamScore& result);
// The four lines of the result window.
std::array<Text, 4> resultLines(const Text& questionTotal, const Text& subject, const ExamScore& result);

// The status block: questionTotal + "/" + questionNumber, "错题：" + wrongCount, "对题：" + rightCount,
// written at (2, 10), (3, 30) and (4, 50).
std::array<Text, 3> statusBlockLines(const Text& questionTotal, int questionNumber, int wrongCount,
                                     int rightCount);
struct TextPlace
{
    int x = 0;
    int y = 0;
};
// Where the status block's and the result window's lines go.
inline constexpr std::array<TextPlace, 3> kStatusBlockPlaces{{{2, 10}, {3, 30}, {4, 50}}};
inline constexpr std::array<TextPlace, 4> kResultPlaces{{{2, 10}, {3, 30}, {4, 50}, {4, 70}}};

} // namespace kestrova::core
