#pragma once
// The result of Compare: which file, and the memory map of what Write ECU would rewrite (a row
// per memory, a cell per sector or block, the counts in words above each row). Shown beside the
// main window, not modally: the report log holds the same lines, and the window may stay open
// while the user goes on.

#include <QDialog>

#include "languages/Texts.h"
#include "sequences/EcuCompare.h"

class QLineEdit;

namespace quorix {

class MemoryMapView;

class TfrmCompare final : public QDialog {
  Q_OBJECT
public:
  explicit TfrmCompare(QWidget* parent = nullptr);

  void ShowComparison(const EcuComparison& comparison, const Texts& texts);
  const MemoryMapView& Map() const { return *map_; }

private:
  QLineEdit* fileName_;
  MemoryMapView* map_;
};

}  // namespace quorix
