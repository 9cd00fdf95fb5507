#pragma once
// The maker's logo, drawn rather than shipped as a picture so it is sharp at any scale: a red
// rounded square holding a stylised chip with a lightning mark, and the word mark beside it.

#include <QIcon>
#include <QWidget>

class QPainter;

namespace quorix {

// The square mark alone in `box` (the program's icon).
void PaintQuorixMark(QPainter& painter, const QRectF& box);
// The program's icon at the usual sizes.
QIcon QuorixIcon();

// Image1: the top band's logo, the mark and "VELMARA QUORIX".
class QuorixLogo final : public QWidget {
  Q_OBJECT
public:
  explicit QuorixLogo(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {260, 44}; }

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorix
