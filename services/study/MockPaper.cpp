#include "MockPaper.h"

#include "study/StudyBook.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace kestrova::services {

namespace {

// SplitMix64: a small generator whose every output is fixed by the seed, unlike the standard
// library's distributions, whose results differ between library versions.
class SeededDraw
{
public:
    explicit SeededDraw(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Uniform in [0, bound), bound > 0: values of the last incomplete run are drawn again.
    std::uint64_t below(std::uint64_t bound)
    {
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
        std::uint64_t value;
        do {
            value = next();
        } while (value >= limit);
        return value % bound;
    }

    // The first count places of items become a uniform draw without repeats, in drawn order.
    void drawFront(std::vector<int>& items, std::size_t count)
    {
        for (std::size_t i = 0; i < count && i + 1 < items.size(); ++i)
            std::swap(items[i], items[i + below(items.size() - i)]);
    }

private:
    std::uint64_t m_state;
};

} // namespace

std::optional<PaperRules> paperRules(int subject)
{
    if (subject == 1)
        return PaperRules{45, 1, 90, {40, 60, 0}};
    if (subject == 4)
        return PaperRules{30, 2, 90, {20, 20, 10}};
    return std::nullopt;
}

std::vector<int> shareInProportion(int total, std::span<const int> sizes)
{
    const long long sum = std::accumulate(sizes.begin(), sizes.end(), 0LL);
    std::vector<int> shares(sizes.size(), 0);
    if (sum <= 0 || total <= 0)
        return shares;
    std::vector<long long> remainders(sizes.size());
    int given = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const long long exact = static_cast<long long>(total) * sizes[i]; // share * sum
        shares[i] = static_cast<int>(exact / sum);
        remainders[i] = exact % sum;
        given += shares[i];
    }
    std::vector<std::size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
    for (std::size_t i = 0; given < total && i < order.size(); ++i, ++given)
        ++shares[order[i]];
    return shares;
}

std::optional<std::vector<PaperChapter>> paperChapters(int subject, std::span<const BankEntry> bank)
{
    const auto rules = paperRules(subject);
    if (!rules)
        return std::nullopt;
    std::vector<PaperChapter> chapters;
    std::unordered_map<std::string, std::size_t> chapterOf;
    for (const ChapterTitle& known : chapterTitles(subject)) {
        chapterOf.emplace(known.topic, chapters.size());
        chapters.push_back({std::string(known.topic), {}, {}});
    }
    for (const BankEntry& entry : bank) {
        auto [found, added] = chapterOf.emplace(entry.topic, chapters.size());
        if (added)
            chapters.push_back({entry.topic, {}, {}});
        chapters[found->second].byKind[static_cast<std::size_t>(entry.kind)].push_back(entry.index);
    }
    std::erase_if(chapters, [](const PaperChapter& chapter) {
        return chapter.byKind[0].empty() && chapter.byKind[1].empty() && chapter.byKind[2].empty();
    });
    for (std::size_t kind = 0; kind < 3; ++kind) {
        std::vector<int> sizes;
        for (const PaperChapter& chapter : chapters)
            sizes.push_back(static_cast<int>(chapter.byKind[kind].size()));
        if (std::accumulate(sizes.begin(), sizes.end(), 0) < rules->perKind[kind])
            return std::nullopt;
        const std::vector<int> shares = shareInProportion(rules->perKind[kind], sizes);
        for (std::size_t i = 0; i < chapters.size(); ++i)
            chapters[i].quota[kind] = shares[i];
    }
    return chapters;
}

std::optional<std::vector<PaperQuestion>> composeMockPaper(int subject, std::span<const BankEntry> bank,
                                                           std::uint64_t seed)
{
    auto chapters = paperChapters(subject, bank);
    if (!chapters)
        return std::nullopt;
    SeededDraw draw(seed);
    std::vector<PaperQuestion> paper;
    for (std::size_t kind = 0; kind < 3; ++kind) {
        std::vector<int> group;
        for (PaperChapter& chapter : *chapters) {
            std::vector<int>& pool = chapter.byKind[kind];
            const auto take = static_cast<std::size_t>(chapter.quota[kind]);
            draw.drawFront(pool, take);
            group.insert(group.end(), pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(take));
        }
        // Mixed, so the chapters do not come in blocks.
        draw.drawFront(group, group.size());
        for (int index : group)
            paper.push_back({index, static_cast<AnswerKind>(kind)});
    }
    return paper;
}

} // namespace kestrova::services
