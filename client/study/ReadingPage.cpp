/*
 * Reading mode as two widgets. AnswerView fetches one bank question off the UI thread and shows it
 * with its right options marked, the answer line and the explanation. ReadingPage reads a
 * subject's chapters through the lease, fills the chapter box and steps through the open chapter's
 * question indexes. Data flows reload, then openChapter, then showAt, then
 * AnswerView::showQuestion, then the worker fetch, then present. Each widget keeps a generation
 * counter, so only the reply to its latest request is applied, and showNothing also invalidates a
 * load still out.
 */
#include "ReadingPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <core/PracticeFlow.h>
#include <core/SessionState.h>
#include <core/StudyPages.h>
#include <core/StudyPractice.h>
#include <net/Deployment.h>
#include <ui/Async.h>
#include <ui/Drawing.h>
#include <ui/Platform.h>

namespace kestrova::study {
namespace {

// The picture and the clip view share this fixed box; larger stills are scaled down to fit it.
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;
constexpr int kLeftKey = 0x25; // VK_LEFT

// Child objectNames are the view's name plus a role: "reading" and "Heading" give
// "readingHeading".
std::string named(const std::string& view, const char* role)
{
    return view + role;
}

// What the worker hands back to the UI thread: the raw question body and, only for a still
// picture, the picture's bytes.
struct Fetched
{
    std::string body;
    std::string picture;
};

} // namespace

// Built by core::questionAddress from the deployment's bank host head and tail and the session's
// remoteValue9, all read at each call.
std::string bankQuestionAddress(int index)
{
    const net::Deployment& values = net::deployment();
    return core::questionAddress(values.bankHostHead, core::session().remoteValue9, values.bankHostTail,
                                 index);
}

// The same parts as bankQuestionAddress, joined around an image name by core::atlasImageAddress.
std::string bankPictureAddress(const std::string& image)
{
    const net::Deployment& values = net::deployment();
    return core::atlasImageAddress(values.bankHostHead, core::session().remoteValue9, values.bankHostTail,
                                   image);
}

// ---- AnswerView ----

AnswerView::AnswerView(QWidget* parent, const std::string& name) : QWidget(parent)
{
    setObjectName(QString::fromStdString(name));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A long explanation in a small window scrolls rather than overlaps.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QString::fromStdString(named(name, "Scroll")));
    // With a resizable widget the content follows the scroll area's size, so wrapped labels reflow
    // instead of widening the page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QString::fromStdString(named(name, "Content")));
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto* layout = new QVBoxLayout(content);

    headingLabel = new ui::Label(content, named(name, "Heading").c_str(), 0, 0, 300, 20);
    questionLabel = new ui::Label(content, named(name, "Question").c_str(), 0, 0, 400, 80);
    questionLabel->setWordWrap(true);
    questionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    questionLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    picture =
        new ui::PictureBox(content, named(name, "Picture").c_str(), 0, 0, kPictureWidth, kPictureHeight);
    // Both media widgets keep one fixed size and start hidden; present shows at most one of them.
    picture->setFixedSize(kPictureWidth, kPictureHeight);
    picture->setAlignment(Qt::AlignCenter);
    picture->hide();
    mediaView =
        new ui::BrowserView(content, named(name, "MediaView").c_str(), 0, 0, kPictureWidth, kPictureHeight);
    mediaView->setFixedSize(kPictureWidth, kPictureHeight);
    mediaView->hide();
    auto* media = new QHBoxLayout;
    media->addWidget(picture);
    media->addWidget(mediaView);
    media->addStretch(1);
    layout->addWidget(headingLabel);
    layout->addWidget(questionLabel);
    layout->addLayout(media);
    // Four option labels named Option1 to Option4 (i + 1), hidden until present fills them.
    for (std::size_t i = 0; i < optionLabels.size(); ++i) {
        optionLabels[i] = new ui::Label(
            content, named(name, ("Option" + std::to_string(i + 1)).c_str()).c_str(), 0, 0, 400, 24);
        optionLabels[i]->setWordWrap(true);
        optionLabels[i]->hide();
        layout->addWidget(optionLabels[i]);
    }
    answerLabel = new ui::Label(content, named(name, "Answer").c_str(), 0, 0, 400, 24);
    explanationLabel = new ui::Label(content, named(name, "Explanation").c_str(), 0, 0, 400, 60);
    explanationLabel->setWordWrap(true);
    explanationLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(answerLabel);
    layout->addWidget(explanationLabel);
    layout->addStretch(1);
    // Applies the starting font size before any question is shown.
    applyStyles();
}

