// "在手机上继续" against the real stack: the window's QR code, read back by a real decoder, is the
// single-use log-in link the study service made for this learner; it leaves the screen when its two
// minutes are up, and a fresh one is made on request. Nobody logged in: the window says so.
#include "StudyStack.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <core/SessionState.h>
#include <deployment/DeploymentDefaults.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <net/HttpClient.h>
#include <study/PhoneLinkWindow.h>
#include <study/StudyModule.h>
#include <study/StudyWindow.h>
#include <ui/Async.h>
#include <ui/RecordingPlatform.h>

namespace kestrova::study {
namespace {

using core::session;
using test::StudyStack;

constexpr int kWaitMs = 60000;

// What a phone's camera would read from the code: zbar's decoding of the image.
std::string decoded(const QImage& code)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        return "(zbarimg missing)";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("code.png"));
    if (!code.save(file))
        return "(not saved)";
    QProcess process;
    process.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    process.waitForFinished(30000);
    return process.readAllStandardOutput().trimmed().toStdString();
}

class PhoneLinkWindowTest : public ::testing::Test
{
protected:
    StudyStack& stack = StudyStack::instance();
    ui::RecordingPlatform platform; // message boxes are recorded, never shown
    ProgramStudy record;

    void SetUp() override
    {
        core::resetSession();
        stack.connectClient();
        net::clearCookies();
        session().remoteValue9 = std::string(deployment::stack::kBankLabel);
    }
    void TearDown() override
    {
        ui::networkPool().waitForDone(30000);
        record.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(PhoneLinkWindowTest, TheCodeIsTheLearnersOneTimeLinkForTwoMinutes)
{
    ASSERT_TRUE(stack.logIn("phone"));
    session().userName = "phone";
    core::StudyClient* client = record.startFor("phone");
    ASSERT_NE(client, nullptr);

    std::int64_t now = 1000000;
    auto* window =
        new PhoneLinkWindow(nullptr, client->lease()); // deleted at the end, before the clock it reads
    window->clock = [&now] { return now; };
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isRequesting(); }, kWaitMs));
    ASSERT_TRUE(window->link().has_value()) << window->statusLabel->caption();

    const std::string url = window->link()->url;
    const std::string start = "http://127.0.0.1:" + std::to_string(stack.stack().port()) + "/web/link/";
    EXPECT_EQ(url.substr(0, start.size()), start);
    EXPECT_EQ(decoded(window->codeImage()), url);
    EXPECT_EQ(window->addressLabel->caption(), url);
    EXPECT_EQ(window->secondsLeft(), 120);

    // Two minutes on, the stack would refuse it: no code stays on screen.
    now += 119000;
    QTest::qWait(1100);
    EXPECT_EQ(window->secondsLeft(), 1);
    EXPECT_FALSE(window->codeImage().isNull());
    now += 1000;
    QTest::qWait(1100);
    EXPECT_EQ(window->secondsLeft(), 0);
    EXPECT_TRUE(window->codeImage().isNull());
    EXPECT_FALSE(window->link().has_value());
    EXPECT_EQ(window->statusLabel->caption(), GBK("二维码已过期，请点“重新生成”。"));

    // A fresh link, not the old one again.
    QTest::mouseClick(window->renewButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isRequesting() && window->link(); }, kWaitMs));
    EXPECT_NE(window->link()->url, url);
    EXPECT_EQ(decoded(window->codeImage()), window->link()->url);
    delete window;
}

TEST_F(PhoneLinkWindowTest, NobodyLoggedInOrALostSessionIsSaidPlainly)
{
    {
        PhoneLinkWindow nobody(nullptr, nullptr);
        EXPECT_EQ(nobody.statusLabel->caption(), GBK("请先登录。"));
        EXPECT_FALSE(nobody.renewButton->isEnabled());
    }
    ASSERT_TRUE(stack.logIn("phone-lost"));
    session().userName = "phone-lost";
    core::StudyClient* client = record.startFor("phone-lost");
    net::clearCookies(); // the session is gone from the client's store
    PhoneLinkWindow window(nullptr, client->lease());
    ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.isRequesting(); }, kWaitMs));
    EXPECT_FALSE(window.link().has_value());
    EXPECT_TRUE(window.codeImage().isNull());
    EXPECT_EQ(window.statusLabel->caption(), core::phoneLinkFailure(core::StudyStatus::NotLoggedIn));
}

TEST_F(PhoneLinkWindowTest, TheStudyCentresButtonOpensOneWindowWithAFreshCode)
{
    ASSERT_TRUE(stack.logIn("phone-button"));
    session().userName = "phone-button";
    core::StudyClient* client = record.startFor("phone-button");
    QTemporaryDir dir;
    StudyWindow study(client);
    study.settings = core::SettingsFile(std::filesystem::path(dir.path().toStdString()) / "settings");
    ASSERT_TRUE(study.open());
    EXPECT_EQ(study.phoneButton->caption(), GBK("在手机上继续"));

    QTest::mouseClick(study.phoneButton, Qt::LeftButton);
    auto* window = dynamic_cast<PhoneLinkWindow*>(study.phoneLinkWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("phoneLinkWindow"));
    ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isRequesting() && window->link(); }, kWaitMs));
    const std::string first = window->link()->url;
    EXPECT_EQ(decoded(window->codeImage()), first);

    // Pressed again: the same window, with a link of its own (the first may have been scanned).
    QTest::mouseClick(study.phoneButton, Qt::LeftButton);
    EXPECT_EQ(study.phoneLinkWindow(), window);
    ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isRequesting() && window->link(); }, kWaitMs));
    EXPECT_NE(window->link()->url, first);
    EXPECT_TRUE(platform.messages.empty());
    study.close();
}

} // namespace
} // namespace kestrova::study
