/*
 * The study window's atlas page: a picture list filtered by group on the left, and on the right
 * the chosen picture with its name, kind, meaning and the bank questions that use it, which open
 * in an answer view. The atlas is read through the lease in the background on first show; the
 * result fills m_groups and the flat m_rows, and each picture list item points into m_rows by its
 * place. Choosing a picture fills the right side and fetches its image in the background. Fetched
 * images are kept by name, and a generation counter lets only the latest fetch reach the picture
 * box.
 */
#include "AtlasPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <core/StudyPages.h>
#include <ui/Async.h>
#include <ui/Drawing.h>

namespace kestrova::study {
namespace {

// Side of the square picture box; larger images are scaled down to it, smaller ones are shown at
// their own size.
constexpr int kPictureSide = 200;

} // namespace

AtlasPage::AtlasPage(QWidget* parent, std::shared_ptr<core::StudyClientLease> lease, FetchFunction fetch,
                     int fontSize)
    : QWidget(parent), m_lease(std::move(lease)), m_fetch(std::move(fetch))
{
    setObjectName(QStringLiteral("atlasPage"));
    auto* layout = new QHBoxLayout(this);

    auto* side = new QVBoxLayout;
    groupBox = new QComboBox(this);
    groupBox->setObjectName(QStringLiteral("atlasGroupBox"));
    pictureList = new QListWidget(this);
    pictureList->setObjectName(QStringLiteral("atlasPictureList"));
    pictureList->setMinimumWidth(260);
    pictureList->setMaximumWidth(320);
    noteLabel = new ui::Label(this, "atlasNote", 0, 0, 260, 40);
    noteLabel->setWordWrap(true);
    side->addWidget(groupBox);
    side->addWidget(pictureList, 1);
    side->addWidget(noteLabel);
    layout->addLayout(side);

    auto* main = new QVBoxLayout;
    auto* head = new QHBoxLayout;
    picture = new ui::PictureBox(this, "atlasPicture", 0, 0, kPictureSide, kPictureSide);
    picture->setFixedSize(kPictureSide, kPictureSide);
    picture->setAlignment(Qt::AlignCenter);
    auto* words = new QVBoxLayout;
    nameLabel = new ui::Label(this, "atlasName", 0, 0, 400, 30);
    nameLabel->setWordWrap(true);
    nameLabel->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    kindLabel = new ui::Label(this, "atlasKind", 0, 0, 400, 20);
    meaningLabel = new ui::Label(this, "atlasMeaning", 0, 0, 400, 80);
    meaningLabel->setWordWrap(true);
    meaningLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    words->addWidget(nameLabel);
    words->addWidget(kindLabel);
    words->addWidget(meaningLabel, 1);
    head->addWidget(picture);
    head->addLayout(words, 1);
    main->addLayout(head);
    questionsTitle = new ui::Label(this, "atlasQuestionsTitle", 0, 0, 400, 20);
    questionList = new QListWidget(this);
    questionList->setObjectName(QStringLiteral("atlasQuestionList"));
    questionList->setMaximumHeight(90);
    questionList->setFlow(QListView::LeftToRight);
    questionList->setWrapping(true);
    main->addWidget(questionsTitle);
    main->addWidget(questionList);
    questionView = new AnswerView(this, "atlasQuestion");
    questionView->fetch = m_fetch;
    questionView->address = [](int index) { return bankQuestionAddress(index); };
    main->addWidget(questionView, 1);
    layout->addLayout(main, 1);
    setFontSize(fontSize);

    // The combo row goes to showGroup as it is: row 0 is the "all" entry, row n is group n-1.
    connect(groupBox, &QComboBox::currentIndexChanged, this, [this](int row) { showGroup(row); });
    connect(pictureList, &QListWidget::currentRowChanged, this, [this](int row) { choosePicture(row); });
    connect(questionList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openQuestion(questionList->row(item)); });
}

void AtlasPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The atlas is read when the page is first shown, not for a window that never shows it.
    if (m_reads == 0 && !m_reading)
        reload();
}

