// "在手机上继续": a window of its own with a QR code that carries the learner to the web study
// centre on their phone. The code holds a single-use log-in link the study service made for this
// user (valid two minutes); the window counts the time down and makes a fresh link on request or
// when the old one has run out. The link is asked for off the UI thread, through the StudyClient's
// lease, like every read of the study centre.
#pragma once

#include <QImage>
#include <QWidget>
#include <core/PhoneLink.h>
#include <core/StudyClient.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <ui/Controls.h>

class QLabel;
class QTimer;

namespace kestrova::study {

// The modules of a QR code for text (error correction M), each drawn as a square of scale pixels
// with a quiet zone of four modules around; a null image when the text cannot be encoded.
QImage qrCodeImage(const std::string& text, int scale);

class PhoneLinkWindow final : public QWidget
{
public:
    // lease may be nullptr (nobody logged in): the window then says so.
    PhoneLinkWindow(QWidget* parent, std::shared_ptr<core::StudyClientLease> lease);

    // Asks the study service for a fresh link (in the background).
    void requestLink();
    // Seconds the shown link has left (0: none shown, or run out).
    int secondsLeft() const { return m_secondsLeft; }
    const std::optional<core::PhoneLink>& link() const { return m_link; }
    bool isRequesting() const { return m_requesting; }
    // The code as drawn (tests decode it).
    const QImage& codeImage() const { return m_code; }

    QLabel* codeLabel;
    ui::Label* statusLabel;
    ui::Label* addressLabel;
    ui::Button* renewButton;

    // The clock the countdown reads (milliseconds; a steady clock unless a test sets one).
    std::function<std::int64_t()> clock;

private:
    void showLink(const core::StudyRead<core::PhoneLink>& read);
    void tick();

    std::shared_ptr<core::StudyClientLease> m_lease;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<core::PhoneLink> m_link;
    QImage m_code;
    QTimer* m_timer;
    std::int64_t m_expiresAt = 0;
    int m_secondsLeft = 0;
    bool m_requesting = false;
};

} // namespace kestrova::study
