/*
 * The search tab: an edit box with a pause timer, a note line, a result list and a QuestionPanel
 * for practising hits. Each edit restarts a single-shot timer; when it fires, search normalises
 * the text with core::searchQuery, requires a lease and a short enough query, then queries the
 * learner's record on a worker. Only the newest query's reply fills m_hits and the list. Clicking
 * a hit hands every hit's index to the panel, starting at the clicked row.
 */
#include "SearchPage.h"

#include "StudyWidgets.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <core/StudyCentre.h>
#include <ui/Async.h>

namespace kestrova::study {

SearchPage::SearchPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchPage"));
    auto* layout = new QHBoxLayout(this);
    auto* side = new QVBoxLayout;
    edit = new ui::EditBox(this, "searchEdit", 0, 0, 300, 26);
    edit->setPlaceholderText(qt(GBK("输入题目、选项或解释里的字词")));
    readablePlaceholder(edit);
    note = new ui::Label(this, "searchNote", 0, 0, 300, 20);
    list = makeList(this, "searchList", 340, 460);
    side->addWidget(edit);
    side->addWidget(note);
    side->addWidget(list, 1);
    panel = new QuestionPanel(this, "search");
    layout->addLayout(side);
    layout->addWidget(panel, 1);

    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { practise(list->row(item)); });
    // Results as one types: a query goes out once the typing pauses.
    timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("searchTimer"));
    timer->setSingleShot(true);
    timer->setInterval(kDelayMs);
    connect(timer, &QTimer::timeout, this, [this] { search(); });
    // Each change restarts the timer, so a query goes out only after a pause of kDelayMs.
    connect(edit, &QLineEdit::textChanged, this, [this] { timer->start(); });
}

void SearchPage::practise(int row)
{
    if (row < 0 || row >= static_cast<int>(m_hits.size()))
        return;
    // The whole hit list goes to the panel, so next continues with the following hits.
    std::vector<int> indexes;
    for (const core::SearchHit& hit : m_hits)
        indexes.push_back(hit.index);
    panel->start(std::move(indexes), static_cast<std::size_t>(row));
}

void SearchPage::search()
{
    const std::optional<Text> query = core::searchQuery(ui::fromQt(edit->text()));
    // The number rises even for empty or refused queries, so an older reply still out cannot
    // overwrite their state.
    const int generation = ++m_generation;
    if (!query) {
        m_hits.clear();
        list->clear();
        note->setCaption({});
        return;
    }
    const std::shared_ptr<core::StudyClientLease> record = lease ? lease() : nullptr;
    if (!record) {
        note->setCaption(GBK("登录后才能搜索。"));
        return;
    }
    // The limit counts characters, not bytes.
    if (core::characterCount(*query) > core::kMaxSearchCharacters) {
        note->setCaption(GBK("搜索词最多 ") + std::to_string(core::kMaxSearchCharacters) + GBK(" 个字。"));
        return;
    }
    // Counts only queries actually sent to a worker.
    ++m_searches;
    note->setCaption(GBK("正在搜索……"));
    ui::runInBackground(
        this,
        [record, text = *query, chosen = subject ? subject() : 0] {
            return record->with([&](core::StudyClient& client) { return client.search(text, chosen); })
                .value_or(core::StudyRead<std::vector<core::SearchHit>>{});
        },
        [this, generation](core::StudyRead<std::vector<core::SearchHit>> read) {
            if (generation != m_generation)
                return; // the text changed meanwhile: a newer search answers it
            // List signals stay blocked while its items are replaced.
            const QSignalBlocker quiet(list);
            list->clear();
            m_hits.clear();
            if (!read.ok()) {
                note->setCaption(GBK("暂时连不上服务器，请稍后再试。"));
                return;
            }
            m_hits = read.value;
            for (const core::SearchHit& hit : m_hits) {
                auto* item = new QListWidgetItem(qt(core::searchHitText(hit)), list);
                // Each item also carries its question's index under Qt::UserRole.
                item->setData(Qt::UserRole, hit.index);
            }
            note->setCaption(m_hits.empty() ? GBK("没有找到题目。")
                                            : GBK("找到 ") + std::to_string(m_hits.size()) +
                                                  GBK(" 道题，点一道就在右边练习。"));
        });
}

} // namespace kestrova::study
