// The subjects' questions as the bank in the store has them, kept by the study service until the
// bank is imported anew. Internal to the study service.
#pragma once

#include "StudyService.h"
#include "study/StudyBook.h"
#include "study/StudyDrills.h"

#include <unordered_map>
#include <vector>

namespace kestrova::services {

struct StudyService::BankSnapshot
{
    struct Subject
    {
        std::vector<QuestionTopic> questions; // bank order
        std::vector<Question> full;           // the same questions whole
        std::vector<BankEntry> entries;       // the same as the practice lists see them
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
            subject.full = store.questions(*subjectName(number));
            for (const Question& question : subject.full) {
                subject.position.emplace(question.index, subject.questions.size());
                subject.questions.push_back({question.index, question.topic});
                subject.entries.push_back(bankEntryOf(question));
            }
        }
    }
};

} // namespace kestrova::services
