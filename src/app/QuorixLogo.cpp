#include "app/QuorixLogo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quorix {

void PaintQuorixMark(QPainter& painter, const QRectF& box) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = std::min(box.width(), box.height());
  const QRectF square(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(200, 16, 32));
  painter.drawRoundedRect(square, s * 0.18, s * 0.18);

  // The chip: a white body with four pins on each side.
  const QRectF chip = square.adjusted(s * 0.24, s * 0.24, -s * 0.24, -s * 0.24);
  painter.setBrush(Qt::white);
  const qreal pin = s * 0.07;
  for (int i = 0; i < 4; ++i) {
    const qreal at = chip.top() + chip.height() * (0.14 + 0.24 * i);
    painter.drawRect(QRectF(chip.left() - pin * 1.3, at, pin * 1.3, pin * 0.8));
    painter.drawRect(QRectF(chip.right(), at, pin * 1.3, pin * 0.8));
    const qreal across = chip.left() + chip.width() * (0.14 + 0.24 * i);
    painter.drawRect(QRectF(across, chip.top() - pin * 1.3, pin * 0.8, pin * 1.3));
    painter.drawRect(QRectF(across, chip.bottom(), pin * 0.8, pin * 1.3));
  }
  painter.drawRoundedRect(chip, s * 0.04, s * 0.04);

  // The lightning mark across the chip, in the body's red.
  QPainterPath bolt;
  const auto p = [&](qreal x, qreal y) { return QPointF(chip.left() + chip.width() * x, chip.top() + chip.height() * y); };
  bolt.moveTo(p(0.58, 0.08));
  bolt.lineTo(p(0.26, 0.56));
  bolt.lineTo(p(0.48, 0.56));
  bolt.lineTo(p(0.40, 0.92));
  bolt.lineTo(p(0.76, 0.42));
  bolt.lineTo(p(0.53, 0.42));
  bolt.closeSubpath();
  painter.setBrush(QColor(200, 16, 32));
  painter.drawPath(bolt);
  painter.restore();
}

QIcon QuorixIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintQuorixMark(painter, QRectF(0, 0, size, size));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QuorixLogo::QuorixLogo(QWidget* parent) : QWidget(parent) { setMinimumSize(200, 36); }

void QuorixLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal h = height();
  PaintQuorixMark(painter, QRectF(0, 0, h, h));
  QFont brand = font();
  brand.setBold(true);
  brand.setPixelSize(static_cast<int>(h * 0.30));
  brand.setLetterSpacing(QFont::PercentageSpacing, 120);
  painter.setFont(brand);
  painter.setPen(QColor(230, 230, 230));
  painter.drawText(QRectF(h * 1.25, 0, width() - h * 1.25, h * 0.45), Qt::AlignLeft | Qt::AlignBottom,
                   QStringLiteral("VELMARA"));
  QFont product = brand;
  product.setPixelSize(static_cast<int>(h * 0.44));
  product.setLetterSpacing(QFont::PercentageSpacing, 105);
  painter.setFont(product);
  painter.setPen(QColor(235, 40, 50));
  painter.drawText(QRectF(h * 1.25, h * 0.42, width() - h * 1.25, h * 0.58), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("QUORIX"));
}

}  // namespace quorix
