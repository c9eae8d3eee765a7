// The message boxes of the control panel as the message-box interface makes them: the training wizard's refusal of
// a level (its caption empty) and a destructive command's question (the application's caption, No the default).
#include <QMessageBox>

#include "ui/message_box.h"
#include "ui/screenshot.h"

TEVRANA_SCREENSHOT_SCENE(panel_message_box_bad_level) {
  return ui::makeMessageBox({"", "bad warning level value"}, nullptr).release();
}

TEVRANA_SCREENSHOT_SCENE(panel_message_box_question) {
  return ui::makeMessageBox({ui::applicationCaption(), "Are you sure to clear all alert messages ?",
                             ui::MessageButtons::YesNo, ui::MessageIcon::Question, ui::MessageAnswer::No},
                            nullptr)
      .release();
}
