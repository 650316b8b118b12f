/*
 * Implements page references and the blocking script calls behind every page read. Each call wraps
 * its body in the registry script, runs it in the isolated world and spins a local event loop
 * until the answer, the time limit or the page's destruction ends the wait. A reference's shared
 * Entry carries page, token and number; its destructor sends a drop script, and an answer that
 * comes too late goes to a callback so the entry it made can be dropped too.
 */
#include "BrowserObject.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEngineScript>
#include <functional>

namespace kestrova::ui {
namespace {

// Our registry and helpers live in this isolated world, out of reach of the page's scripts, while
// the document itself is shared between worlds.
constexpr quint32 kOwnWorld = QWebEngineScript::ApplicationWorld;

// The registry and the helpers every operation's script uses, created once per page (per
// document shown in the view) in our isolated world. Names of members are looked up without
// regard to case, as the program writes them ("innertext", "Close").
const QString& registryScript()
{
    // Prepended to every body; the if (!K) test lets only the first run on a document build the
    // registry, and defineProperty leaves the window property neither writable nor deletable.
    // Numbers start at 1 because 0 stands for the document, and get rejects any token but this
    // registry's, so a number from an earlier document resolves to null.
    static const QString script = QStringLiteral(R"JS(
var K = window.__kestrovaObjects;
if (!K) {
  K = (function () {
    var token;
    try { var a = new Uint32Array(4); crypto.getRandomValues(a); token = Array.prototype.join.call(a, '-'); }
    catch (e) { token = String(Math.random()).slice(2) + '-' + String(Date.now()); }
    var held = new Map(), next = 1;
    // A node whose document has left its window (its frame went elsewhere) is gone as well.
    function alive(o) {
      try { if ('nodeType' in o) { var d = o.nodeType === 9 ? o : o.ownerDocument; return !!(d && d.defaultView); } }
      catch (e) {}
      return true;
    }
    var K = {
      put: function (o) {
        if (o === null || o === undefined) return null;
        var id = next++; held.set(id, o); return [token, id];
      },
      get: function (t, id) {
        if (id === 0) return document;
        if (t !== token) return null;
        var o = held.get(id);
        return o === undefined || !alive(o) ? null : o;
      },
      drop: function (t, id) { if (t === token) held.delete(id); },
      size: function () { return held.size; },
      text: function (v) { return v === null || v === undefined ? '' : String(v); },
      // Exact: equal, case counting. Otherwise: contains, case ignored; an empty text matches
      // every non-empty one.
      same: function (v, text, exact) {
        v = K.text(v);
        if (exact) return v === text;
        if (text === '') return v !== '';
        return v.toLowerCase().indexOf(text.toLowerCase()) >= 0;
      },
      number: function (text) { var n = parseInt(text, 10); return isNaN(n) ? 0 : n; },
      // A document, or the document of a window; null for anything else or a foreign frame.
      doc: function (o) {
        if (!o) return null;
        try {
          if (o.nodeType === 9) return o;
          var d = o.document;
          if (d && d.nodeType === 9) return d;
        } catch (e) {}
        return null;
      },
      // Item i (from 0) of a collection or of a window's frames; null past the end.
      at: function (list, i) {
        if (!list || !(i >= 0) || i >= list.length) return null;
        var o = typeof list.item === 'function' ? list.item(i) : list[i];
        return o === undefined ? null : o;
      },
      click: function (e) {
        if (typeof e.click === 'function') e.click();
        else e.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
        return true;
      },
      // The member of o called name, the case of the letters aside.
      member: function (o, name) {
        if (name in o) return name;
        var lower = name.toLowerCase();
        for (var k in o) if (k.toLowerCase() === lower) return k;
        return name;
      },
      // The element getElement finds: by id, or the first of that name.
      find: function (d, text, byId) { return byId ? d.getElementById(text) : K.at(d.getElementsByName(text), 0); },
      // A property's value as text: a location (or anything with an address) gives the address,
      // other objects and functions nothing.
      value: function (v) {
        if (v === null || v === undefined || typeof v === 'function') return '';
        if (typeof v === 'object') { try { return typeof v.href === 'string' ? v.href : ''; } catch (e) { return ''; } }
        return String(v);
      },
      // The document of frame n (from 1) of document d.
      frameDoc: function (d, n) { var w = d.defaultView; return w ? K.doc(K.at(w.frames, n - 1)) : null; },
      // An address compared as written in the page or as resolved against it.
      address: function (e, name, text, exact) {
        return K.same(e.getAttribute(name), text, exact) || K.same(e[name], text, exact);
      },
      // The element clickInput (links false) or clickLink (links true) chooses in document d.
      pick: function (d, text, mode, exact, links) {
        if (mode === 0 || mode === 1) return K.find(d, text, mode === 1);
        if (mode < 2 || mode > 4) return null;
        var list = d.getElementsByTagName(links ? 'a' : 'input');
        var buttons = { submit: 1, button: 1, reset: 1, image: 1 };
        var count = 0, wanted = K.number(text);
        for (var i = 0; i < list.length; ++i) {
          var e = list[i];
          var type = links ? '' : K.text(e.type).toLowerCase();
          var candidate = links || (mode === 4 ? type === 'image' : buttons.hasOwnProperty(type));
          if (!candidate) continue;
          if (mode === 2 && ++count === wanted) return e;
          if (mode === 3 && K.same(links ? e.innerText : e.value, text, exact)) return e;
          if (mode === 4 && K.address(e, links ? 'href' : 'src', text, exact)) return e;
        }
        return null;
      },
      // Mode 0: the first whose name attribute is the text, 1: whose id is, 2: the text-th (from 1).
      choose: function (list, text, mode, ignoreCase) {
        if (mode === 2) return K.at(list, K.number(text) - 1);
        if (mode !== 0 && mode !== 1) return null;
        var want = ignoreCase ? text.toLowerCase() : text;
        for (var i = 0; i < list.length; ++i) {
          var v = K.text(list[i].getAttribute(mode === 0 ? 'name' : 'id'));
          if ((ignoreCase ? v.toLowerCase() : v) === want) return list[i];
        }
        return null;
      }
    };
    return K;
  })();
  Object.defineProperty(window, '__kestrovaObjects', { value: K });
}
)JS");
    return script;
}

// State shared by runAndWait and the engine's callback, which holds it by shared pointer, so it
// outlives the call when the answer is late.
struct Answer
{
    bool done = false;
    QVariant value;
    QEventLoop* loop = nullptr;
    // Called with an answer that came after the wait had given up.
    std::function<void(const QVariant&)> late;
};

QVariant runAndWait(QWebEnginePage* page, quint32 world, const QString& script, int limitMs,
                    std::function<void(const QVariant&)> late = {})
{
    if (!page)
        return {};
    // The answer may come after this call has given up; it then lands in the shared state only.
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    answer->loop = &loop;
    page->runJavaScript(script, world, [answer](const QVariant& result) {
        if (answer->done)
            return;
        answer->done = true;
        answer->value = result;
        // During the wait loop is set and quit ends it; once runAndWait has returned loop is null
        // and the late handler, if any, gets the value.
        if (answer->loop)
            answer->loop->quit();
        else if (answer->late)
            answer->late(result);
    });
    // The wait is skipped when the answer is already in.
    if (!answer->done) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        // A page destroyed mid-wait ends the wait at once instead of running out the limit; the
        // result is then invalid.
        QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
        limit.start(limitMs);
        // User input is held back while the loop runs, but timers and other events are delivered,
        // so code they trigger may run, and re-enter these calls, before this returns.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Cleared before loop goes out of scope, so a later callback never touches it.
    answer->loop = nullptr;
    if (!answer->done) {
        // Stored only now, so the late handler applies just to an answer arriving after the wait
        // gave up.
        answer->late = std::move(late);
        return {};
    }
    return answer->value;
}

QString pageScript(const QString& body)
{
    // The body runs as a function taking K, and a throw gives null. The newline before the closing
    // keeps a body that ends in a line comment from swallowing it.
    return QStringLiteral("(function(){") + registryScript() + QStringLiteral("try{return (function(K){") +
           body + QStringLiteral("\n})(K);}catch(e){return null;}})()");
}

QString dropScript(const QString& token, qint64 id)
{
    // Tests for the registry first, since a document after a navigation may have none; drop itself
    // ignores a token that is not the current registry's.
    return QStringLiteral("window.__kestrovaObjects && window.__kestrovaObjects.drop(%1, %2);")
        .arg(scriptLiteral(token))
        .arg(id);
}

} // namespace

BrowserObject::Entry::~Entry()
{
    // The drop is sent without waiting for it. Nothing is sent for the main document, which holds
    // no entry, or when the page is gone.
    if (page && id != 0)
        page->runJavaScript(dropScript(token, id), kOwnWorld);
}

BrowserObject BrowserObject::mainDocument(QWebEnginePage* page)
{
    BrowserObject object;
    // Id 0 makes K.get return the current document without consulting the token.
    if (page)
        object.m_entry = std::make_shared<const Entry>(page, QString(), 0);
    return object;
}

BrowserObject BrowserObject::fromAnswer(QWebEnginePage* page, const QVariant& answer)
{
    BrowserObject object;
    const QVariantList pair = answer.toList();
    if (!page || pair.size() != 2 || pair[0].typeId() != QMetaType::QString)
        return object;
    bool ok = false;
    const qint64 id = pair[1].toLongLong(&ok);
    // Example: an answer [token, 7] becomes an entry with id 7; 0 or less is refused, since K.put
    // never hands it out.
    if (ok && id > 0)
        object.m_entry = std::make_shared<const Entry>(page, pair[0].toString(), id);
    return object;
}

QString BrowserObject::expression() const
{
    // The literal null lets each body's own null test stop it. Example: a reference with id 7
    // yields K.get("<token>", 7).
    if (isEmpty())
        return QStringLiteral("null");
    return QStringLiteral("K.get(%1, %2)").arg(scriptLiteral(m_entry->token)).arg(m_entry->id);
}

int BrowserObject::heldOnPage(QWebEnginePage* page)
{
    // Runs unwrapped, so asking never creates a registry on a page that has none.
    return runAndWait(page, kOwnWorld,
                      QStringLiteral("window.__kestrovaObjects ? window.__kestrovaObjects.size() : 0"),
                      kPageScriptLimitMs)
        .toInt();
}

QString scriptLiteral(const QString& text)
{
    // Serialises a one-item JSON array and cuts off the brackets, leaving a quoted, escaped JSON
    // string that script accepts as a string literal. Example: a"b becomes ["a\"b"], then "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString scriptLiteral(const Text& text)
{
    return scriptLiteral(toQt(text));
}

QVariant runPageScript(QWebEnginePage* page, const QString& body, int limitMs)
{
    return runAndWait(page, kOwnWorld, pageScript(body), limitMs);
}

BrowserObject runPageScriptForObject(QWebEnginePage* page, const QString& body)
{
    // The page may be deleted during the wait; the guarded pointer is null then, and fromAnswer
    // gives an empty reference.
    QPointer<QWebEnginePage> guarded = page;
    const QVariant answer =
        runAndWait(page, kOwnWorld, pageScript(body), kPageScriptLimitMs, [guarded](const QVariant& late) {
            // Nobody holds this entry: drop it again.
            const QVariantList pair = late.toList();
            // Only a two-item answer can be an entry; a null from the body sends nothing.
            if (guarded && pair.size() == 2)
                guarded->runJavaScript(dropScript(pair[0].toString(), pair[1].toLongLong()), kOwnWorld);
        });
    return BrowserObject::fromAnswer(guarded, answer); // null when the page went meanwhile
}

QVariant runInOwnWorld(QWebEnginePage* page, const QString& script, int limitMs)
{
    return runAndWait(page, kOwnWorld, script, limitMs);
}

QVariant runInMainWorld(QWebEnginePage* page, const QString& code, int limitMs)
{
    // The main world is the page's own: its scripts and globals are visible there, and the
    // registry is not.
    return runAndWait(page, QWebEngineScript::MainWorld, code, limitMs);
}

} // namespace kestrova::ui
