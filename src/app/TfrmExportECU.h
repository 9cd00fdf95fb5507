#pragma once
// The file information and export dialog: the report of an ECU file, its images exported as raw
// files, and its information changed. Here it holds its controls; the commands come with the
// Save ECU Data dialog's.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorix {

class TfrmExportECU final : public QDialog {
  Q_OBJECT
public:
  explicit TfrmExportECU(QWidget* parent = nullptr);
  // The EDC16 indicator (white text on a red rounded shape).
  void SetEncryptionIndicator(bool shown);
  bool EncryptionIndicatorShown() const;

private:
  QPlainTextEdit* info_;
  QLineEdit* fileName_;
  QLabel* encryption_;
};

}  // namespace quorix
