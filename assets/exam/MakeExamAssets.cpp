// Makes the exam window's pictures and sounds at build time, from the drawings beside this file
// and from sound shapes described here, and writes them as one C++ source of byte arrays (the
// program keeps them inside) plus the navigation click as a file of the program's data.
//
//   make-exam-assets <svg folder> <generated .cpp> <navigation click .wav>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

QByteArray renderPng(const QString& svgFile, int width, int height)
{
    QSvgRenderer renderer(svgFile);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(svgFile));
        std::exit(1);
    }
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A plain light-grey picture (229, 229, 229) for questions without one.
QByteArray blankJpeg()
{
    QImage image(101, 65, QImage::Format_RGB32);
    image.fill(QColor(229, 229, 229));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

void putLe(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A PCM WAV file: mono, 22,050 Hz, 16 bits.
QByteArray wav(const std::vector<double>& samples)
{
    QByteArray data;
    for (double s : samples) {
        const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32000));
        putLe(data, static_cast<std::uint16_t>(v), 2);
    }
    QByteArray out("RIFF");
    putLe(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    out.append("WAVEfmt ");
    putLe(out, 16, 4);
    putLe(out, 1, 2); // PCM
    putLe(out, 1, 2); // mono
    putLe(out, kRate, 4);
    putLe(out, kRate * 2, 4);
    putLe(out, 2, 2);
    putLe(out, 16, 2);
    out.append("data");
    putLe(out, static_cast<std::uint32_t>(data.size()), 4);
    out.append(data);
    return out;
}

// The warning of the exam clock's last seconds: three falling double beeps, 26,819 samples
// (53,638 bytes, about 1.2 s).
QByteArray clockWarning()
{
    std::vector<double> samples(26819, 0.0);
    const double beepLength = 0.12;
    const double starts[] = {0.00, 0.16, 0.40, 0.56, 0.80, 0.96};
    const double pitches[] = {1318.5, 1046.5, 1318.5, 1046.5, 1318.5, 1046.5};
    for (int b = 0; b < 6; ++b) {
        const int first = static_cast<int>(starts[b] * kRate);
        const int count = static_cast<int>(beepLength * kRate);
        for (int i = 0; i < count && first + i < static_cast<int>(samples.size()); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double attack = std::min(1.0, t / 0.005);
            const double release = std::min(1.0, (beepLength - t) / 0.02);
            const double tone = std::sin(2 * kPi * pitches[b] * t) + 0.3 * std::sin(4 * kPi * pitches[b] * t);
            samples[static_cast<std::size_t>(first + i)] = 0.55 * attack * release * tone / 1.3;
        }
    }
    return wav(samples);
}

// The navigation click: a short knock of filtered noise and a low body, 40 ms.
QByteArray navigationClick()
{
    const int count = kRate * 40 / 1000;
    std::vector<double> samples(static_cast<std::size_t>(count));
    std::mt19937 noise(20130816);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    double smooth = 0;
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        smooth = 0.6 * smooth + 0.4 * uniform(noise);
        const double body = std::sin(2 * kPi * 600 * t);
        samples[static_cast<std::size_t>(i)] = std::exp(-t / 0.006) * (0.7 * smooth + 0.4 * body);
    }
    return wav(samples);
}

std::string byteArray(const char* name, const QByteArray& bytes)
{
    std::string out = "extern const unsigned char " + std::string(name) + "[] = {";
    for (int i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0)
            out += "\n   ";
        out += " " + std::to_string(static_cast<unsigned char>(bytes[i])) + ",";
    }
    out += "\n};\nextern const std::size_t " + std::string(name) + "Size = " + std::to_string(bytes.size()) +
           ";\n";
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: make-exam-assets <svg folder> <generated .cpp> <navigation click .wav>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv); // the drawings' texts need the fonts
    const QString svgs = QString::fromLocal8Bit(argv[1]);

    std::string source = "// Made by MakeExamAssets from assets/exam; do not edit.\n#include <cstddef>\n\n"
                         "namespace kestrova::exam::assets {\n\n";
    source += byteArray("kBannerPicture", renderPng(svgs + "/banner.svg", 290, 83));
    source += byteArray("kPassPicture", renderPng(svgs + "/pass.svg", 128, 128));
    source += byteArray("kFailPicture", renderPng(svgs + "/fail.svg", 128, 128));
    source += byteArray("kBlankPicture", blankJpeg());
    source += byteArray("kClockWarningSound", clockWarning());
    source += "\n} // namespace kestrova::exam::assets\n";

    if (!writeFile(QString::fromLocal8Bit(argv[2]), QByteArray::fromStdString(source)) ||
        !writeFile(QString::fromLocal8Bit(argv[3]), navigationClick())) {
        std::fprintf(stderr, "cannot write the exam assets\n");
        return 1;
    }
    return 0;
}
