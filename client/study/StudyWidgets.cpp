/*
 * Helpers that build the study centre's Qt widgets with shared settings: text conversion at the
 * toolkit boundary, read-only tables with one selected row, lists of bounded width, chart views
 * with larger title and legend fonts, emptying a chart, a local date format, and a placeholder
 * colour that stays on edit boxes. The placeholder colour depends on an event filter: after each
 * polish or style change it queues a reapply of colour::kMuted, so the colour lands after the
 * style sheet has set its own.
 */
#include "StudyWidgets.h"

#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <ui/Boundary.h>

namespace kestrova::study {

QString qt(const Text& gbk)
{
    return ui::toQt(gbk);
}

QTableWidgetItem* cell(const Text& text, Qt::Alignment alignment)
{
    auto* item = new QTableWidgetItem(qt(text));
    // Vertical centring is always added to whatever horizontal alignment the caller asks for.
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    return item;
}

QTableWidget* makeTable(QWidget* parent, const char* name, const std::vector<Text>& headers)
{
    // The table starts with no rows, one column per header, and is owned by parent.
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setObjectName(ui::designName(name));
    QStringList labels;
    for (const Text& header : headers)
        labels << qt(header);
    table->setHorizontalHeaderLabels(labels);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the first column takes the spare width; every later column is sized to its contents.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < table->columnCount(); ++column)
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    return table;
}

QListWidget* makeList(QWidget* parent, const char* name, int minimumWidth, int maximumWidth)
{
    auto* list = new QListWidget(parent);
    // The list's object name is used as given, while tables and charts go through ui::designName.
    list->setObjectName(QString::fromLatin1(name));
    list->setMinimumWidth(minimumWidth);
    list->setMaximumWidth(maximumWidth);
    return list;
}

QChartView* makeChartView(QWidget* parent, const char* name, const Text& title)
{
    // The chart has no parent here; the QChartView made below takes ownership of it.
    auto* chart = new QChart;
    chart->setTitle(qt(title));
    chart->setBackgroundBrush(QColor(0xFF, 0xFF, 0xFF));
    // The chart's own fonts are not the program's: its title and legend at a readable size.
    QFont titleFont = chart->titleFont();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->setTitleBrush(QColor(0x1F, 0x2A, 0x37));
    QFont legendFont = chart->legend()->font();
    legendFont.setPixelSize(13);
    chart->legend()->setFont(legendFont);
    chart->legend()->setLabelColor(QColor(0x1F, 0x2A, 0x37));
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart, parent);
    view->setObjectName(ui::designName(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(320, 240);
    return view;
}

void clearChart(QChart* chart)
{
    // removeAllSeries deletes the series. The axes are only detached by removeAxis, so they are
    // deleted here by hand; chart->axes() returns a copy of the list, so removing axes inside the
    // loop is allowed.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

Text dateText(std::int64_t ms)
{
    // fromMSecsSinceEpoch gives local time, and the format uses a 24-hour clock.
    return ui::fromQt(QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

namespace {

// The style sheet makes a placeholder's colour from the text's, half transparent, whenever it
// polishes the box: the readable colour goes back on after each polish.
class PlaceholderColour final : public QObject
{
public:
    using QObject::QObject;

    // Returns early when the palette already holds the muted colour, so a queued call after a
    // polish that left the colour alone does not call setPalette again.
    static void apply(QWidget* edit)
    {
        const QColor muted(QString::fromLatin1(colour::kMuted));
        if (edit->palette().color(QPalette::PlaceholderText) == muted)
            return;
        QPalette palette = edit->palette();
        palette.setColor(QPalette::PlaceholderText, muted);
        edit->setPalette(palette);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event comes before the style's polish: the colour goes on once that is done.
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
            auto* edit = static_cast<QWidget*>(watched);
            // The call is queued so that it runs after the polish in progress has finished and the
            // style sheet has set its faded placeholder colour.
            QMetaObject::invokeMethod(
                edit, [edit] { apply(edit); }, Qt::QueuedConnection);
        }
        // Returning false lets the polish and style-change events go on to the widget as usual.
        return false;
    }
};

} // namespace

void readablePlaceholder(QWidget* edit)
{
    // The filter is a child of the edit box and goes away with it; apply() covers the palette the
    // box has now, before any polish comes.
    edit->installEventFilter(new PlaceholderColour(edit));
    PlaceholderColour::apply(edit);
}

} // namespace kestrova::study
