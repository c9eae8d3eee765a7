/*
 * Keeps one description window per process, created on demand and reused for every message.
 * showMessage() only replaces its contents; whoever calls it shows the window and sets the shown
 * flag. Closing by any route ends in closeEvent(), which clears that flag, stores the geometry and
 * hides the window, so the pointer from instance() stays good until someone deletes the dialog.
 */
#include "Tevrana/alerts/message_description_dialog.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "Tevrana/app/tevrana_app.h"
#include "shared/registry_store.h"
#include "ui/icons.h"
#include "ui/white_background.h"
#include "ui/window_geometry.h"

namespace {

// Set by instance() and reset by the destructor; null means that no window exists.
MessageDescriptionDialog* theDialog = nullptr;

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

  setWindowIcon(ui::icon(ui::IconKind::Application));

  std::uint32_t values[4];
  bool read = true;
  // All four values or none: after the first failed read the others are not tried, `values` stays
  // partly unset and is not used, and the size set above remains.
  for (int i = 0; i < 4; ++i) read = read && getDwordOption(ui::interfaceSubkey, kGeometryValues[i], &values[i]) >= 0;
  if (read) {
    // Stored as signed pixels; a screen taken away since must not leave the window out of reach.
    const int left = static_cast<std::int32_t>(values[2]), top = static_cast<std::int32_t>(values[3]);
    // A stored size that is too small, zero or negative is raised to the layout's minimum.
    const int width = std::max(static_cast<std::int32_t>(values[0]), minimumSizeHint().width());
    const int height = std::max(static_cast<std::int32_t>(values[1]), minimumSizeHint().height());
    const ui::StoredRect placed = ui::clampToAvailableScreens({left, top, left + width, top + height});
    resize(placed.width(), placed.height());
    move(placed.left, placed.top);
  }
  ui::applyWhiteBackground(this, panelSettings().whiteBackgroundStyle);
}

MessageDescriptionDialog::~MessageDescriptionDialog() {
  // Whoever deletes it (the screenshots do) leaves the next caller a new window, never a freed one.
  if (theDialog == this) theDialog = nullptr;
}

void MessageDescriptionDialog::showMessage(const std::string& analyzerTitle, const std::string& description,
                                           const std::vector<DescribedRule>& rules) {
  setWindowTitle(QString::fromStdString(messageDescriptionCaption(analyzerTitle)));
  text_->setPlainText(shownText(messageDescriptionText(description, rules)));
}

void MessageDescriptionDialog::storeGeometry() {
  // The size is taken without the frame but the position with it, because resize() and move() in
  // the constructor expect them that way. Storing the frame's size instead would make the window
  // grow with each new creation.
  const QRect frame = frameGeometry();
  const std::int32_t values[4] = {width(), height(), frame.left(), frame.top()};
  // Positions can be negative on a screen left of or above the main one: -8 is stored as
  // 4294967288, and the constructor's cast turns it back into -8.
  for (int i = 0; i < 4; ++i)
    setDwordOption(ui::interfaceSubkey, kGeometryValues[i], static_cast<std::uint32_t>(values[i]));
}

void MessageDescriptionDialog::closeEvent(QCloseEvent* event) {
  shown_ = false;
  storeGeometry();
  hide();
  event->ignore();  // hidden, never destroyed
}

// Escape arrives here. Going through close() gives it the same steps as the close button, and it
// cannot loop, since closeEvent() does not call the base version, which would call reject() again.
void MessageDescriptionDialog::reject() {
  close();
}

ModelessWindowPort* messageDescriptionModeless() {
  class Modeless : public ModelessWindowPort {
   public:
    // Only a window that exists is hidden or shown; the frame never makes one.
    QWidget* window() override { return MessageDescriptionDialog::existing(); }
    bool shownFlag() const override {
      const auto* dialog = MessageDescriptionDialog::existing();
      return dialog != nullptr && dialog->shown();
    }
  };
  // One shared port without state of its own; it looks the dialog up at each call, so it also
  // finds a window made after an earlier one was deleted.
  static Modeless modeless;
  return &modeless;
}
