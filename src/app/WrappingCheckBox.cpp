/*
 * Draws a check box whose caption wraps onto several lines beside the indicator. TextRect measures
 * the wrapped text in the width left after the indicator and its spacing. heightForWidth takes the
 * taller of that text and the indicator. paintEvent draws the indicator and the wrapped text
 * itself, and a focus frame around the text.
 */
#include "app/WrappingCheckBox.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace quorix {

WrappingCheckBox::WrappingCheckBox(QWidget* parent) : QCheckBox(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Lets layouts ask heightForWidth, so a narrower box grows taller instead of clipping its text.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WrappingCheckBox::IndicatorWidth() const {
  return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

QRect WrappingCheckBox::TextRect(int width) const {
  const int left = IndicatorWidth();
  // The text width is kept at least 1, so a width smaller than the indicator still measures.
  return fontMetrics().boundingRect(QRect(left, 0, std::max(1, width - left), 10000), Qt::TextWordWrap, text());
}

int WrappingCheckBox::heightForWidth(int width) const {
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
  // The 2 pixels leave room for the one-pixel top offset used in painting.
  return std::max(indicator, TextRect(width).height()) + 2;
}

QSize WrappingCheckBox::sizeHint() const {
  const int width = 200;
  return {width, heightForWidth(width)};
}

QSize WrappingCheckBox::minimumSizeHint() const { return {IndicatorWidth() + 40, heightForWidth(IndicatorWidth() + 40)}; }

void WrappingCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // With its text cleared, the style draws only the indicator; the wrapped text is drawn below.
  option.text.clear();
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
  // Centres the indicator on the first line of text, one pixel down like the text.
  option.rect = QRect(0, (fontMetrics().height() - indicator) / 2 + 1, indicator, indicator);
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, option);
  const QRect text(IndicatorWidth(), 1, width() - IndicatorWidth(), height() - 1);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, this->text());
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = text.adjusted(-1, 0, 1, 0);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

}  // namespace quorix
