// The bank as the web study centre reads it: each subject's questions whole, with their chapters
// and kinds, and the drawings' sources as they are asked for, kept until the bank is imported
// anew. Internal to the web study centre.
#pragma once

#include "bank/BankService.h"
#include "store/Store.h"
#include "study/StudyBook.h"
#include "study/StudyDrills.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    // The drawings ("<folder>/<name>.svg") the questions show: the only pictures served as SVG.
    std::unordered_set<std::string> drawings;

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
                if (question.picture.ends_with(kStillSuffix))
                    drawings.insert(question.picture);
            }
        }
    }

    // A drawing's SVG source, read from the store the first time it is asked for; null for a name
    // that is not one of the questions' drawings.
    std::shared_ptr<const std::string> drawing(Store& store, const std::string& name) const
    {
        if (!drawings.contains(name))
            return nullptr;
        {
            std::scoped_lock lock(m_sourcesMutex);
            if (const auto found = m_sources.find(name); found != m_sources.end())
                return found->second;
        }
        const auto picture = store.picture(name);
        if (!picture)
            return nullptr;
        auto source = std::make_shared<const std::string>(picture->svg);
        std::scoped_lock lock(m_sourcesMutex);
        return m_sources.emplace(name, std::move(source)).first->second;
    }

private:
    mutable std::mutex m_sourcesMutex;
    mutable std::unordered_map<std::string, std::shared_ptr<const std::string>> m_sources;
};

} // namespace kestrova::services