void AtlasPage::setFetch(FetchFunction fetch)
{
    // m_fetch is used for the image fetches choosePicture starts; the question view gets its own
    // function object for its own reads.
    m_fetch = fetch;
    questionView->fetch = std::move(fetch);
}

void AtlasPage::setFontSize(int points)
{
    questionView->setFontSize(points);
    meaningLabel->setStyleSheet(QStringLiteral("font-size: %1pt;").arg(points));
}

void AtlasPage::reload()
{
    // m_reads stays 0 here, so the next showEvent tries again.
    if (!m_lease) {
        noteLabel->setCaption(GBK("登录后才能查看图标大全。"));
        return;
    }
    // While this is true, showEvent does not start a second read over the running one.
    m_reading = true;
    noteLabel->setCaption(GBK("正在读取图标大全……"));
    ui::runInBackground(
        this,
        [lease = m_lease] {
            return lease->with([](core::StudyClient& client) { return client.atlas(); })
                .value_or(core::StudyRead<std::vector<core::AtlasGroup>>{});
        },
        [this](core::StudyRead<std::vector<core::AtlasGroup>> read) {
            m_reading = false;
            // Counted on failure too, so showing the page again does not repeat a failed read;
            // only another reload call does.
            ++m_reads;
            if (!read.ok()) {
                noteLabel->setCaption(read.status == core::StudyStatus::NotLoggedIn
                                          ? GBK("登录已失效：请重新登录后再查看。")
                                          : GBK("暂时连不上服务器，请稍后再试。"));
                return;
            }
            m_groups = std::move(read.value);
            m_rows = core::atlasRows(m_groups);
            {
                // With signals blocked, clearing and refilling the combo never calls showGroup on
                // the rows in between; showGroup(0) runs once at the end.
                const QSignalBlocker quiet(groupBox);
                groupBox->clear();
                groupBox->addItem(ui::toQt(GBK("全部（") + std::to_string(m_rows.size()) + GBK("）")));
                for (const core::AtlasGroup& group : m_groups)
                    groupBox->addItem(ui::toQt(group.title + GBK("（") +
                                               std::to_string(group.pictures.size()) + GBK("）")));
            }
            noteLabel->setCaption(GBK("名称和含义取自题库里用到这张图的题目和解释。"));
            showGroup(0);
        });
}

void AtlasPage::showGroup(int row)
{
    // Row 0 (or -1, as an emptied combo reports) gives m_group -1, the whole atlas; row 3 gives
    // group 2.
    m_group = row <= 0 ? -1 : row - 1;
    // The index is set only when it differs, with signals blocked, so a call from code does not
    // come back through currentIndexChanged.
    if (groupBox->currentIndex() != std::max(row, 0)) {
        const QSignalBlocker quiet(groupBox);
        groupBox->setCurrentIndex(std::max(row, 0));
    }
    fillList();
}

void AtlasPage::fillList()
{
    {
        // Blocked so that clearing does not call choosePicture. Clearing leaves no current row, so
        // the setCurrentRow(0) below changes the row and its signal reaches choosePicture.
        const QSignalBlocker quiet(pictureList);
        pictureList->clear();
        for (std::size_t place = 0; place < m_rows.size(); ++place) {
            const core::AtlasRow& row = m_rows[place];
            if (m_group >= 0 && row.group != static_cast<std::size_t>(m_group))
                continue;
            const core::AtlasPicture& entry = m_groups[row.group].pictures[row.picture];
            auto* item = new QListWidgetItem(ui::toQt(core::atlasPictureTitle(entry)), pictureList);
            // The item keeps its place in m_rows, not its list row. In a group view the rows do
            // not match those places: list row 0 may be place 7.
            item->setData(Qt::UserRole, static_cast<int>(place));
        }
    }
    // An empty list emits no row change, so the right side is cleared by calling choosePicture(-1)
    // directly.
    if (pictureList->count() > 0)
        pictureList->setCurrentRow(0); // shows it
    else
        choosePicture(-1);
}

