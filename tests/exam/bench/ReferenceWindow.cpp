// The bench's reference windows for start-up time: a window of the login window's size with a
// caption, a label and two edit boxes. Built twice: bare (Qt Widgets only), and linking the browser
// engine with shared GL contexts as the client must (the engine itself starts with a first page,
// which neither has).
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <cstdio>
#ifdef KESTROVA_REFERENCE_WITH_ENGINE
#include <QWebEngineView>
#endif

int main(int argc, char** argv)
{
#ifdef KESTROVA_REFERENCE_WITH_ENGINE
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    QApplication application(argc, argv);
#ifdef KESTROVA_REFERENCE_WITH_ENGINE
    // Keeps the engine library linked and loaded, as in the client.
    std::fprintf(stderr, "%s\n", QWebEngineView::staticMetaObject.className());
#endif
    QWidget window;
    window.setWindowTitle(QStringLiteral("Reference"));
    window.resize(428 - 6, 370 - 36);
    auto* label = new QLabel(QStringLiteral("Reference window"), &window);
    label->setGeometry(20, 20, 200, 20);
    auto* name = new QLineEdit(&window);
    name->setGeometry(20, 60, 200, 24);
    auto* password = new QLineEdit(&window);
    password->setGeometry(20, 100, 200, 24);
    window.show();
    return application.exec();
}
