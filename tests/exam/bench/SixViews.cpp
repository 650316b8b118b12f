// The bench's reference for memory: one window of the exam window's size holding six plain
// browser views under the client's engine flags, the first ones showing the addresses given (the
// rest stay blank). Prints "loaded" once every given address has finished loading.
//
//   bench-six-views [address...]
#include <QApplication>
#include <QWebEngineView>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ui/BrowserView.h>
#include <vector>

int main(int argc, char** argv)
{
    const char* gateway = std::getenv("KESTROVA_GATEWAY");
    kestrova::ui::prepareWebEngineEnvironment(gateway ? gateway : "");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QWidget window;
    window.resize(975, 686);
    int waiting = 0;
    std::vector<QWebEngineView*> views;
    for (int i = 0; i < 6; ++i) {
        auto* view = new QWebEngineView(&window);
        view->setGeometry(10 + (i % 3) * 320, 10 + (i / 3) * 330, 310, 320);
        views.push_back(view);
        if (i + 1 < argc) {
            ++waiting;
            QObject::connect(view, &QWebEngineView::loadFinished, view, [&waiting] {
                if (--waiting == 0) {
                    std::printf("loaded\n");
                    std::fflush(stdout);
                }
            });
            view->setUrl(QUrl(QString::fromLocal8Bit(argv[i + 1])));
        } else {
            view->setUrl(QUrl(QStringLiteral("about:blank")));
        }
    }
    window.show();
    return application.exec();
}
