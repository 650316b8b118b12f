// 收藏: the starred questions of the subject, newest first, each with its text, practised in place.
// The stars themselves are the window's (every question view has one).
#pragma once

#include "QuestionPanel.h"

#include <QWidget>
#include <core/StudyApi.h>
#include <functional>
#include <map>
#include <vector>

class QListWidget;

namespace kestrova::study {

class FavouritePage final : public QWidget
{
public:
    explicit FavouritePage(QWidget* parent);

    // The tab's caption changed (the count is on it).
    std::function<void()> onCountChanged;

    // The starred questions of the subject, newest first; texts holds the question texts known.
    void setFavourites(std::vector<int> indexes, const std::map<int, Text>& texts);
    const std::vector<int>& favourites() const { return m_indexes; }

    QListWidget* list;
    QuestionPanel* panel;

private:
    void practise(int row);

    std::vector<int> m_indexes;
};

} // namespace kestrova::study
