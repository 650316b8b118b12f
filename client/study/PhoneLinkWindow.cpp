/*
 * Shows a QR code for a single-use phone log-in link and counts down the time it stays valid. The
 * constructor builds the window and calls requestLink, which asks the StudyClient through the
 * lease from a background task; showLink receives that read, draws the code with qrCodeImage and
 * sets the expiry from the clock. tick, run at once and then every second by the timer, turns the
 * milliseconds left into whole seconds and wipes the code, link and address once they reach zero.
 * m_requesting lets only one request be outstanding at a time.
 */
#include "PhoneLinkWindow.h"

#include "StudyWidgets.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>
#include <qrencode.h>
#include <ui/Async.h>
#include <utility>

namespace kestrova::study {
namespace {

// White modules left on each side of the code, added to both dimensions of the image.
constexpr int kQuietModules = 4;
// Pixels per module when the window draws its code.
constexpr int kModuleScale = 6;

struct QrCodeFree
{
    // Lets unique_ptr release the encoder's result with QRcode_free, so every return path frees
    // it.
    void operator()(QRcode* code) const { QRcode_free(code); }
};

std::int64_t steadyMilliseconds()
{
    // Started once, on the first call; later calls give the time since then, and only differences
    // between readings are used.
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

} // namespace

QImage qrCodeImage(const std::string& text, int scale)
{
    // Empty text or a scale below 1 gives the same null image as a failed encoding.
    if (text.empty() || scale < 1)
        return {};
    // Version 0 lets libqrencode pick the smallest version that fits the bytes at error correction
    // level M.
    const std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M));
    if (!code)
        return {};
    const int modules = code->width;
    // For example a code 25 modules wide at scale 6 gives (25 + 2 * 4) * 6 = 198 pixels a side.
    const int side = (modules + 2 * kQuietModules) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1) // the low bit: a dark module
                painter.fillRect((x + kQuietModules) * scale, (y + kQuietModules) * scale, scale, scale,
                                 Qt::black);
    return image;
}

// The clock starts as the steady one; a test can swap it before the first tick.
PhoneLinkWindow::PhoneLinkWindow(QWidget* parent, std::shared_ptr<core::StudyClientLease> lease)
    : QWidget(parent, Qt::Window), clock(steadyMilliseconds), m_lease(std::move(lease))
{
    setObjectName(QStringLiteral("phoneLinkWindow"));
    // Closing the window deletes it, and its timer and labels with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(qt(GBK("在手机上继续")));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new ui::Label(this, "phoneLinkIntro", 0, 0, 360, 48,
                                GBK("用手机扫描下面的二维码，在手机浏览器里打开学习中心，"
                                    "不用输入密码，做题记录与电脑上的相同。"));
    intro->setWordWrap(true);
    codeLabel = new QLabel(this);
    codeLabel->setObjectName(QStringLiteral("phoneLinkCode"));
    codeLabel->setAlignment(Qt::AlignCenter);
    codeLabel->setMinimumSize(260, 260);
    statusLabel = new ui::Label(this, "phoneLinkStatus", 0, 0, 360, 24);
    statusLabel->setWordWrap(true);
    addressLabel = new ui::Label(this, "phoneLinkAddress", 0, 0, 360, 24);
    addressLabel->setWordWrap(true);
    addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour::kMuted));
    renewButton = new ui::Button(this, "phoneLinkRenew", 0, 0, 120, 30, GBK("重新生成"));
    renewButton->onClick = [this] { requestLink(); };
    // The size rule is appended, so the address label keeps the colour rule set just above.
    for (QWidget* line : {static_cast<QWidget*>(intro), static_cast<QWidget*>(statusLabel),
                          static_cast<QWidget*>(addressLabel), static_cast<QWidget*>(renewButton)})
        line->setStyleSheet(line->styleSheet() + QStringLiteral(" font-size: 12pt;"));
    layout->addWidget(intro);
    layout->addWidget(codeLabel, 1);
    layout->addWidget(statusLabel);
    layout->addWidget(addressLabel);
    layout->addWidget(renewButton, 0, Qt::AlignHCenter);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    // A link is asked for at once, so the window opens straight to a code without a click.
    requestLink();
}

void PhoneLinkWindow::requestLink()
{
    // A click while a request is out is dropped.
    if (m_requesting)
        return;
    // Without a lease the renew button stays disabled, since showLink alone enables it again.
    if (!m_lease) {
        statusLabel->setCaption(GBK("请先登录。"));
        renewButton->setDisabled(true);
        return;
    }
    m_requesting = true;
    renewButton->setDisabled(true);
    statusLabel->setCaption(GBK("正在生成二维码……"));
    // The worker gets its own copy of the shared lease and does not read it through this.
    auto lease = m_lease;
    ui::runInBackground(
        this,
        [lease] {
            auto read = lease->with([](core::StudyClient& client) { return client.phoneLink(); });
            // An empty result from the lease becomes a default StudyRead, which showLink judges by
            // ok().
            return read ? *read : core::StudyRead<core::PhoneLink>{};
        },
        [this](core::StudyRead<core::PhoneLink> read) { showLink(read); });
}

void PhoneLinkWindow::showLink(const core::StudyRead<core::PhoneLink>& read)
{
    // Done on every outcome, so another link can be asked for whatever this one brought.
    m_requesting = false;
    renewButton->setDisabled(false);
    // A failed read leaves nothing that could be scanned: link, image and address are cleared and
    // the countdown stops at 0.
    if (!read.ok()) {
        m_link.reset();
        m_code = {};
        codeLabel->clear();
        addressLabel->setCaption({});
        statusLabel->setCaption(core::phoneLinkFailure(read.status));
        m_timer->stop();
        m_secondsLeft = 0;
        return;
    }
    m_code = qrCodeImage(read.value.url, kModuleScale);
    // A link that cannot be encoded is reported as a bad answer from the service.
    if (m_code.isNull()) {
        m_link.reset();
        statusLabel->setCaption(core::phoneLinkFailure(core::StudyStatus::BadAnswer));
        return;
    }
    m_link = read.value;
    codeLabel->setPixmap(QPixmap::fromImage(m_code));
    addressLabel->setCaption(read.value.url);
    // For example expiresInSeconds 120 puts the expiry 120000 ms past now; the multiplication is
    // done in 64 bits.
    m_expiresAt = clock() + std::int64_t{read.value.expiresInSeconds} * 1000;
    // Ticking before the timer starts shows the seconds at once instead of a second later, and a
    // link that arrives already expired is cleared at once.
    tick();
    m_timer->start();
}

void PhoneLinkWindow::tick()
{
    const std::int64_t left = m_expiresAt - clock();
    // Rounds up: 1500 ms left shows 2, 1000 shows 1, 1 still shows 1; only nothing left gives 0,
    // so a link that still works never reads 0 seconds.
    m_secondsLeft = left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
    if (m_secondsLeft == 0) {
        // A link past its time is refused by the stack: no code stays on screen that cannot work.
        m_timer->stop();
        m_link.reset();
        m_code = {};
        codeLabel->clear();
        addressLabel->setCaption({});
        statusLabel->setCaption(GBK("二维码已过期，请点“重新生成”。"));
        return;
    }
    statusLabel->setCaption(GBK("二维码只能用一次，") + std::to_string(m_secondsLeft) + GBK(" 秒内有效。"));
}

} // namespace kestrova::study