const core::AtlasPicture* AtlasPage::chosen() const
{
    // m_chosen is a place in m_rows; -1 or any place past the end means nothing is chosen.
    if (m_chosen < 0 || m_chosen >= static_cast<int>(m_rows.size()))
        return nullptr;
    const core::AtlasRow& row = m_rows[static_cast<std::size_t>(m_chosen)];
    return &m_groups[row.group].pictures[row.picture];
}

void AtlasPage::choosePicture(int row)
{
    QListWidgetItem* item = row >= 0 ? pictureList->item(row) : nullptr;
    m_chosen = item ? item->data(Qt::UserRole).toInt() : -1;
    const core::AtlasPicture* entry = chosen();
    questionList->clear();
    // The open question belongs to the previous picture, so it is cleared whichever way this call
    // goes.
    questionView->showNothing({});
    if (!entry) {
        picture->clear();
        nameLabel->setCaption({});
        kindLabel->setCaption({});
        meaningLabel->setCaption({});
        questionsTitle->setCaption({});
        return;
    }
    const core::AtlasGroup& group = m_groups[m_rows[static_cast<std::size_t>(m_chosen)].group];
    nameLabel->setCaption(core::atlasPictureTitle(*entry));
    kindLabel->setCaption(entry->kind.empty() ? group.title : group.title + GBK(" · ") + entry->kind);
    meaningLabel->setCaption(GBK("含义：") + entry->meaning);
    questionsTitle->setCaption(GBK("用到这张图的题目（") + std::to_string(entry->questions.size()) +
                               GBK(" 道，点一道就在下面打开）："));
    for (const int index : entry->questions) {
        auto* question = new QListWidgetItem(ui::toQt(core::atlasQuestionText(index)), questionList);
        question->setData(Qt::UserRole, index);
    }

    // The picture itself, from the bank (once; later it comes from what was kept).
    const std::string image = entry->image;
    // Kept bytes are shown at once. The generation still moves on, so a fetch still running for an
    // earlier picture finds itself outdated and cannot replace this one.
    if (const auto kept = m_pictures.find(image); kept != m_pictures.end()) {
        ++m_pictureGeneration;
        m_pictureOut = false;
        showPictureBytes(kept->second);
        return;
    }
    picture->clear();
    const std::string url = bankPictureAddress(image);
    const int generation = ++m_pictureGeneration;
    m_pictureOut = true;
    ui::runInBackground(
        this, [fetch = m_fetch, url] { return fetch && !url.empty() ? fetch(url) : std::string(); },
        [this, generation, image](std::string bytes) {
            // Bytes are kept even when the answer is outdated, so choosing that picture later
            // needs no fetch. An empty answer is not kept, so a failed fetch is tried again on the
            // next choice.
            if (!bytes.empty())
                m_pictures[image] = bytes;
            if (generation != m_pictureGeneration)
                return; // another picture was chosen meanwhile
            m_pictureOut = false;
            showPictureBytes(bytes);
        });
}

void AtlasPage::showPictureBytes(const std::string& bytes)
{
    // Empty or undecodable bytes give a null pixmap, and the box is left blank.
    QPixmap pixmap = QPixmap::fromImage(ui::decodePicture(bytes));
    if (pixmap.isNull()) {
        picture->clear();
        return;
    }
    // Only larger images are scaled, keeping their shape: a 400×300 image becomes 200×150, and a
    // 120×80 one stays as it is.
    if (pixmap.width() > kPictureSide || pixmap.height() > kPictureSide)
        pixmap = pixmap.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture->setPixmap(pixmap);
}

void AtlasPage::openQuestion(int row)
{
    QListWidgetItem* item = row >= 0 ? questionList->item(row) : nullptr;
    if (!item)
        return;
    questionList->setCurrentRow(row);
    // The item holds the bank question index, not its row; the view builds the address from it
    // with bankQuestionAddress.
    const int index = item->data(Qt::UserRole).toInt();
    questionView->showQuestion(index, core::atlasQuestionText(index));
}

} // namespace kestrova::study
