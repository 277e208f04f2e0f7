/*
 * Paints a value cell itself in the common case of one left-aligned, vertically centred line of
 * text, and hands every other case to QStyledItemDelegate::paint. The fast path draws the style's
 * panel, takes the text colour from the palette group that matches the item's enabled and active
 * state, and elides only when the text is too wide. It then sets the baseline the way the style
 * would and draws the focus frame when the item has focus.
 */
#include "monitoring/value_cell_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QtMath>

namespace vel::monitoring {

void ValueCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Anything but one left-aligned line of text (an icon, a check box, wrapping, several lines)
    // takes the standard way.
    const Qt::Alignment align = opt.displayAlignment;
    // Any feature bit other than HasDisplay and Alternate, such as HasDecoration,
    // HasCheckIndicator or WrapText, sends the cell the standard way; so do right-to-left text and
    // any alignment other than left and vertically centred.
    if (opt.features & ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::Alternate) ||
        opt.direction != Qt::LeftToRight || !(align & (Qt::AlignLeft | Qt::AlignLeading)) ||
        !(align & Qt::AlignVCenter) || opt.text.contains(QChar::LineSeparator) ||
        opt.text.contains(QLatin1Char('\n'))) {
        // The untouched option is passed on, because the base class runs initStyleOption itself.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    painter->save();
    // Clipping keeps a long text or the focus frame out of the neighbouring cells.
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    // A disabled item uses the Disabled group whatever its active state; otherwise the window's
    // active state picks Normal or Inactive.
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    painter->setPen(opt.palette.color(
        group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    // The text rect is inset by the focus frame's horizontal margin plus one pixel on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    const QFontMetricsF metrics(opt.font);
    // Eliding lays the text out in full: only for a text that does not fit.
    const QString text =
        metrics.horizontalAdvance(opt.text) <= textRect.width()
            ? opt.text
            : opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect.width());
    // Placed as the style places a laid-out line: its whole-pixel height centred, the baseline
    // an ascent below.
    const int lineHeight = qCeil(metrics.ascent() + metrics.descent());
    // Example: for a rect 20 px high with an ascent of 11.2 and a descent of 2.9, lineHeight is 15
    // and top is 2 below the rect, using integer halving; the baseline then sits 11.2 below that.
    const int top = textRect.top() + (textRect.height() - lineHeight) / 2;
    painter->drawText(QPointF(textRect.left(), top + metrics.ascent()), text);
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Only the QStyleOption part (rect, state, palette, direction) is copied from the item
        // option.
        focus.QStyleOption::operator=(opt);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = opt.palette.color(
            group, (opt.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    // Restoring undoes the clip, pen and font set above.
    painter->restore();
}

}  // namespace vel::monitoring
