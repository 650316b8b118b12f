/*
 * Puts the picture box and the browser view of a question in one fixed 320 by 200 slot, showing at
 * most one of them and hiding the whole widget when neither has anything to show. showFor always
 * clears first, then either decodes a still picture from the bytes the owner fetched or points the
 * browser view at the clip's address. The unscaled image stays in m_full for enlarge, which opens
 * it in a separate window; m_window tracks that window and is reset both when clear closes it and
 * when the user does.
 */
#include "QuestionMedia.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <ui/Boundary.h>
#include <ui/Drawing.h>

namespace kestrova::study {

QuestionMedia::QuestionMedia(QWidget* parent, const std::string& name) : QWidget(parent), m_name(name)
{
    // Every object name here starts with name: "drill" gives drillMedia, drillPicture,
    // drillMediaView and, later, drillPictureWindow.
    setObjectName(QString::fromStdString(name + "Media"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    picture = new ui::PictureBox(this, (name + "Picture").c_str(), 0, 0, kWidth, kHeight);
    picture->setFixedSize(kWidth, kHeight);
    picture->setAlignment(Qt::AlignCenter);
    picture->setCursor(Qt::PointingHandCursor);
    picture->setToolTip(ui::toQt(GBK("点一下看大图")));
    // Both children and the widget start hidden; showFor shows only what the question has.
    picture->hide();
    mediaView = new ui::BrowserView(this, (name + "MediaView").c_str(), 0, 0, kWidth, kHeight);
    mediaView->setFixedSize(kWidth, kHeight);
    mediaView->hide();
    layout->addWidget(picture);
    layout->addWidget(mediaView);
    layout->addStretch(1);
    // A left press on the fitted picture opens it at full size.
    picture->onLeftPress = [this] { enlarge(); };
    QWidget::hide();
}

void QuestionMedia::showFor(const core::Question& question, const std::string& pictureBytes)
{
    // Clearing first means no picture, clip or enlarged window is left over from the previous
    // question.
    clear();
    switch (question.pictureKind) {
    case core::PictureKind::Still: {
        m_full = ui::decodePicture(pictureBytes);
        // Bytes that do not decode leave the widget hidden and hasPicture false.
        if (m_full.isNull())
            return;
        QPixmap pixmap = QPixmap::fromImage(m_full);
        // Only larger pictures shrink, keeping their shape: 640 by 300 scales by the smaller
        // factor 0.5 to 320 by 150; a smaller one stays at its own size, centred.
        if (pixmap.width() > kWidth || pixmap.height() > kHeight)
            pixmap = pixmap.scaled(kWidth, kHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture->setPixmap(pixmap);
        picture->show();
        QWidget::show();
        return;
    }
    case core::PictureKind::Flash:
        mediaView->show();
        // The clip's address comes from the question's picture field.
        mediaView->setAddress(question.picture);
        QWidget::show();
        return;
    case core::PictureKind::None:
        // A question with neither stays hidden after the clear above.
        return;
    }
}

void QuestionMedia::clear()
{
    // An empty m_full makes hasPicture false and enlarge return at once.
    m_full = {};
    picture->clear();
    picture->hide();
    if (mediaView->hasEngineView())
        mediaView->setAddress("about:blank"); // a clip stops with its question
    mediaView->hide();
    // The window was made with WA_DeleteOnClose, so closing it deletes it; the pointer is dropped
    // at once.
    if (m_window) {
        m_window->close(); // deletes itself
        m_window = nullptr;
    }
    QWidget::hide();
}

void QuestionMedia::enlarge()
{
    // Only a decoded still picture can be enlarged.
    if (m_full.isNull())
        return;
    if (!m_window) {
        // A window of its own, made with the first click and gone with the question view.
        auto* window = new QWidget(this, Qt::Window);
        window->setObjectName(QString::fromStdString(m_name + "PictureWindow"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(ui::toQt(GBK("题目图片")));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(window);
        scroll->setObjectName(QString::fromStdString(m_name + "PictureScroll"));
        scroll->setAlignment(Qt::AlignCenter);
        auto* full = new QLabel;
        full->setObjectName(QString::fromStdString(m_name + "PictureFull"));
        scroll->setWidget(full);
        layout->addWidget(scroll);
        m_window = window;
        // The comparison keeps the destruction of an older window from wiping the pointer to a
        // newer one.
        connect(window, &QObject::destroyed, this, [this, window] {
            if (m_window == window)
                m_window = nullptr;
        });
    }
    // The label is found again by the object name given when the window was made.
    auto* full = m_window->findChild<QLabel*>(QString::fromStdString(m_name + "PictureFull"));
    full->setPixmap(QPixmap::fromImage(m_full));
    full->resize(m_full.size());
    // As large as the picture, within the screen.
    QSize size = m_full.size() + QSize(4, 4);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    m_window->resize(size);
    // Raising and activating also bring an already open window to the front on a later click.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace kestrova::study
