#pragma once

#include <QStyledItemDelegate>

namespace vel::monitoring {

// Draws a one-line value cell as the standard delegate does (panel, colour and font of the item,
// the style's text margin, elided at the right, focus frame) without laying the text out twice:
// a value that changes with every frame is drawn once and shaped once.
class ValueCellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace vel::monitoring
