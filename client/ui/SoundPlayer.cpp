#include "SoundPlayer.h"

#include "Platform.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>

namespace kestrova::ui {

// The sound effect reads the whole file while it loads, so the file is removed as soon as the sound
// is loaded (or has failed), not when it has been heard: the program ends by _exit, which runs no
// destructors, and without a sound device a sound may never be heard to its end; either way the
// file would stay in the temporary folder for good.
void playWavFile(const std::string& bytes)
{
    auto* file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/kestrova-XXXXXX.wav"), qApp);
    if (!file->open() ||
        file->write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        delete file;
        return;
    }
    file->flush();
    auto* effect = new QSoundEffect(qApp);
    // The file, once loaded or failed; the sound effect itself, once it has been played or failed.
    QPointer<QTemporaryFile> loading = file;
    const auto dropFile = [loading] {
        if (loading)
            delete loading.data();
    };
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying() && effect->status() != QSoundEffect::Loading)
            effect->deleteLater();
    });
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect, dropFile] {
        if (effect->status() == QSoundEffect::Error) {
            dropFile();
            effect->deleteLater();
        } else if (effect->status() == QSoundEffect::Ready) {
            dropFile();
            effect->play();
        }
    });
    effect->setSource(QUrl::fromLocalFile(file->fileName()));
}

void installSoundPlayer()
{
    setSoundPlayer(&playWavFile);
}

} // namespace kestrova::ui
