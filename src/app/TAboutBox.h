#pragma once
// The about box: the logo, the product name, the version and OK.

#include <QDialog>

class QLabel;

namespace quorix {

class TAboutBox final : public QDialog {
  Q_OBJECT
public:
  explicit TAboutBox(QWidget* parent = nullptr);
  // "Ver. " + the program version, set each time the box is shown.
  void PrepareToShow();
  QLabel* Version() const { return version_; }

private:
  QLabel* version_;
};

}  // namespace quorix
