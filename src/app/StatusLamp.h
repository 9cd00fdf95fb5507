#pragma once
// ShapeStatus: the circular status lamp. Its accessible description says the colour's meaning,
// so a screen reader user hears what a sighted user sees.

#include <QColor>
#include <QWidget>

namespace quorix {

class StatusLamp final : public QWidget {
  Q_OBJECT
public:
  static inline const QColor kGrey{128, 128, 128};
  static inline const QColor kAmber{255, 191, 0};
  static inline const QColor kGreen{0, 255, 0};
  static inline const QColor kRed{255, 0, 0};

  explicit StatusLamp(QWidget* parent = nullptr);
  void SetColour(const QColor& colour);
  QColor Colour() const { return colour_; }
  QSize sizeHint() const override { return {17, 17}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor colour_ = kGrey;
};

}  // namespace quorix
