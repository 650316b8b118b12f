#include "DesktopKeyring.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <cstdio>
#include <qt6keychain/keychain.h>
#include <text/TextOps.h>

namespace kestrova::keyring {
namespace {

using core::KeyringAnswer;
using core::Text;
using Answer = core::PasswordKeyring::Answer;

const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");

// The entry's key is the user name as the desktop's keyring tools show it (UTF-8); a name that is
// not valid GBK keeps its bytes, in hex, so that two such names never share an entry.
QString entryKey(const Text& userName)
{
    const std::string utf8 = text::fromGbk(userName);
    if (!utf8.empty() || userName.empty())
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return QStringLiteral("gbk:") + QString::fromLatin1(QByteArray(userName.data(), userName.size()).toHex());
}

// One call to the bus daemon, answered through the event loop.
void askBus(const QDBusConnection& bus, const QString& method, const QVariantList& arguments,
            std::function<void(const QDBusMessage&)> then)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         then(finished->reply());
                     });
}

// Whether a Secret Service answers on the session bus: running now, or one the bus starts on
// demand. QtKeychain reports a missing bus, a missing service and a refusing service alike.
void secretServiceReachable(std::function<void(bool)> then)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return then(false);
    askBus(bus, QStringLiteral("NameHasOwner"), {kSecretServiceName},
           [bus, then = std::move(then)](const QDBusMessage& owned) {
               if (owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty() &&
                   owned.arguments().first().toBool())
                   return then(true);
               askBus(bus, QStringLiteral("ListActivatableNames"), {}, [then](const QDBusMessage& names) {
                   then(names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
                        names.arguments().first().toStringList().contains(kSecretServiceName));
               });
           });
}

// Hands a finished job's outcome to its caller.
void answer(const QKeychain::Job& job, const Answer& done, const Text& password)
{
    switch (job.error()) {
    case QKeychain::NoError:
        return done(KeyringAnswer::Done, password);
    case QKeychain::EntryNotFound:
        return done(KeyringAnswer::Missing, {});
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return done(KeyringAnswer::NoKeyring, {});
    case QKeychain::OtherError: {
        const std::string why = job.errorString().toStdString();
        return secretServiceReachable([done, why](bool reachable) {
            if (reachable)
                std::fprintf(stderr, "kestrova: the desktop's keyring refused: %s\n", why.c_str());
            done(reachable ? KeyringAnswer::Failed : KeyringAnswer::NoKeyring, {});
        });
    }
    default:
        std::fprintf(stderr, "kestrova: the desktop's keyring refused: %s\n",
                     job.errorString().toUtf8().constData());
        return done(KeyringAnswer::Failed, {});
    }
}

// Starts a job that deletes itself once it has answered.
template <typename Job, typename Then> void start(Job* job, const Text& userName, Then then)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // the plain-text fallback is the settings file's, decided in the core
    job->setKey(entryKey(userName));
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [job, then = std::move(then)](QKeychain::Job*) { then(*job); });
    job->start();
}

} // namespace

DesktopKeyring::DesktopKeyring(std::string service) : m_service(std::move(service)) {}

void DesktopKeyring::read(const Text& userName, Answer done)
{
    start(new QKeychain::ReadPasswordJob(QString::fromStdString(m_service)), userName,
          [done = std::move(done)](const QKeychain::ReadPasswordJob& job) {
              const QByteArray bytes = job.binaryData();
              answer(job, done, Text(bytes.constData(), static_cast<std::size_t>(bytes.size())));
          });
}

void DesktopKeyring::write(const Text& userName, const Text& password, Answer done)
{
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(m_service));
    // The GBK bytes as they are: the keyring gives back exactly what the box held.
    job->setBinaryData(QByteArray(password.data(), static_cast<qsizetype>(password.size())));
    start(job, userName, [done = std::move(done)](const QKeychain::WritePasswordJob& finished) {
        answer(finished, done, {});
    });
}

void DesktopKeyring::remove(const Text& userName, Answer done)
{
    start(new QKeychain::DeletePasswordJob(QString::fromStdString(m_service)), userName,
          [done = std::move(done)](const QKeychain::DeletePasswordJob& job) { answer(job, done, {}); });
}

std::shared_ptr<core::PasswordKeyring> desktopKeyring()
{
    static const std::shared_ptr<core::PasswordKeyring> keyring = std::make_shared<DesktopKeyring>();
    return keyring;
}

} // namespace kestrova::keyring
