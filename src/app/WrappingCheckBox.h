#pragma once
// A check box whose caption wraps onto more lines when the page is narrower than the text (the
// Options page's long EDC16 caption). To TranslateForm it is a check box like any other.

#include <QCheckBox>

namespace quorix {

class WrappingCheckBox final : public QCheckBox {
  Q_OBJECT
public:
  explicit WrappingCheckBox(QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& point) const override { return rect().contains(point); }

private:
  int IndicatorWidth() const;
  QRect TextRect(int width) const;
};

}  // namespace quorix
