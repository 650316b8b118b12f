// What the exam window sets up and keeps up to date besides the questions: the per-subject
// constants, the community pages it opens, its captions with the online count, the status bar's
// date and pane widths, and the sizes of the two enlarge toggles.
#pragma once

#include "SessionState.h"

#include <optional>
#include <vector>

namespace kestrova::core {

struct SubjectSetUp
{
    Text questionTotal;     // "100" or "50"
    std::int32_t indexBase; // 0 or 1536: the sequential walk starts just above it
    Text messagesPath;      // "/ke1/sxqk/" or "/ke4/sxqk/"
};
// Nothing for a subject other than "科目一" or "科目四".
std::optional<SubjectSetUp> subjectSetUp(const Text& subject);

// The random offset added to the online count, drawn from 9121 to 17288.
inline constexpr int kRandomBaseLow = 9121;
inline constexpr int kRandomBaseHigh = 17288;

// The community host is "www." + remoteValue1 + ".com".
Text onlineCountAddress(const Text& remoteValue1);
Text messagesAddress(const Text& remoteValue1, const SubjectSetUp& setUp);

// The caption written at creation, with the count page's text as it stands.
Text creationCaption(const Text& countText);
// The caption kept up to date while the window lives: randomBase plus the number the count page
// starts with. Nothing for a subject other than the two.
std::optional<Text> onlineCaption(const Text& subject, const Text& countText, std::int32_t randomBase);

// The whole number a text starts with, blanks before it skipped; 0 when there is none. This is
// how questionTotal, examStartMinutes and the online count are read.
long long leadingNumber(const Text& text);

// "2013年8月16日": year, month and day without leading zeros.
Text dateText(int year, int month, int day);

// Every pane of a status bar gets an equal share of its width, cut toward zero.
int paneWidth(int barWidth, int panes);

// The question picture's toggle: above 216 wide back to 216, else twice as wide less 2.
inline constexpr int kPictureWidth = 216;
int toggledPictureWidth(int width);

// The media panel, its browser view and its transparent label, toggled together.
struct MediaPanelSizes
{
    int panelWidth = 215;
    int panelHeight = 96;
    int viewWidth = 233;
    int viewHeight = 281;
    int labelWidth = 224;
    int labelHeight = 104;
    bool operator==(const MediaPanelSizes&) const = default;
};
// Wider than 215: back to the design sizes; otherwise every width doubled and every height 100 more.
MediaPanelSizes toggledMediaSizes(const MediaPanelSizes& current);

// The answer choices share the answer panel's free height below the clock face: given the height
// each choice needs, their tops, spread evenly from top to bottom (the space left over shared out
// between them); nothing when they do not fit together.
std::optional<std::vector<int>> spreadChoices(const std::vector<int>& heights, int top, int bottom);
// When they do not fit: the heights each choice gets so that together they fill room, a choice
// needing less than an equal share of what is left getting what it needs and the others sharing
// the rest (their captions are then cut short; the whole text is in the tooltip).
std::vector<int> shareHeights(const std::vector<int>& needed, int room);

} // namespace kestrova::core
