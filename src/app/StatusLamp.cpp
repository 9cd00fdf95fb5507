#include "app/StatusLamp.h"

#include <QPainter>

namespace quorix {

StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent) {
  setFixedSize(17, 17);
  setAccessibleDescription(QStringLiteral("grey"));
}

void StatusLamp::SetColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  const char* meaning = colour == kGreen ? "green" : colour == kRed ? "red" : colour == kAmber ? "amber" : "grey";
  setAccessibleDescription(QString::fromLatin1(meaning));
  update();
}

void StatusLamp::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 40, 40), 1));
  painter.setBrush(colour_);
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace quorix
