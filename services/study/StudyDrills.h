// What the study centre's practice lists are made of, as pure functions: the kind of each bank
// question, the learner's place in the walk through the whole bank, the drills (by kind, unseen,
// often answered wrongly) with every learner's wrong rate, and the learner's favourites. The
// service reads the records, the counts and the bank and hands them in.
#pragma once

#include "clock/Clock.h"
#include "store/Store.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::services {

// How a question is answered: true/false (four empty options), one option, or several (an
// answer of two or more digits).
enum class AnswerKind
{
    TrueFalse,
    Single,
    Multiple
};
std::string_view answerKindName(AnswerKind kind); // "truefalse", "single", "multiple"

// What a question shows beside its text.
enum class Media
{
    None,
    Picture, // a drawing ("….svg")
    Clip     // an animation ("….clip")
};

// A bank question as the practice lists see it.
struct BankEntry
{
    int index = 0;
    std::string topic;
    AnswerKind kind = AnswerKind::Single;
    Media media = Media::None;
};
BankEntry bankEntryOf(const Question& question);

// The walk through every question of a subject in bank order.
struct WalkProgress
{
    int total = 0; // questions of the subject
    int done = 0;  // of them answered at least once in the walk
    int next = 0;  // the first (lowest index) not yet answered in it; 0 when every one is

    friend bool operator==(const WalkProgress&, const WalkProgress&) = default;
};
// bank in bank order; walked: indexes answered in the walk (repeats and indexes the bank no
// longer has are allowed).
WalkProgress walkProgress(std::span<const BankEntry> bank, std::span<const int> walked);

enum class Drill
{
    TrueFalse,
    Single,
    Multiple,
    Picture,
    Clip,
    Unseen, // never answered by this learner in any mode
    Hard    // answered wrongly most often by the deployment's learners
};
// "truefalse single multiple picture clip unseen hard"; nullopt for any other name.
std::optional<Drill> drillOf(std::string_view name);

// Below this many answers a question's wrong rate says too little to be shown or ranked.
constexpr std::int64_t kMinAnswersForRate = 5;
// The hard drill holds at most this many questions.
constexpr std::size_t kMaxHardQuestions = 100;

struct DrillQuestion
{
    int index = 0;
    std::int64_t answers = 0;   // every learner's answers to it
    std::optional<double> rate; // wrong / answers; none below kMinAnswersForRate answers

    friend bool operator==(const DrillQuestion&, const DrillQuestion&) = default;
};

// The drill's questions with their counts: bank order, except Hard, which holds the questions
// with at least kMinAnswersForRate answers and some wrong ones, highest rate first (equal rates:
// more answers first, then bank order), at most kMaxHardQuestions. stats: every learner's
// counts (questions without any may be missing); answered: the indexes this learner answered.
std::vector<DrillQuestion> drillQuestions(Drill drill, std::span<const BankEntry> bank,
                                          std::span<const QuestionStats> stats,
                                          std::span<const int> answered);

// One favourite record: the question starred (on) or unstarred at a time.
struct FavouriteEvent
{
    int index = 0;
    Millis time = 0;
    bool on = false;
};
struct Favourite
{
    int index = 0;
    Millis time = 0; // of the record that starred it

    friend bool operator==(const Favourite&, const Favourite&) = default;
};
// The questions whose newest record stars them, newest first. Records count in time order,
// equal times in the order given (the order they arrived); of equal times the later arrival is
// the newer.
std::vector<Favourite> currentFavourites(std::span<const FavouriteEvent> events);

} // namespace kestrova::services