// Without an address hook the url is empty, the worker returns an empty Fetched, parsing fails and
// the view shows the load-failed message.
void AnswerView::showQuestion(int index, const Text& heading)
{
    const std::string url = address ? address(index) : std::string();
    // The reply compares this number with m_generation, so a reply to an earlier request, or one
    // overtaken by showNothing, is dropped.
    const int generation = ++m_generation;
    m_loading = true;
    ui::runInBackground(
        this,
        [fetcher = fetch, url] {
            Fetched fetched;
            if (!fetcher || url.empty())
                return fetched;
            fetched.body = fetcher(url);
            // Parsed on the worker only to learn whether a still picture needs a second fetch; the
            // UI thread parses the body again to keep the question.
            const std::optional<core::Question> parsed = core::parseQuestion(fetched.body);
            // Flash clips are not fetched here; the media view loads question.picture itself in
            // present.
            if (parsed && parsed->pictureKind == core::PictureKind::Still)
                fetched.picture = fetcher(parsed->picture);
            return fetched;
        },
        [this, generation, index, heading](Fetched fetched) {
            if (generation != m_generation)
                return; // another question was asked for meanwhile
            // m_loading is cleared only by the reply to the current request.
            m_loading = false;
            std::optional<core::Question> parsed = core::parseQuestion(fetched.body);
            // On a failed parse showNothing also resets m_question and m_index, and onShown
            // reports the index as not loaded.
            if (!parsed) {
                showNothing(core::questionLoadFailedMessage());
                if (onShown)
                    onShown(index, false);
                return;
            }
            m_question = std::move(parsed);
            m_index = index;
            present(heading, fetched.picture);
            if (onShown)
                onShown(index, true);
        });
}

// Leaves only the note in the question label; heading, picture, clip, options, answer and
// explanation are hidden or cleared.
void AnswerView::showNothing(const Text& note)
{
    ++m_generation; // a load still out is no longer wanted
    m_loading = false;
    m_question.reset();
    m_index = 0;
    headingLabel->setCaption({});
    questionLabel->setCaption(note);
    picture->hide();
    mediaView->hide();
    for (ui::Label* option : optionLabels)
        option->hide();
    answerLabel->setCaption({});
    explanationLabel->setCaption({});
}

void AnswerView::present(const Text& heading, const std::string& pictureBytes)
{
    // Precondition: m_question is set; present runs only after a successful parse.
    const core::Question& question = *m_question;
    headingLabel->setCaption(heading);
    questionLabel->setCaption(question.question);
    switch (question.pictureKind) {
    case core::PictureKind::Still: {
        mediaView->hide();
        QPixmap pixmap = QPixmap::fromImage(ui::decodePicture(pictureBytes));
        // Missing or undecodable bytes give a null pixmap, and the picture is cleared and hidden
        // rather than keeping the previous question's.
        if (pixmap.isNull()) {
            picture->clear();
            picture->hide();
            break;
        }
        // Only larger pictures shrink, keeping their proportions: 640×400 becomes 320×200 and
        // 640×200 becomes 320×100; smaller ones keep their own size.
        if (pixmap.width() > kPictureWidth || pixmap.height() > kPictureHeight)
            pixmap =
                pixmap.scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture->setPixmap(pixmap);
        picture->show();
        break;
    }
    case core::PictureKind::Flash:
        picture->hide();
        mediaView->show();
        mediaView->setAddress(question.picture);
        break;
    case core::PictureKind::None:
        picture->hide();
        mediaView->hide();
        break;
    }
    // Only four options fit; with fewer, the rest are hidden and their mark cleared so applyStyles
    // does not colour them.
    const std::vector<core::ReadingOption> options = core::readingOptions(question);
    for (std::size_t i = 0; i < optionLabels.size(); ++i) {
        ui::Label* label = optionLabels[i];
        if (i >= options.size()) {
            label->hide();
            label->setProperty("mark", QString());
            continue;
        }
        // Right options are prefixed with a check mark and the others with blank padding.
        label->setCaption((options[i].right ? GBK("√ ") : GBK("　 ")) + options[i].caption);
        // applyStyles reads this property to colour the right options.
        label->setProperty("mark", options[i].right ? QStringLiteral("right") : QString());
        label->show();
    }
    answerLabel->setCaption(core::readingAnswerLine(question));
    explanationLabel->setCaption(GBK("解释：") + question.explanation);
    // Restyled after the marks change, since each option's style depends on its mark.
    applyStyles();
}

