// The client's --version and --help answer on standard output before the toolkit starts: they work
// on a machine without a display (a package's build or install checks, a server).
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

struct Answer
{
    bool ended = false;
    int exitCode = -1;
    QByteArray out;
};

// Runs the real client with one argument where no display exists: the X11 platform is asked for
// and DISPLAY is unset, so a client that started its toolkit first would fail instead of answering.
Answer runWithoutDisplay(const QString& argument)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("KESTROVA_GATEWAY", "127.0.0.1:1"); // nothing may be asked of a stack either
    QProcess client;
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral(KESTROVA_CLIENT_PATH), {argument});
    Answer answer;
    answer.ended = client.waitForFinished(30000);
    if (!answer.ended) {
        client.kill();
        client.waitForFinished();
        return answer;
    }
    answer.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    answer.out = client.readAllStandardOutput();
    return answer;
}

TEST(ClientCommandLine, VersionAndHelpNeedNoDisplay)
{
    if (QStringLiteral(KESTROVA_CLIENT_PATH).isEmpty())
        GTEST_SKIP() << "the client is not built";
    const Answer version = runWithoutDisplay(QStringLiteral("--version"));
    ASSERT_TRUE(version.ended);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.toStdString(), "kestrova " KESTROVA_VERSION "\n");

    const Answer help = runWithoutDisplay(QStringLiteral("--help"));
    ASSERT_TRUE(help.ended);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: kestrova")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("KESTROVA_GATEWAY"));
}

} // namespace
} // namespace kestrova::app
