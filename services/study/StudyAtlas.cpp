#include "StudyAtlas.h"

#include "StudyBankSnapshot.h"
#include "StudyReplies.h"
#include "StudyService.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace kestrova::services {
namespace {

struct GroupTitle
{
    std::string_view group;
    std::string_view title;
};
constexpr GroupTitle kGroups[] = {{"signs", "交通标志"},
                                  {"markings", "交通标线"},
                                  {"signals", "交通信号灯"},
                                  {"police", "交通警察手势"},
                                  {"instruments", "仪表与指示灯"}};

// The kinds of signs by the start of their file names, as the bank names its drawings.
struct SignKind
{
    std::string_view prefix;
    std::string_view kind;
};
constexpr SignKind kSignKinds[] = {{"p-", "禁令标志"}, {"w-", "警告标志"},      {"m-", "指示标志"},
                                   {"g-", "指路标志"}, {"notice-", "告示标志"}, {"aux-", "辅助标志"}};

std::size_t kindRank(std::string_view file)
{
    for (std::size_t i = 0; i < std::size(kSignKinds); ++i) {
        if (file.starts_with(kSignKinds[i].prefix))
            return i;
    }
    return std::size(kSignKinds);
}

// The kind of a sign as the explanations of its questions call it: the first of these words in
// them, in index order.
std::optional<std::string> explainedKind(const std::vector<const Question*>& questions)
{
    static constexpr std::string_view kKinds[] = {"禁令标志",   "警告标志", "指示标志", "指路标志",
                                                  "旅游区标志", "告示标志", "辅助标志"};
    for (const Question* question : questions) {
        const std::string_view explanation = question->explanation;
        std::size_t first = std::string_view::npos;
        std::string_view kind;
        for (std::string_view known : kKinds) {
            const std::size_t at = explanation.find(known);
            if (at < first) {
                first = at;
                kind = known;
            }
        }
        if (!kind.empty())
            return std::string(kind);
    }
    return std::nullopt;
}

std::size_t characters(std::string_view utf8)
{
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Rule 1: "<kind>「name」".
std::optional<std::string> bracketedName(std::string_view explanation)
{
    static constexpr std::string_view kOpen = "「";
    static constexpr std::string_view kClose = "」";
    static constexpr std::string_view kKinds[] = {"标志", "标线", "信号灯", "标示"};
    for (std::size_t at = explanation.find(kOpen); at != std::string_view::npos;
         at = explanation.find(kOpen, at + kOpen.size())) {
        const std::string_view before = explanation.substr(0, at);
        if (std::none_of(std::begin(kKinds), std::end(kKinds),
                         [&](std::string_view kind) { return before.ends_with(kind); }))
            continue;
        const std::size_t start = at + kOpen.size();
        const std::size_t end = explanation.find(kClose, start);
        if (end != std::string_view::npos && end > start)
            return std::string(explanation.substr(start, end - start));
    }
    return std::nullopt;
}

// Rule 2: "是<name>", up to the next punctuation; words that hold "的" describe something else
// ("禁止停车是蓝底红圈的禁令标志" says what another sign looks like).
std::optional<std::string> statedName(std::string_view explanation)
{
    static constexpr std::string_view kLead = "是";
    static constexpr std::string_view kStops[] = {"，", "。", "；", "（", "(", "「", "、"};
    static constexpr std::string_view kEnds[] = {"灯", "表", "线", "信号", "标示", "车道", "标志"};
    for (std::size_t at = explanation.find(kLead); at != std::string_view::npos;
         at = explanation.find(kLead, at + kLead.size())) {
        const std::size_t start = at + kLead.size();
        std::size_t end = explanation.size();
        for (std::string_view stop : kStops)
            end = std::min(end, explanation.find(stop, start));
        const std::string_view words = explanation.substr(start, end - start);
        const std::size_t count = characters(words);
        if (count >= 2 && count <= 14 && words.find("的") == std::string_view::npos &&
            std::any_of(std::begin(kEnds), std::end(kEnds),
                        [&](std::string_view last) { return words.ends_with(last); }))
            return std::string(words);
    }
    return std::nullopt;
}

// Rule 3: the right option of a one-answer question asking what the picture is.
std::optional<std::string> answeredName(const Question& question)
{
    static constexpr std::string_view kAsks[] = {"表示什么", "是什么", "什么灯"};
    const bool choice = std::none_of(question.options.begin(), question.options.end(),
                                     [](const std::string& option) { return option.empty(); });
    if (!choice || question.answer.size() != 1 || question.answer[0] < '1' || question.answer[0] > '4')
        return std::nullopt;
    const std::string_view text = question.text;
    if (std::none_of(std::begin(kAsks), std::end(kAsks),
                     [&](std::string_view ask) { return text.find(ask) != std::string_view::npos; }))
        return std::nullopt;
    return question.options[static_cast<std::size_t>(question.answer[0] - '1')];
}

void nameOf(AtlasPicture& picture, const std::vector<const Question*>& questions)
{
    picture.meaning = questions.front()->explanation;
    for (const auto rule : {bracketedName, statedName}) {
        for (const Question* question : questions) {
            if (const auto name = rule(question->explanation)) {
                picture.name = *name;
                picture.meaning = question->explanation;
                return;
            }
        }
    }
    for (const Question* question : questions) {
        if (const auto name = answeredName(*question)) {
            picture.name = *name;
            picture.meaning = question->explanation;
            return;
        }
    }
}

} // namespace

std::vector<AtlasGroup> pictureAtlas(std::span<const Question> questions)
{
    // picture name → its questions, in index order
    std::map<std::string, std::vector<const Question*>> users;
    for (const Question& question : questions) {
        if (!question.picture.empty() && question.picture.ends_with(".svg"))
            users[question.picture].push_back(&question);
    }
    std::vector<AtlasGroup> groups;
    for (const GroupTitle& known : kGroups) {
        AtlasGroup group{std::string(known.group), std::string(known.title), {}};
        const std::string folder = group.group + "/";
        for (auto& [name, askers] : users) {
            if (!name.starts_with(folder))
                continue;
            std::sort(askers.begin(), askers.end(),
                      [](const Question* a, const Question* b) { return a->index < b->index; });
            AtlasPicture picture;
            picture.picture = name;
            picture.image = name.substr(0, name.size() - 4) + ".png";
            if (group.group == "signs") {
                const std::size_t rank = kindRank(std::string_view(name).substr(folder.size()));
                if (const auto explained = explainedKind(askers))
                    picture.kind = *explained;
                else if (rank < std::size(kSignKinds))
                    picture.kind = std::string(kSignKinds[rank].kind);
            }
            for (const Question* question : askers)
                picture.questions.push_back(question->index);
            nameOf(picture, askers);
            group.pictures.push_back(std::move(picture));
        }
        if (group.pictures.empty())
            continue;
        // The map gave file-name order; signs go by kind first.
        if (group.group == "signs")
            std::stable_sort(group.pictures.begin(), group.pictures.end(),
                             [&](const AtlasPicture& a, const AtlasPicture& b) {
                                 return kindRank(std::string_view(a.picture).substr(folder.size())) <
                                        kindRank(std::string_view(b.picture).substr(folder.size()));
                             });
        groups.push_back(std::move(group));
    }
    return groups;
}

Response StudyService::atlas()
{
    const auto snapshot = bank();
    std::vector<Question> questions = snapshot->one.full;
    questions.insert(questions.end(), snapshot->four.full.begin(), snapshot->four.full.end());
    nlohmann::json groups = nlohmann::json::array();
    for (const AtlasGroup& group : pictureAtlas(questions)) {
        nlohmann::json pictures = nlohmann::json::array();
        for (const AtlasPicture& picture : group.pictures)
            pictures.push_back({{"picture", picture.picture},
                                {"image", picture.image},
                                {"kind", picture.kind},
                                {"name", picture.name},
                                {"meaning", picture.meaning},
                                {"questions", picture.questions}});
        groups.push_back({{"group", group.group}, {"title", group.title}, {"pictures", std::move(pictures)}});
    }
    return studyreply::jsonResponse(nlohmann::json{{"groups", std::move(groups)}});
}

} // namespace kestrova::services
