/*
 * Builds the about box, with the icon beside the title and text and an OK button below, all owned
 * by the dialog through Qt's parent links.
 */
#include "Tevrana/app/about_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/white_background.h"

CAboutDlg::CAboutDlg(bool whiteBackground, QWidget* parent) : QDialog(parent) {
  setObjectName("aboutDialog");
  setWindowTitle("About Tevrana");
  auto* icon = new QLabel(this);
  icon->setPixmap(ui::iconPixmap(ui::IconKind::Application, 48));
  icon->setAlignment(Qt::AlignTop);
  icon->setAccessibleName("Tevrana icon");
  // The version macro must be a string literal, since it is joined to the title at compile time.
  // The bold tag makes the label show rich text.
  auto* title = new QLabel("<b>Tevrana</b> Version " TEVRANA_VERSION_TEXT, this);
  auto* text = new QLabel(
      "Tevrana watches this machine's performance counters, learns how they normally behave, and tells the "
      "administrator when they stop behaving that way.",
      this);
  text->setWordWrap(true);
  text->setMinimumWidth(320);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);

  auto* texts = new QVBoxLayout;
  texts->addWidget(title);
  texts->addWidget(text);
  texts->addStretch();
  auto* body = new QHBoxLayout;
  body->addWidget(icon);
  body->addSpacing(8);
  body->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addWidget(buttons);
  // Holds the dialog at its layout's preferred size, so the user cannot resize it; the text's
  // minimum width of 320 keeps the wrapped lines from becoming too narrow.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  ui::applyWhiteBackground(this, whiteBackground);
}
