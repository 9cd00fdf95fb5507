#pragma once
// The file information and export dialog: the report of an ECU file, its images exported as raw
// files, its information changed through the Save ECU Data dialog, a file chosen or dropped from
// the desktop. The dialog is thin: its commands are EcuFileCommands'.

#include <QDialog>
#include <QStringList>
#include <filesystem>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorix {

class EcuFileCommands;
class TfrmSaveECUFile;
class WindowPrompts;

class TfrmExportECU final : public QDialog {
  Q_OBJECT
public:
  explicit TfrmExportECU(QWidget* parent = nullptr);
  void Attach(EcuFileCommands* commands, TfrmSaveECUFile* ecuData, WindowPrompts* prompts);

  // Loads and shows a file (Change File, a drop, Read ECU's new file); false when it has no
  // readable information record.
  bool LoadEcuFileInfo(const std::filesystem::path& file);
  // The EDC16 indicator (white text on a red rounded shape).
  void SetEncryptionIndicator(bool shown);
  bool EncryptionIndicatorShown() const;
  // The report as shown, line by line.
  QStringList ReportLines() const;

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  // Shows what the commands hold now.
  void Refresh();
  void ExportClick(std::uint16_t type);
  void ChangeFileClick();
  void ChangeFileDataClick();

  EcuFileCommands* commands_ = nullptr;
  TfrmSaveECUFile* ecuData_ = nullptr;
  WindowPrompts* prompts_ = nullptr;
  QPlainTextEdit* info_;
  QLineEdit* fileName_;
  QPushButton* exportExt_;
  QPushButton* exportInt_;
  QPushButton* exportSerial_;
  QPushButton* changeData_;
  QLabel* encryption_;
};

}  // namespace quorix