void AnswerView::setFontSize(int points)
{
    m_fontSize = points;
    applyStyles();
}

void AnswerView::applyStyles()
{
    // Colours and sizes by style sheet: the program's skin styles every label, and a widget's own
    // sheet wins over it.
    const QString size = QStringLiteral("font-size: %1pt;").arg(m_fontSize);
    questionLabel->setStyleSheet(QStringLiteral("color: #0000FF; ") + size);
    // Options marked "right" get green bold text on top of the size; the others get the size
    // alone.
    for (ui::Label* option : optionLabels)
        option->setStyleSheet(option->property("mark").toString() == QStringLiteral("right")
                                  ? size + QStringLiteral(" color: #008000; font-weight: bold;")
                                  : size);
    answerLabel->setStyleSheet(size + QStringLiteral(" color: #008000; font-weight: bold;"));
    explanationLabel->setStyleSheet(size);
}

// ---- ReadingPage ----

ReadingPage::ReadingPage(QWidget* parent, std::shared_ptr<core::StudyClientLease> lease, FetchFunction fetch,
                         int subject, int fontSize)
    : QWidget(parent), m_lease(std::move(lease)), m_subject(subject)
{
    setObjectName(QStringLiteral("readingPage"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* chapterLabel = new ui::Label(this, "readingChapterLabel", 0, 0, 44, 24, GBK("章节："));
    chapterBox = new QComboBox(this);
    chapterBox->setObjectName(QStringLiteral("readingChapterBox"));
    chapterBox->setMinimumWidth(260);
    previousButton = new ui::Button(this, "readingPreviousButton", 0, 0, 80, 28, GBK("上一题"));
    nextButton = new ui::Button(this, "readingNextButton", 0, 0, 80, 28, GBK("下一题"));
    positionLabel = new ui::Label(this, "readingPosition", 0, 0, 240, 24);
    top->addWidget(chapterLabel);
    top->addWidget(chapterBox);
    top->addSpacing(16);
    top->addWidget(previousButton);
    top->addWidget(nextButton);
    top->addSpacing(16);
    top->addWidget(positionLabel);
    top->addStretch(1);
    layout->addLayout(top);
    noteLabel = new ui::Label(this, "readingNote", 0, 0, 600, 20,
                              GBK("背题模式：答案和解释直接显示，不用作答，也不记入学习记录。"));
    noteLabel->setStyleSheet(QStringLiteral("color: #806000;"));
    layout->addWidget(noteLabel);
    view = new AnswerView(this, "reading");
    // The view fetches through the window's hook and addresses questions with bankQuestionAddress.
    view->fetch = std::move(fetch);
    view->address = [](int index) { return bankQuestionAddress(index); };
    view->setFontSize(fontSize);
    layout->addWidget(view, 1);

    // Code that sets the box itself blocks its signals, so this handler runs only for the
    // learner's choice.
    connect(chapterBox, &QComboBox::currentIndexChanged, this, [this](int row) { openChapter(row); });
    previousButton->onClick = [this] { previous(); };
    nextButton->onClick = [this] { next(); };
    // Both stay disabled until a chapter with questions opens.
    previousButton->setDisabled(true);
    nextButton->setDisabled(true);
}

void ReadingPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The chapters are read when the page is first shown, not for a window that never shows it.
    if (m_reads == 0 && !m_reading)
        reload();
}

void ReadingPage::setSubject(int subject)
{
    // The same subject again changes nothing.
    if (subject == m_subject)
        return;
    m_subject = subject;
    // A page never read and not visible waits for its first show, which reads m_subject as it is
    // then.
    if (m_reads > 0 || m_reading || isVisible())
        reload();
}

void ReadingPage::setFetch(FetchFunction fetch)
{
    view->fetch = std::move(fetch);
}

void ReadingPage::reload()
{
    // Without a lease nothing is read and m_reads stays 0, so the next show tries again.
    if (!m_lease) {
        view->showNothing(GBK("登录后才能背题：章节要从学习记录里读出来。"));
        return;
    }
    // Only the reply carrying the newest number is applied.
    const int generation = ++m_readGeneration;
    m_reading = true;
    view->showNothing(GBK("正在读取章节……"));
    ui::runInBackground(
        this,
        [lease = m_lease, chosen = m_subject] {
            return lease->with([chosen](core::StudyClient& client) { return client.chapters(chosen); })
                .value_or(core::StudyRead<std::vector<core::Chapter>>{});
        },
        [this, generation](core::StudyRead<std::vector<core::Chapter>> read) {
            if (generation != m_readGeneration)
                return; // the subject changed meanwhile: a newer reading answers it
            m_reading = false;
            // m_reads counts every reply that was applied, failures included.
            ++m_reads;
            if (!read.ok()) {
                view->showNothing(read.status == core::StudyStatus::NotLoggedIn
                                      ? GBK("登录已失效：请重新登录后再背题。")
                                      : GBK("暂时连不上服务器，请稍后再试。"));
                return;
            }
            m_chapters = std::move(read.value);
            {
                // The box is refilled with its signals blocked so that clear and addItem do not
                // open chapters halfway; each entry is the title followed by its question count.
                const QSignalBlocker quiet(chapterBox);
                chapterBox->clear();
                for (const core::Chapter& chapter : m_chapters)
                    chapterBox->addItem(ui::toQt(chapter.title + GBK("（") +
                                                 std::to_string(chapter.questions.size()) + GBK("题）")));
            }
            // The first chapter is opened explicitly; an empty list opens none and shows the
            // no-questions message.
            openChapter(m_chapters.empty() ? -1 : 0);
        });
}

void ReadingPage::openChapter(int row)
{
    // Any row outside the list, such as the -1 a cleared box reports, leaves no chapter open and
    // disables both buttons.
    if (row < 0 || row >= static_cast<int>(m_chapters.size())) {
        m_chapter = -1;
        positionLabel->setCaption({});
        previousButton->setDisabled(true);
        nextButton->setDisabled(true);
        view->showNothing(GBK("这里还没有题目。"));
        return;
    }
    // When the call comes from code the box is moved to the row silently; from the box's own
    // signal it already shows that row.
    if (chapterBox->currentIndex() != row) {
        const QSignalBlocker quiet(chapterBox);
        chapterBox->setCurrentIndex(row);
    }
    m_chapter = row;
    showAt(0);
}

const std::vector<int>* ReadingPage::openQuestions() const
{
    // No open chapter gives nullptr.
    if (m_chapter < 0 || m_chapter >= static_cast<int>(m_chapters.size()))
        return nullptr;
    return &m_chapters[static_cast<std::size_t>(m_chapter)].questions;
}

void ReadingPage::showAt(std::size_t position)
{
    const std::vector<int>* questions = openQuestions();
    // A chapter without questions is treated as no chapter.
    if (!questions || questions->empty()) {
        openChapter(-1);
        return;
    }
    // Positions are clamped to the last question and shown one-based: position 7 in a chapter of 5
    // becomes 4, labelled by positionText(5, 5), with next disabled and previous enabled.
    m_position = std::min(position, questions->size() - 1);
    const int index = (*questions)[m_position];
    const Text where = core::positionText(m_position + 1, questions->size());
    positionLabel->setCaption(where);
    previousButton->setDisabled(m_position == 0);
    nextButton->setDisabled(m_position + 1 >= questions->size());
    // The heading adds the bank index to the position, for example position text then "(题号123)".
    view->showQuestion(index, where + "  (" + GBK("题号") + std::to_string(index) + ")");
}

void ReadingPage::next()
{
    const std::vector<int>* questions = openQuestions();
    // At the last question next does nothing, as previous does at the first.
    if (questions && m_position + 1 < questions->size())
        showAt(m_position + 1);
}

void ReadingPage::previous()
{
    if (openQuestions() && m_position > 0)
        showAt(m_position - 1);
}

bool ReadingPage::handleKey(int windowsKeyCode)
{
    // Left is checked before drillKey, so it always means previous.
    if (windowsKeyCode == kLeftKey) {
        previous();
        return true;
    }
    switch (core::drillKey(windowsKeyCode).action) {
    // Nothing is answered here, so drillKey's Submit and Next both move on; other keys return
    // false and are left to the window.
    case core::DrillKey::Action::Submit:
    case core::DrillKey::Action::Next:
        next();
        return true;
    default:
        return false;
    }
}

} // namespace kestrova::study
