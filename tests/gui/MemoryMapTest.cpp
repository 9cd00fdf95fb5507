// The memory map picture of a comparison on the offscreen platform: what it draws, what a screen
// reader hears, and a rendered picture (memory-map.png in the test's working folder) to look at.

#include <QImage>
#include <QTest>
#include <filesystem>

#include "app/MemoryMapView.h"
#include "ecufile/EcuRecords.h"
#include "languages/Texts.h"
#include "sequences/ImageDiff.h"
#include "testkit/RandomBytes.h"

namespace quorix {

namespace {

const std::filesystem::path kLanguages = std::filesystem::path(QUORIX_SOURCE_DIR) / "languages";

// Three sectors of the external flash, one block and the configuration block of the internal
// flash differ; the serial EEPROM is in one file only.
std::vector<MemoryDiff> SampleDiff() {
  std::vector<MemoryDiff> memories;
  const MemoryLayout ext = LayoutOfChip(FlashChipKind::Am29BL802C);
  const auto a = testing::RandomBytes(ext.size, 1);
  auto b = a;
  for (const std::uint32_t at : {0x10u, 0x8000u, 0xC1234u}) b[at] ^= 1;
  memories.push_back(DiffImages(a, b, ext));
  const MemoryLayout intFlash = LayoutOfPart(McuPart::Mpc555);
  const auto ia = testing::RandomBytes(intFlash.size, 2);
  auto ib = ia;
  ib[0x28000] ^= 1;
  ib[0x70002] ^= 1;
  memories.push_back(DiffImages(ia, ib, intFlash));
  MemoryDiff eeprom;
  eeprom.type = rtSerialEeprom;
  eeprom.layout = LayoutOfSerialEeprom(4096);
  eeprom.presence = MemoryDiff::Presence::OnlyA;
  eeprom.sizeA = 4096;
  memories.push_back(eeprom);
  return memories;
}

}  // namespace

class MemoryMapTest : public QObject {
  Q_OBJECT

private slots:
  void aRowPerMemoryACellPerSectorOrBlockDifferingOnesMarked() {
    const Texts texts(kLanguages, 1);
    MemoryMapView view;
    view.resize(640, 10);
    view.SetDiff(SampleDiff(), texts);
    view.resize(640, view.sizeHint().height());
    const auto& rows = view.Rows();
    QCOMPARE(rows.size(), std::size_t{3});
    QCOMPARE(rows[0].cells.size(), std::size_t{9});
    QCOMPARE(rows[1].cells.size(), std::size_t{15});
    QCOMPARE(rows[2].cells.size(), std::size_t{1});
    QCOMPARE(rows[0].words, QString("External Flash (Am29BL802C): 3 of 9 sectors differ, 3 bytes"));
    QCOMPARE(rows[1].words, QString("Internal Flash (MPC555/6): 1 of 14 blocks differ, 2 bytes"));
    QCOMPARE(rows[2].words, QString("Serial EEPROM: only in A (4096 bytes)"));
    QVERIFY(rows[1].cells[14].configBlock);

    const QImage picture = view.grab().toImage();
    const auto colourAt = [&](std::size_t row, std::size_t cell) {
      return QColor(picture.pixel(view.CellRect(row, cell).center()));
    };
    const std::vector<std::size_t> differing[] = {{0, 3, 8}, {5, 14}, {}};
    for (std::size_t r = 0; r < 2; ++r) {
      for (std::size_t c = 0; c < rows[r].cells.size(); ++c) {
        const bool marked = std::find(differing[r].begin(), differing[r].end(), c) != differing[r].end();
        QCOMPARE(rows[r].cells[c].state, marked ? MemoryMapView::CellState::Differs : MemoryMapView::CellState::Equal);
        QCOMPARE(colourAt(r, c), marked ? MemoryMapView::kDiffersColour : MemoryMapView::kEqualColour);
      }
    }
    QCOMPARE(rows[2].cells[0].state, MemoryMapView::CellState::NotCompared);

    // A screen reader hears the counts in words.
    QCOMPARE(view.accessibleName(), QString("Memory map"));
    QCOMPARE(view.accessibleDescription(), rows[0].words + "; " + rows[1].words + "; " + rows[2].words);

    QVERIFY(picture.save(QStringLiteral("memory-map.png")));
  }

  void moreUnitsThanRoomAreDrawnInGroupsAndAMarkedOneStaysVisible() {
    const Texts texts(kLanguages, 2);
    const MemoryLayout fallback = FallbackLayout(rtExternalFlash, 0x200000);  // 512 units
    const auto a = testing::RandomBytes(fallback.size, 3);
    auto b = a;
    b[0x1FF000] ^= 1;  // the last unit
    MemoryMapView view;
    view.resize(300, 10);
    view.SetDiff({DiffImages(a, b, fallback)}, texts);
    view.resize(300, view.sizeHint().height());
    QVERIFY(view.CellRect(0, 1).isNull());
    std::size_t last = 511;
    while (view.CellRect(0, last).isNull()) --last;
    const QImage picture = view.grab().toImage();
    QCOMPARE(QColor(picture.pixel(view.CellRect(0, last).center())), MemoryMapView::kDiffersColour);
    QCOMPARE(QColor(picture.pixel(view.CellRect(0, 0).center())), MemoryMapView::kEqualColour);
    QVERIFY(view.CellRect(0, last).right() < 300);
    QCOMPARE(view.accessibleName(), QString("Mappa della memoria"));
  }
};

}  // namespace quorix

QTEST_MAIN(quorix::MemoryMapTest)
#include "MemoryMapTest.moc"
