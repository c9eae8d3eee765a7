/*
 * Shows a description and its rules in a window that is made on the first instance() call and
 * reused from then on. Closing hides it and stores its size and position, which the constructor
 * reads back, so stored values take effect when a later process makes its window.
 */
#include "Tevrana/message_description_dialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "shared/registry_store.h"

namespace {

MessageDescriptionDialog* theDialog = nullptr;

constexpr char kInterface[] = "Interface";
const char* const kGeometryValues[4] = {"MessageDescriptionDialogXSize", "MessageDescriptionDialogYSize",
                                        "MessageDescriptionDialogXPos", "MessageDescriptionDialogYPos"};

// The edit shows the text with plain line ends.
QString shownText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

}  // namespace

MessageDescriptionDialog* MessageDescriptionDialog::instance() {
  if (theDialog == nullptr) theDialog = new MessageDescriptionDialog;
  return theDialog;
}

// Null until instance() has been called, so callers can look for the window without making it.
MessageDescriptionDialog* MessageDescriptionDialog::existing() {
  return theDialog;
}

MessageDescriptionDialog::MessageDescriptionDialog() : QDialog(nullptr, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("MessageDescriptionDialog"));
  setWindowTitle(QStringLiteral("s"));
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("descriptionText"));
  text_->setReadOnly(true);
  text_->setAccessibleName(QStringLiteral("Message description"));
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
  resize(441, 240);  // the size the window was designed at

  std::uint32_t values[4];
  bool read = true;
  // Once one value fails, && skips the remaining reads, and the designed size above stands with no
  // position set.
  for (int i = 0; i < 4; ++i) read = read && getDwordOption(kInterface, kGeometryValues[i], &values[i]) >= 0;
  if (read) {
    // Options are unsigned, so a position left of the primary screen is kept as its 32-bit
    // pattern: -8 is stored as 4294967288 and cast back here.
    QRect stored(static_cast<std::int32_t>(values[2]), static_cast<std::int32_t>(values[3]),
                 static_cast<std::int32_t>(values[0]), static_cast<std::int32_t>(values[1]));
    // A screen taken away since must not leave the window out of reach.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      stored.setWidth(std::clamp(stored.width(), minimumSizeHint().width(), area.width()));
      stored.setHeight(std::clamp(stored.height(), minimumSizeHint().height(), area.height()));
      // The size is limited first because the position depends on it: with columns 0 to 1919 and a
      // width of 441, left can be at most 1919 - 441 + 1 = 1479.
      stored.moveLeft(std::clamp(stored.left(), area.left(), area.right() - stored.width() + 1));
      stored.moveTop(std::clamp(stored.top(), area.top(), area.bottom() - stored.height() + 1));
    }
    resize(stored.size());
    move(stored.topLeft());
  }
}

void MessageDescriptionDialog::showMessage(const std::string& analyzerTitle, const std::string& description,
                                           const std::vector<DescribedRule>& rules) {
  setWindowTitle(QString::fromStdString(messageDescriptionCaption(analyzerTitle)));
  text_->setPlainText(shownText(messageDescriptionText(description, rules)));
}

void MessageDescriptionDialog::storeGeometry() {
  // Size without the window frame, position with it: the pair that resize() and move() take.
  const QRect frame = frameGeometry();
  const std::int32_t values[4] = {width(), height(), frame.left(), frame.top()};
  for (int i = 0; i < 4; ++i) setDwordOption(kInterface, kGeometryValues[i], static_cast<std::uint32_t>(values[i]));
}

void MessageDescriptionDialog::closeEvent(QCloseEvent* event) {
  shown_ = false;
  storeGeometry();
  hide();
  event->ignore();  // hidden, never destroyed
}

// Escape arrives here; close() leads it through closeEvent(), so the geometry is stored then too.
// closeEvent() must not call the QDialog version, which calls reject() for a visible dialog and
// would come back here.
void MessageDescriptionDialog::reject() {
  close();
}
