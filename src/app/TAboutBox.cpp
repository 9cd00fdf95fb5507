#include "app/TAboutBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/QuorixLogo.h"
#include "app/WindowTranslation.h"
#include "ecufile/InfoText.h"

namespace quorix {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QGridLayout(this);
  auto* icon = new QWidget(this);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  icon->setFixedSize(64, 64);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* mark = new QLabel(icon);
  mark->setPixmap(QuorixIcon().pixmap(64, 64));
  auto* product = new QLabel(this);
  product->setObjectName(QStringLiteral("ProductName"));
  QFont bold = product->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.4);
  product->setFont(bold);
  version_ = new QLabel(this);
  version_->setObjectName(QStringLiteral("Version"));
  auto* ok = new QPushButton(this);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(icon, 0, 0, 2, 1);
  layout->addWidget(product, 0, 1);
  layout->addWidget(version_, 1, 1);
  layout->addWidget(ok, 2, 0, 1, 2, Qt::AlignHCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setContentsMargins(20, 20, 20, 16);
  layout->setHorizontalSpacing(18);
  ApplyDesignedTexts(*this);
  PrepareToShow();
}

void TAboutBox::PrepareToShow() {
  version_->setText(QStringLiteral("Ver. ") + QString::fromLatin1(kProgramVersion.data(), kProgramVersion.size()));
}

}  // namespace quorix
