#include "app/MemoryMapView.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "sequences/FileDiff.h"
#include "sequences/InputFiles.h"

namespace quorix {

namespace {

constexpr int kMargin = 8;
constexpr int kStripHeight = 22;
constexpr int kTextGap = 3;
constexpr int kRowGap = 10;
constexpr int kCellSpacing = 2;
// Narrower cells are drawn in groups, so that a marked one stays visible.
constexpr int kMinCellWidth = 6;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

MemoryMapView::MemoryMapView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MemoryMap"));
  setAccessibleName(QStringLiteral("Memory map"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MemoryMapView::SetDiff(const std::vector<MemoryDiff>& memories, const Texts& texts) {
  rows_.clear();
  QStringList words;
  for (const MemoryDiff& memory : memories) {
    Row row;
    row.words = Text(MemoryDiffSummary(memory, texts));
    for (const LayoutUnit& unit : memory.layout.units) {
      Cell cell;
      cell.name = Text(unit.kind == UnitKind::Whole ? MemoryName(memory.type, texts) : UnitName(unit, texts));
      cell.configBlock = unit.kind == UnitKind::ConfigBlock;
      if (!memory.compared) {
        cell.state = CellState::NotCompared;
      } else {
        const bool differs = std::any_of(memory.units.begin(), memory.units.end(), [&](const UnitDiff& diff) {
          return diff.unit.kind == unit.kind && diff.unit.range == unit.range;
        });
        cell.state = differs ? CellState::Differs : CellState::Equal;
      }
      row.cells.push_back(cell);
    }
    words << row.words;
    rows_.push_back(std::move(row));
  }
  equalWord_ = Text(texts.GetText(strings::EqualWord));
  differsWord_ = Text(texts.GetText(strings::DiffersWord));
  setAccessibleName(Text(texts.GetText(strings::MemoryMap)));
  setAccessibleDescription(words.join(QStringLiteral("; ")));
  updateGeometry();
  update();
}

int MemoryMapView::RowTop(std::size_t row) const {
  const int rowHeight = fontMetrics().height() + kTextGap + kStripHeight + kRowGap;
  return kMargin + static_cast<int>(row) * rowHeight;
}

MemoryMapView::Strip MemoryMapView::StripOf(std::size_t row) const {
  Strip strip;
  strip.area = QRect(kMargin, RowTop(row) + fontMetrics().height() + kTextGap, std::max(1, width() - 2 * kMargin),
                     kStripHeight);
  const std::size_t cells = rows_[row].cells.size();
  if (cells == 0) return strip;
  const auto room = static_cast<std::size_t>(std::max(1, (strip.area.width() + kCellSpacing) / (kMinCellWidth + kCellSpacing)));
  strip.perDrawn = (cells + room - 1) / room;
  strip.drawnCount = static_cast<int>((cells + strip.perDrawn - 1) / strip.perDrawn);
  return strip;
}

QRect MemoryMapView::CellRect(std::size_t row, std::size_t cell) const {
  if (row >= rows_.size() || cell >= rows_[row].cells.size()) return {};
  const Strip strip = StripOf(row);
  if (cell % strip.perDrawn != 0) return {};
  const int i = static_cast<int>(cell / strip.perDrawn);
  const int span = strip.area.width() + kCellSpacing;
  const int left = strip.area.left() + i * span / strip.drawnCount;
  const int right = strip.area.left() + (i + 1) * span / strip.drawnCount - kCellSpacing;
  return QRect(QPoint(left, strip.area.top()), QPoint(std::max(left, right - 1), strip.area.bottom()));
}

MemoryMapView::CellState MemoryMapView::DrawnState(const Row& row, std::size_t first, std::size_t count) const {
  CellState state = CellState::Equal;
  for (std::size_t c = first; c < std::min(first + count, row.cells.size()); ++c) {
    if (row.cells[c].state == CellState::Differs) return CellState::Differs;
    if (row.cells[c].state == CellState::NotCompared) state = CellState::NotCompared;
  }
  return state;
}

QSize MemoryMapView::sizeHint() const { return {560, RowTop(rows_.size()) + kMargin - kRowGap}; }

QSize MemoryMapView::minimumSizeHint() const { return {240, RowTop(rows_.size()) + kMargin - kRowGap}; }

void MemoryMapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  const QColor outline = palette().color(QPalette::Text);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const Row& row = rows_[r];
    painter.setPen(outline);
    const QRect textRect(kMargin, RowTop(r), width() - 2 * kMargin, fontMetrics().height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(row.words, Qt::ElideRight, textRect.width()));
    const Strip strip = StripOf(r);
    for (std::size_t c = 0; c < row.cells.size(); c += strip.perDrawn) {
      const QRect cell = CellRect(r, c);
      const CellState state = DrawnState(row, c, strip.perDrawn);
      const QColor fill = state == CellState::Differs  ? kDiffersColour
                          : state == CellState::Equal ? kEqualColour
                                                      : kNotComparedColour;
      painter.fillRect(cell, fill);
      if (state == CellState::NotCompared) painter.fillRect(cell, QBrush(outline, Qt::BDiagPattern));
      // The configuration block stands apart from the blocks by its heavier frame.
      QPen frame(row.cells[c].configBlock ? outline : fill.darker(150), row.cells[c].configBlock ? 2 : 1);
      painter.setPen(frame);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(cell.adjusted(0, 0, -1, -1));
    }
  }
}

bool MemoryMapView::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const Strip strip = StripOf(r);
    for (std::size_t c = 0; c < rows_[r].cells.size(); c += strip.perDrawn) {
      if (!CellRect(r, c).contains(help->pos())) continue;
      // The cell, or in a group the cells of it that differ, with what they are.
      QStringList names;
      const std::size_t end = std::min(c + strip.perDrawn, rows_[r].cells.size());
      for (std::size_t k = c; k < end; ++k) {
        const Cell& cell = rows_[r].cells[k];
        if (cell.state == CellState::NotCompared) continue;
        if (cell.state == CellState::Differs || strip.perDrawn == 1)
          names << cell.name + QStringLiteral(": ") + (cell.state == CellState::Differs ? differsWord_ : equalWord_);
      }
      if (names.isEmpty()) names << rows_[r].cells[c].name;
      QToolTip::showText(help->globalPos(), names.join(QLatin1Char('\n')), this);
      return true;
    }
  }
  QToolTip::hideText();
  event->ignore();
  return true;
}

}  // namespace quorix
