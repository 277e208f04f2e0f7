#include "monitoring/value_cell_delegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QImage>
#include <QTableWidget>
#include <utility>

namespace vel::monitoring {
namespace {

// A value table as the monitoring window has one, every cell state it shows: plain, stale (grey),
// unchecked CRC (red, italic), too long for its column, selected, and the current cell with focus.
struct ValueTable {
    QTableWidget table{6, 2};
    explicit ValueTable(int pixelSize, bool bold) {
        QFont font = table.font();
        font.setBold(bold);
        font.setPixelSize(pixelSize);
        table.setFont(font);
        table.verticalHeader()->hide();
        // As the window sets it: a value is one line, cut at the right when too long.
        table.setWordWrap(false);
        table.setColumnWidth(0, 90);
        table.setColumnWidth(1, 70);
        table.resize(200, 220);
        const QString texts[] = {QStringLiteral("1234"),   QStringLiteral("12,5 т"),
                                 QStringLiteral("Работа"), QStringLiteral("очень длинное значение"),
                                 QStringLiteral("42"),     QStringLiteral("Ошибка 3")};
        for (int row = 0; row < 6; ++row) {
            table.setItem(row, 0, new QTableWidgetItem(QStringLiteral("Ключ %1").arg(row)));
            table.setItem(row, 1, new QTableWidgetItem(texts[row]));
        }
        table.item(1, 1)->setData(Qt::ForegroundRole, QBrush(Qt::gray));
        QTableWidgetItem* crc = table.item(2, 1);
        crc->setData(Qt::ForegroundRole, QBrush(QColor(192, 0, 0)));
        QFont italic = crc->font();
        italic.setItalic(true);
        crc->setFont(italic);
        table.item(4, 1)->setSelected(true);
        table.setCurrentCell(5, 1, QItemSelectionModel::NoUpdate);
        table.show();
        table.activateWindow();
        table.setFocus();
        QApplication::processEvents();
    }
    QImage grab() { return table.viewport()->grab().toImage(); }
};

TEST(ValueCellDelegate, DrawsEveryCellStateAsTheStandardDelegateDoes) {
    // The window's 13 px bold, and sizes whose line heights round the other way.
    for (const auto& [pixelSize, bold] :
         {std::pair{13, true}, {11, false}, {12, true}, {15, false}, {17, true}, {20, false}}) {
        SCOPED_TRACE(testing::Message() << pixelSize << " px" << (bold ? " bold" : ""));
        ValueTable t(pixelSize, bold);
        const QImage standard = t.grab();
        t.table.setItemDelegateForColumn(1, new ValueCellDelegate(&t.table));
        const QImage own = t.grab();
        ASSERT_EQ(own.size(), standard.size());
        int differing = 0;
        for (int y = 0; y < own.height(); ++y) {
            for (int x = 0; x < own.width(); ++x)
                differing += own.pixel(x, y) != standard.pixel(x, y);
        }
        EXPECT_EQ(differing, 0);
        // The texts were drawn at all: the value column is not a blank panel.
        const QRect cell = t.table.visualRect(t.table.model()->index(0, 1));
        int ink = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) ink += qGray(own.pixel(x, y)) < 128;
        }
        EXPECT_GT(ink, 20);
    }
}

}  // namespace
}  // namespace vel::monitoring
