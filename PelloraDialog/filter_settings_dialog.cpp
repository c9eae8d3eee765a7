/*
 * Wraps the filter settings panel in a dialog of its own with OK and Cancel. The panel edits
 * settings_ directly, and OK closes the dialog only once validate accepts them.
 */
#include "PelloraDialog/filter_settings_dialog.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "PelloraDialog/dialog_messages.h"
#include "PelloraDialog/settings_panels.h"
#include "ui/icons.h"

CFilterSettingsDlg::CFilterSettingsDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Filter Settings"));
  setWindowIcon(ui::icon(ui::IconKind::Notification));
  panel_ = new CFilterSettingsWnd(settings_, false, this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CFilterSettingsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CFilterSettingsDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel_, 1);
  layout->addWidget(buttons);
  // Takes the larger value in each direction: a size hint of 340 by 200 gives 340 by 270.
  resize(QSize(300, 270).expandedTo(sizeHint()));
}

CFilterSettingsDlg::~CFilterSettingsDlg() {
  // The panel writes into settings_, which goes before the dialog's children would.
  panel_->detach();
  delete panel_;
}

void CFilterSettingsDlg::accept() {
  // A refusal shows its message, moves the focus to the control concerned and keeps the dialog
  // open; Cancel goes through reject and skips this check.
  if (const auto error = settings_.validate()) {
    showPanelMessage(error->message);
    panel_->focusField(error->field);
    return;
  }
  QDialog::accept();
}
