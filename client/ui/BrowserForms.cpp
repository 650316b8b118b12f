/*
 * Implements the form-field wrappers by building a short script per call around a held page
 * reference and running it with runPageScript. The caller's item number becomes the page's 0-based
 * index here, and each script stops with an empty answer when its reference no longer resolves.
 * SelectList keeps a second reference, to its select's options, registered once in setSelect and
 * used by every option call.
 */
#include "BrowserForms.h"

namespace kestrova::ui {
namespace {

// Runs body with `c` the collection's object and `i` the item index from 0; invalid when the
// reference is empty.
QVariant onItem(const BrowserObject& collection, int n, const QString& body)
{
    // An empty reference answers invalid, which toBool reads as false and toString as empty text.
    if (collection.isEmpty())
        return {};
    // Item n is fetched as n - 1 through K.at, which yields null for 0, a negative number or one
    // past the end, so each body must test e itself. Example: n = 1 reads the page's item 0.
    return runPageScript(collection.page(),
                         QStringLiteral("var c = %1; if (!c) return null; var e = K.at(c, %2);")
                                 .arg(collection.expression())
                                 .arg(n - 1) +
                             body);
}

} // namespace

int ChoiceGroup::itemCount() const
{
    if (m_collection.isEmpty())
        return 0;
    return runPageScript(
               m_collection.page(),
               QStringLiteral("var c = %1; return c ? c.length : 0;").arg(m_collection.expression()))
        .toInt();
}

bool ChoiceGroup::isChecked(int n) const
{
    // The strict comparison with true makes an item without a checked property read as unchecked.
    return onItem(m_collection, n, QStringLiteral("return !!e && e.checked === true;")).toBool();
}

bool ChoiceGroup::checkItem(int n)
{
    return onItem(m_collection, n, QStringLiteral("if (!e) return false; e.checked = true; return true;"))
        .toBool();
}

bool ChoiceGroup::uncheckItem(int n)
{
    return onItem(m_collection, n, QStringLiteral("if (!e) return false; e.checked = false; return true;"))
        .toBool();
}

Text ChoiceGroup::itemValue(int n) const
{
    return fromQt(onItem(m_collection, n, QStringLiteral("return e ? K.text(e.value) : '';")).toString());
}

void SelectList::setSelect(const BrowserElement& select)
{
    m_select = select;
    // The options collection gets its own registry entry, owned by m_options; a select that no
    // longer resolves, or has no options property, leaves it empty.
    m_options =
        select.isEmpty()
            ? BrowserCollection()
            : runPageScriptForObject(select.page(),
                                     QStringLiteral("var s = %1; return s ? K.put(s.options || null) : null;")
                                         .arg(select.expression()));
}

int SelectList::optionCount() const
{
    if (m_options.isEmpty())
        return 0;
    return runPageScript(m_options.page(),
                         QStringLiteral("var c = %1; return c ? c.length : 0;").arg(m_options.expression()))
        .toInt();
}

Text SelectList::optionText(int n) const
{
    return fromQt(onItem(m_options, n, QStringLiteral("return e ? K.text(e.text) : '';")).toString());
}

bool SelectList::setOptionText(int n, const Text& text)
{
    return onItem(m_options, n,
                  QStringLiteral("if (!e) return false; e.text = %1; return true;").arg(scriptLiteral(text)))
        .toBool();
}

Text SelectList::optionValue(int n) const
{
    return fromQt(onItem(m_options, n, QStringLiteral("return e ? K.text(e.value) : '';")).toString());
}

bool SelectList::setOptionValue(int n, const Text& text)
{
    return onItem(m_options, n,
                  QStringLiteral("if (!e) return false; e.value = %1; return true;").arg(scriptLiteral(text)))
        .toBool();
}

int SelectList::readSelectedIndex() const
{
    if (m_select.isEmpty())
        return -1;
    const QVariant index = runPageScript(
        m_select.page(),
        QStringLiteral("var s = %1; return s ? s.selectedIndex : -1;").arg(m_select.expression()));
    // An invalid answer (no page, a throw, or the wait running out) reads as -1, the same as
    // nothing selected.
    return index.isValid() ? index.toInt() : -1;
}

bool SelectList::setSelectedIndex(int n)
{
    if (m_select.isEmpty())
        return false;
    // Both %2 markers take n - 1. Reading selectedIndex back reports whether the list kept that
    // number; n = 0 writes -1, selects none and gives true.
    return runPageScript(m_select.page(),
                         QStringLiteral("var s = %1; if (!s) return false; s.selectedIndex = %2; "
                                        "return s.selectedIndex === %2;")
                             .arg(m_select.expression())
                             .arg(n - 1))
        .toBool();
}

} // namespace kestrova::ui
