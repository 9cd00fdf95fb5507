// Writes the program's mark as a Windows icon file (packaging/windows/quorix.ico, the icon of
// quorix.exe in Explorer and the Start menu): the sizes Windows asks for, each a PNG image, as
// Windows Vista and later read them. Run by scripts/render-screenshots.sh.

#include <QBuffer>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

#include "app/QuorixLogo.h"

namespace {

void Put16(std::vector<char>& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::vector<char>& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: render-icon FILE.ico\n";
    return 2;
  }
  QGuiApplication application(argc, argv);
  const QIcon icon = quorix::QuorixIcon();
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  std::vector<QByteArray> images;
  for (const int size : sizes) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!icon.pixmap(size, size).toImage().save(&buffer, "PNG")) return 1;
    images.push_back(png);
  }
  // The icon directory: a header, one entry per image, then the images.
  std::vector<char> out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<std::uint16_t>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]));  // 0 stands for 256
    out.push_back(static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]));
    out.push_back(0);  // no palette
    out.push_back(0);
    Put16(out, 1);   // colour planes
    Put16(out, 32);  // bits per pixel
    Put32(out, static_cast<std::uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const QByteArray& image : images) out.insert(out.end(), image.begin(), image.end());
  std::ofstream file(argv[1], std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  return file ? 0 : 1;
}
