#pragma once
// The memory map picture of a comparison: a row per memory, a cell per sector or block (the
// configuration block a cell of its own), differing cells marked, and the counts in words above
// each row. Memories compared only by presence or size are drawn hatched. What the picture shows
// is also its accessible description, so a screen reader says the same words.

#include <QString>
#include <QWidget>
#include <vector>

#include "languages/Texts.h"
#include "sequences/ImageDiff.h"

namespace quorix {

class MemoryMapView final : public QWidget {
  Q_OBJECT
public:
  enum class CellState { Equal, Differs, NotCompared };

  struct Cell {
    QString name;  // "Sector 3 at 0x00008000 (98304 bytes)"
    CellState state = CellState::Equal;
    bool configBlock = false;
  };

  struct Row {
    QString words;  // MemoryDiffSummary
    std::vector<Cell> cells;
  };

  explicit MemoryMapView(QWidget* parent = nullptr);

  void SetDiff(const std::vector<MemoryDiff>& memories, const Texts& texts);
  const std::vector<Row>& Rows() const { return rows_; }
  // Where a row's cell is drawn (its index in the row); empty when the row draws cells in
  // groups (more units than the width has room for) and the cell is not a group's first.
  QRect CellRect(std::size_t row, std::size_t cell) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static inline const QColor kEqualColour{196, 226, 196};
  static inline const QColor kDiffersColour{214, 48, 49};
  static inline const QColor kNotComparedColour{170, 170, 170};

protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

private:
  // The cells a row draws: consecutive cells share one drawn cell when the row is too narrow.
  struct Strip {
    QRect area;
    std::size_t perDrawn = 1;  // cells per drawn cell
    int drawnCount = 0;
  };
  Strip StripOf(std::size_t row) const;
  int RowTop(std::size_t row) const;
  CellState DrawnState(const Row& row, std::size_t first, std::size_t count) const;

  std::vector<Row> rows_;
  QString equalWord_, differsWord_;
};

}  // namespace quorix
