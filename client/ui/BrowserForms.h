// Form fields of an attached page, held as page references: a group of check boxes or radio
// buttons (a collection), and a select element with its options. Item numbers count from 1.
// Everything on an empty reference, or past the last item, reads empty and changes nothing.
#pragma once

#include "BrowserObject.h"

namespace kestrova::ui {

// What CheckGroup and RadioGroup share: a collection of check boxes or radio buttons.
class ChoiceGroup
{
public:
    void release() { m_collection = {}; }

    void setCollection(const BrowserCollection& collection) { m_collection = collection; }
    const BrowserCollection& collection() const { return m_collection; }
    int itemCount() const;
    bool isChecked(int n) const;
    // These two return true when item n exists.
    bool checkItem(int n);
    bool uncheckItem(int n);
    Text itemValue(int n) const;

private:
    BrowserCollection m_collection;
};

class CheckGroup final : public ChoiceGroup
{
public:
    CheckGroup copy() const { return *this; }
};

class RadioGroup final : public ChoiceGroup
{
public:
    RadioGroup copy() const { return *this; }
};

class SelectList
{
public:
    void release()
    {
        m_select = {};
        m_options = {};
    }
    SelectList copy() const { return *this; }

    // Holds the select element and its options collection.
    void setSelect(const BrowserElement& select);
    const BrowserElement& select() const { return m_select; }
    int optionCount() const;
    Text optionText(int n) const;
    bool setOptionText(int n, const Text& text);
    Text optionValue(int n) const;
    bool setOptionValue(int n, const Text& text);
    // The selected option counted from 0; -1 when none is selected or there is no list.
    int readSelectedIndex() const;
    // Selects option n (from 1); 0 selects none. True when the list took it.
    bool setSelectedIndex(int n);

private:
    BrowserElement m_select;
    BrowserCollection m_options;
};

} // namespace kestrova::ui
