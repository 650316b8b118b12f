// Small pieces the study centre's pages share: texts at the toolkit boundary, the lists, tables and
// charts the pages are made of (the charts' texts at a readable size and colour), and the colours
// the pages write their own texts in, each at 4.5:1 or better on white and on the skin's grey.
#pragma once

#include <QString>
#include <QtCore/qnamespace.h>
#include <cstdint>
#include <text/TextOps.h>
#include <vector>

class QChart;
class QChartView;
class QListWidget;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace kestrova::study {

using Text = text::Text;

QString qt(const Text& gbk);

// The colours of the study centre's own texts (style sheet values) beyond the skin's.
namespace colour {
inline constexpr const char* kMuted = "#4A5563"; // secondary lines, placeholders: 6.7:1 on the skin's grey
} // namespace colour

// A centred cell (or aligned as asked) of a table.
QTableWidgetItem* cell(const Text& text, Qt::Alignment alignment = Qt::AlignCenter);
QTableWidget* makeTable(QWidget* parent, const char* name, const std::vector<Text>& headers);
QListWidget* makeList(QWidget* parent, const char* name, int minimumWidth = 300, int maximumWidth = 420);
QChartView* makeChartView(QWidget* parent, const char* name, const Text& title);
// Empties a chart of its series and axes.
void clearChart(QChart* chart);
// "2025-12-12 16:45" in local time.
Text dateText(std::int64_t ms);
// Placeholder texts of an edit box in the muted colour rather than the palette's pale grey.
void readablePlaceholder(QWidget* edit);

} // namespace kestrova::study
