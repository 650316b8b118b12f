#include "ExamSetUp.h"

#include "QuestionSource.h"

#include <algorithm>

namespace kestrova::core {

std::optional<SubjectSetUp> subjectSetUp(const Text& subject)
{
    if (subject == subjectOne())
        return SubjectSetUp{"100", 0, "/ke1/sxqk/"};
    if (subject == subjectFour())
        return SubjectSetUp{"50", 1536, "/ke4/sxqk/"};
    return std::nullopt;
}

Text onlineCountAddress(const Text& remoteValue1)
{
    return "http://www." + remoteValue1 + ".com/zxrs/";
}

Text messagesAddress(const Text& remoteValue1, const SubjectSetUp& setUp)
{
    return "http://www." + remoteValue1 + ".com" + setUp.messagesPath;
}

Text creationCaption(const Text& countText)
{
    return GBK("Kestrova   【当前") + countText + GBK("人在线】");
}

std::optional<Text> onlineCaption(const Text& subject, const Text& countText, std::int32_t randomBase)
{
    const Text* head = nullptr;
    if (subject == subjectOne())
        head = &GBK("KestrovaV1.0  科目一考试练习   【当前");
    else if (subject == subjectFour())
        head = &GBK("KestrovaV1.0  科目四考试练习   【当前");
    else
        return std::nullopt;
    return *head + std::to_string(leadingNumber(countText) + randomBase) + GBK("人在线】");
}

long long leadingNumber(const Text& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > 100'000'000'000'000LL)
            break; // more digits than any count: keep what we have
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

Text dateText(int year, int month, int day)
{
    return std::to_string(year) + GBK("年") + std::to_string(month) + GBK("月") + std::to_string(day) +
           GBK("日");
}

int paneWidth(int barWidth, int panes)
{
    return panes > 0 ? barWidth / panes : 0;
}

int toggledPictureWidth(int width)
{
    return width > kPictureWidth ? kPictureWidth : 2 * width - 2;
}

MediaPanelSizes toggledMediaSizes(const MediaPanelSizes& current)
{
    if (current.panelWidth > MediaPanelSizes{}.panelWidth)
        return MediaPanelSizes{};
    return {current.panelWidth * 2,   current.panelHeight + 100, current.viewWidth * 2,
            current.viewHeight + 100, current.labelWidth * 2,    current.labelHeight + 100};
}

std::optional<std::vector<int>> spreadChoices(const std::vector<int>& heights, int top, int bottom)
{
    long long needed = 0;
    for (const int height : heights)
        needed += std::max(height, 0);
    const long long room = static_cast<long long>(bottom) - top;
    if (heights.empty() || needed > room)
        return heights.empty() ? std::optional<std::vector<int>>(std::vector<int>{}) : std::nullopt;
    const long long gap = (room - needed) / static_cast<long long>(heights.size());
    std::vector<int> tops;
    long long y = top + gap / 2;
    for (const int height : heights) {
        tops.push_back(static_cast<int>(y));
        y += std::max(height, 0) + gap;
    }
    return tops;
}

std::vector<int> shareHeights(const std::vector<int>& needed, int room)
{
    std::vector<std::size_t> order(needed.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&needed](std::size_t a, std::size_t b) { return needed[a] < needed[b]; });
    std::vector<int> given(needed.size(), 0);
    long long left = std::max(room, 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const long long share = left / static_cast<long long>(order.size() - k);
        const long long height = std::min<long long>(std::max(needed[order[k]], 0), share);
        given[order[k]] = static_cast<int>(height);
        left -= height;
    }
    return given;
}

} // namespace kestrova::core
