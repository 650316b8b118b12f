// The bank as the web study centre reads it: each subject's questions whole, with their chapters
// and kinds, kept until the bank is imported anew. Internal to the web study centre.
#pragma once

#include "store/Store.h"
#include "study/StudyBook.h"
#include "study/StudyDrills.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kestrova::services {

struct WebBank
{
    struct Subject
    {
        std::vector<Question> questions;   // bank order
        std::vector<QuestionTopic> topics; // the same, as the chapters see them
        std::vector<BankEntry> entries;    // the same, as the paper and drills see them
        std::unordered_map<int, std::size_t> position;
    };

    std::int64_t version = -1;
    Subject one;
    Subject four;

    const Subject* of(int subject) const { return subject == 1 ? &one : subject == 4 ? &four : nullptr; }

    void load(Store& store)
    {
        for (int number : {1, 4}) {
            Subject& subject = number == 1 ? one : four;
            subject.questions = store.questions(*subjectName(number));
            for (const Question& question : subject.questions) {
                subject.position.emplace(question.index, subject.topics.size());
                subject.topics.push_back({question.index, question.topic});
                subject.entries.push_back(bankEntryOf(question));
            }
        }
    }
};

} // namespace kestrova::services
