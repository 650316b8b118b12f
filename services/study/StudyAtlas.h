// The atlas of the bank's pictures: every road sign, road marking, signal, police gesture and
// dashboard symbol a question shows, by group, each with a name, a meaning and the questions that
// use it. The bank keeps no name for a picture (its drawings carry no title), so both come from
// the bank's own texts about it; see pictureAtlas.
#pragma once

#include "store/Store.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::services {

struct AtlasPicture
{
    std::string picture;        // "signs/p-no-entry.svg", as the questions name it
    std::string image;          // "signs/p-no-entry.png", as the bank serves it under /pictures/
    std::string kind;           // the kind of a sign ("禁令标志"); empty outside signs/
    std::string name;           // empty when no text of the bank names it
    std::string meaning;        // an explanation of the bank about it
    std::vector<int> questions; // ascending

    friend bool operator==(const AtlasPicture&, const AtlasPicture&) = default;
};

struct AtlasGroup
{
    std::string group; // the picture folder: "signs", "markings", "signals", "police", "instruments"
    std::string title; // "交通标志", ...
    std::vector<AtlasPicture> pictures;
};

// The groups in the order above (a group no question uses is left out); the pictures of a group
// by the kind their file name gives (signs: p- prohibition, w- warning, m- mandatory, g- guide,
// notice-, aux-) and then by file name. questions: the bank, any order, any subjects.
//
// A sign's kind is the first kind of sign its questions' explanations name ("…的是旅游区标志"),
// else the one its file name gives.
//
// The name is taken, in this order, from
//  1. an explanation that names it after its kind, in corner brackets: "禁令标志「禁止驶入」";
//  2. an explanation that says what it is: "这是导流线", "…黄色灯是防抱死制动系统警告灯" (the words
//     after "是" up to the next punctuation, 2 to 14 characters without "的", ending in a word that
//     names a kind of thing: 灯, 表, 线, 信号, 标示, 车道, 标志);
//  3. the right option of a one-answer question that asks what the picture is ("表示什么",
//     "是什么", "什么灯");
// looking at the questions that use the picture in index order, the first rule that finds one
// winning. The meaning is the explanation the name came from, or that of the picture's first
// question when no rule found a name.
std::vector<AtlasGroup> pictureAtlas(std::span<const Question> questions);

} // namespace kestrova::services
