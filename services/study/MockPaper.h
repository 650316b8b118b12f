// The study centre's mock exam, composed as the exam terminal composes a paper: a fixed number of
// questions of each kind, drawn without repeats, each kind shared among the chapters in
// proportion to the chapter's questions of that kind. A seed decides which questions and their
// order, so the same seed gives the same paper on every machine. Pure functions.
#pragma once

#include "study/StudyDrills.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova::services {

struct PaperRules
{
    int minutes = 0;
    int pointsEach = 0;
    int passScore = 90;
    std::array<int, 3> perKind{}; // questions of each AnswerKind: true/false, single, multiple

    int questions() const { return perKind[0] + perKind[1] + perKind[2]; }
};
// Subject 1: 40 true/false and 60 single, 1 point each, 45 minutes; subject 4: 20 true/false,
// 20 single and 10 multiple, 2 points each, 30 minutes. nullopt for any other subject.
std::optional<PaperRules> paperRules(int subject);

// Shares total among parts in proportion to their sizes: each part gets the whole part of its
// share, and what is left goes one by one to the largest remainders (equal remainders: the
// earlier part). No part gets more than its size when total is at most the sum of the sizes.
std::vector<int> shareInProportion(int total, std::span<const int> sizes);

// The subject's chapters (the fixed order, unknown topics after) with the bank's questions of
// each kind, in bank order.
struct PaperChapter
{
    std::string topic;
    std::array<std::vector<int>, 3> byKind; // indexes, by AnswerKind
    std::array<int, 3> quota{};             // how many of each kind a paper takes from here

    int paperQuestions() const { return quota[0] + quota[1] + quota[2]; }
};
// The chapters with their quotas; nullopt when the bank has fewer questions of a kind than a
// paper takes.
std::optional<std::vector<PaperChapter>> paperChapters(int subject, std::span<const BankEntry> bank);

struct PaperQuestion
{
    int index = 0;
    AnswerKind kind = AnswerKind::Single;

    friend bool operator==(const PaperQuestion&, const PaperQuestion&) = default;
};

// A paper: the true/false questions first, then the single, then the multiple ones, each group
// in an order drawn from the seed. nullopt when the bank cannot fill a paper (see paperChapters).
std::optional<std::vector<PaperQuestion>> composeMockPaper(int subject, std::span<const BankEntry> bank,
                                                           std::uint64_t seed);

} // namespace kestrova::services
