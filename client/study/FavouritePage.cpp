#include "FavouritePage.h"

#include "StudyWidgets.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <core/StudyCentre.h>

namespace kestrova::study {

FavouritePage::FavouritePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("favouritePage"));
    auto* layout = new QHBoxLayout(this);
    list = makeList(this, "favouriteList");
    list->setWordWrap(true);
    panel = new QuestionPanel(this, "favourite");
    layout->addWidget(list);
    layout->addWidget(panel, 1);
    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { practise(list->row(item)); });
    setFavourites({}, {});
}

void FavouritePage::setFavourites(std::vector<int> indexes, const std::map<int, Text>& texts)
{
    m_indexes = std::move(indexes);
    const QSignalBlocker quiet(list);
    list->clear();
    for (const int index : m_indexes) {
        const auto text = texts.find(index);
        auto* item = new QListWidgetItem(
            qt(core::favouriteText(index, text == texts.end() ? Text() : text->second)), list);
        item->setData(Qt::UserRole, index);
    }
    panel->showHint(m_indexes.empty() ? GBK("还没有收藏：在任何题目旁按“☆ 收藏”，题目就会收到这里。")
                                      : GBK("在左边选一道收藏的题目练习。"));
    if (onCountChanged)
        onCountChanged();
}

void FavouritePage::practise(int row)
{
    if (row < 0 || row >= static_cast<int>(m_indexes.size()))
        return;
    panel->start(m_indexes, static_cast<std::size_t>(row));
}

} // namespace kestrova::study
