#include "PelloraDialog/dialog_messages.h"

#include "ui/message_box.h"

namespace {

constexpr char kWarningSystemCaption[] = "Warning system";

}  // namespace

void showPanelMessage(const std::string& text) {
  // No caption of its own: the box shows the application's name, as the panels' boxes always have.
  ui::showMessageBox(ui::applicationCaption(), text, ui::MessageButtons::Ok, ui::MessageIcon::Warning);
}

// The last argument is the default answer, here OK, while the question before a deletion defaults
// to No.
bool askReallySave() {
  return ui::showMessageBox(kWarningSystemCaption, "Do you realy want to save?", ui::MessageButtons::OkCancel,
                            ui::MessageIcon::Question, ui::MessageAnswer::Ok) == ui::MessageAnswer::Ok;
}

ExitAnswer askSaveChanges() {
  // Yes stands for the OK of the question's three buttons (OK, No, Cancel).
  switch (ui::showMessageBox(kWarningSystemCaption, "Save changes?", ui::MessageButtons::YesNoCancel,
                             ui::MessageIcon::Question, ui::MessageAnswer::Yes)) {
    case ui::MessageAnswer::Yes:
    case ui::MessageAnswer::Ok:
      return ExitAnswer::kOk;
    case ui::MessageAnswer::No:
      return ExitAnswer::kNo;
    // Any answer other than Yes, OK or No counts as Cancel, so neither saving nor declining to
    // save is ever assumed.
    default:
      return ExitAnswer::kCancel;
  }
}

void showAbout() {
  ui::showMessageBox("About Pellora", "Warning System for Tevrana", ui::MessageButtons::Ok,
                     ui::MessageIcon::Information);
}

void showHowToUse() {
  ui::showMessageBox(
      "How to use",
      "Select a profile to edit its settings and its filter tree, or one of its notifications to edit how it is "
      "delivered. The items of both trees have their commands on the right mouse button (or the menu key).\n\n"
      "An alert is notified when it passes the filter tree: filters that are on test one field of the alert, and "
      "AND, OR and NOT gates combine them; a filter or gate that is off lets every alert pass.\n\n"
      "\"Activate\" makes a profile the one the analysis service uses. Nothing is written until \"Save all\" or OK.",
      ui::MessageButtons::Ok, ui::MessageIcon::Information);
}
