// The bench's reference windows for start-up time and memory: a window of the login window's size
// with a caption, a label and two edit boxes. Built three times: bare (Qt Widgets only); linking the
// browser engine with shared GL contexts as the client must (the engine itself starts with a first
// page, which none has); and bare again but showing the login window's own Chinese texts in its
// font, which tells what a window pays for the CJK font alone.
#include <QApplication>
#include <QFont>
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
#ifdef KESTROVA_REFERENCE_WITH_CJK
    QFont font(QStringLiteral("AR PL UMing CN"));
    font.setPixelSize(12);
    QApplication::setFont(font);
#endif
    QWidget window;
    window.setWindowTitle(QStringLiteral("Reference"));
    window.resize(428 - 6, 370 - 36);
    auto* label = new QLabel(QStringLiteral("Reference window"), &window);
    label->setGeometry(20, 20, 200, 20);
#ifdef KESTROVA_REFERENCE_WITH_CJK
    window.setWindowTitle(QStringLiteral("KestrovaV1.0【用户登陆】"));
    int top = 140;
    for (const char* text : {"帮助中心 使用教程 客服中心 官方 关于", "正在加载公告...", "用户名： 密　码：",
                             "记住帐号和密码 登 陆 取 消", "注册用户 忘记密码"}) {
        auto* line = new QLabel(QString::fromUtf8(text), &window);
        line->setGeometry(20, top, 380, 20);
        top += 24;
    }
#endif
    auto* name = new QLineEdit(&window);
    name->setGeometry(20, 60, 200, 24);
    auto* password = new QLineEdit(&window);
    password->setGeometry(20, 100, 200, 24);
    window.show();
    return application.exec();
}
