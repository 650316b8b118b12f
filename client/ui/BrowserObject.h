// References to objects inside a page: elements, collections, frame windows, forms, documents.
//
// The engine keeps the page in another process, reachable only by script. The objects a caller
// holds therefore live on the page's side, in a small registry that our scripts create on demand
// in an isolated script world (the page's own scripts cannot see or change it). The registry maps
// numbers to objects and carries a random token of its own; a C++ reference is the page, that
// token and the number. Dropping the last copy of a reference deletes the page's entry. When the
// page navigates, its registry goes with it: a reference from before then finds no registry or
// another token, and reads empty — never another object.
#pragma once

#include "Boundary.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <memory>

namespace kestrova::ui {

class BrowserObject
{
public:
    BrowserObject() = default;

    // The page's current main document: follows the page when it navigates, holds no entry.
    static BrowserObject mainDocument(QWebEnginePage* page);
    // A reference to what a page script returned as a registry entry ([token, number]); empty for
    // anything else. The reference owns the entry from now on.
    static BrowserObject fromAnswer(QWebEnginePage* page, const QVariant& answer);

    bool isEmpty() const { return !m_entry || !m_entry->page; }
    // True for the reference mainDocument gives.
    bool isMainDocument() const { return m_entry && m_entry->id == 0; }
    QWebEnginePage* page() const { return m_entry ? m_entry->page.data() : nullptr; }
    // A script expression, for the bodies runPageScript runs, that yields the object or null.
    QString expression() const;

    // How many entries the page's registry holds (0 when it has none or did not answer).
    static int heldOnPage(QWebEnginePage* page);

private:
    // One page entry; deleting the page's side when the last reference goes.
    struct Entry
    {
        Entry(QWebEnginePage* p, QString t, qint64 i) : page(p), token(std::move(t)), id(i) {}
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        QPointer<QWebEnginePage> page;
        QString token;
        qint64 id = 0; // 0: the page's main document, not an entry
    };

    std::shared_ptr<const Entry> m_entry;
};

// The kinds of reference the operations hand out; all the same thing underneath.
using BrowserElement = BrowserObject;
using BrowserCollection = BrowserObject;
using BrowserFrame = BrowserObject; // a frame's window
using BrowserForm = BrowserObject;

// How long a page script is waited for.
inline constexpr int kPageScriptLimitMs = 1000;

// A script text as a script string literal.
QString scriptLiteral(const QString& text);
QString scriptLiteral(const Text& text);

// Runs body, the body of a function, in the page's isolated world and returns what it returns;
// an invalid value when there is no page, the script threw, or no answer came within the limit.
// The body sees `K`, the page's registry (K.get, K.put, K.doc and the helpers the registry
// script defines). The wait holds user input back; other events, timers included, go on.
QVariant runPageScript(QWebEnginePage* page, const QString& body, int limitMs = kPageScriptLimitMs);
// As runPageScript, for a body that returns K.put(object): the reference, empty when the body
// returned null. An answer that comes after the limit has its entry dropped again.
BrowserObject runPageScriptForObject(QWebEnginePage* page, const QString& body);
// Runs script as it is in our isolated world, without the registry.
QVariant runInOwnWorld(QWebEnginePage* page, const QString& script, int limitMs = kPageScriptLimitMs);
// Runs code as the page's own script (its main world), waiting as runPageScript does.
QVariant runInMainWorld(QWebEnginePage* page, const QString& code, int limitMs = kPageScriptLimitMs);

} // namespace kestrova::ui
