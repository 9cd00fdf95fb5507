#include "app/TfrmCompare.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/MemoryMapView.h"
#include "app/WindowTranslation.h"
#include "platform/Utf8Path.h"

namespace quorix {

TfrmCompare::TfrmCompare(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmCompare"));
  auto* layout = new QVBoxLayout(this);
  auto* fileRow = new QHBoxLayout();
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("LabelFilename"));
  fileName_ = new QLineEdit(this);
  fileName_->setObjectName(QStringLiteral("EditFilename"));
  fileName_->setReadOnly(true);
  label->setBuddy(fileName_);
  fileRow->addWidget(label);
  fileRow->addWidget(fileName_, 1);
  layout->addLayout(fileRow);
  map_ = new MemoryMapView(this);
  layout->addWidget(map_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* close = new QPushButton(this);
  close->setObjectName(QStringLiteral("ButtonClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  ApplyDesignedTexts(*this);
}

void TfrmCompare::ShowComparison(const EcuComparison& comparison, const Texts& texts) {
  fileName_->setText(QString::fromStdString(PathToUtf8(comparison.file)));
  fileName_->setCursorPosition(0);
  map_->SetDiff(comparison.memories, texts);
  // Wide enough for the longest words beside a row, so none is cut short.
  int width = 560;
  for (const MemoryMapView::Row& row : map_->Rows())
    width = std::max(width, map_->fontMetrics().horizontalAdvance(row.words) + 24);
  map_->setMinimumWidth(width);
  show();
  raise();
}

}  // namespace quorix
