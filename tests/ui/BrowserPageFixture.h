// A view under a plain widget, as the program's views sit in canvases, showing pages from a
// loopback server; its page records script dialogs instead of showing them.
#pragma once

#include "PageServer.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <ui/BrowserDocument.h>

namespace kestrova::ui {

class RecordingPage final : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

    QStringList alerts;
    int confirms = 0;

protected:
    void javaScriptAlert(const QUrl&, const QString& message) override { alerts << message; }
    bool javaScriptConfirm(const QUrl&, const QString&) override
    {
        ++confirms;
        return false;
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
};

// Waits for page's next load to finish after start() has started it; true when it succeeded.
template <typename Start> bool loadAndWait(QWebEnginePage* page, Start start)
{
    bool finished = false;
    bool ok = false;
    const auto connection = QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    start();
    const bool done = QTest::qWaitFor([&] { return finished; }, 20000);
    QObject::disconnect(connection);
    return done && ok;
}

class BrowserPageTest : public ::testing::Test
{
protected:
    BrowserPageTest()
    {
        host.resize(400, 300);
        panel = new QWidget(&host);
        panel->setGeometry(0, 0, 400, 300);
        view = new QWebEngineView(panel);
        page = new RecordingPage(view);
        view->setPage(page);
        view->setGeometry(0, 0, 400, 300);
        host.show();
    }

    QString pageUrl(const std::string& path) const { return QString::fromStdString(server.url(path)); }

    // Shows the page at path and attaches document to the host (the view is found under it).
    bool load(const std::string& path)
    {
        const bool ok = loadAndWait(page, [&] { page->setUrl(QUrl(pageUrl(path))); });
        document.attachToWindow(nullptr, &host);
        return ok;
    }

    Text title() const { return BrowserDocument::documentTitle(document.documentObject()); }
    void setTitle(const QString& title) const
    {
        BrowserDocument::evaluate(page, QStringLiteral("document.title = %1").arg(scriptLiteral(title)));
    }
    // Runs script in the page (our own script world) and gives its value as text.
    std::string read(const QString& script) const
    {
        return BrowserDocument::evaluate(page, script).toStdString();
    }

    test::PageServer server;
    QWidget host;
    QWidget* panel = nullptr;
    QWebEngineView* view = nullptr;
    RecordingPage* page = nullptr;
    BrowserDocument document;
};

} // namespace kestrova::ui
