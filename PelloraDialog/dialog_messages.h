// The questions and messages of the notification dialog, all through the ui/ message-box interface so that tests
// answer them: the panels' refusals and the save failure (with the default caption, as the panels have always
// shown them), "Do you realy want to save?", "Save changes?", the about box and the short help. Window thread only.
#pragma once

#include <string>

// What "Save changes?" was answered with.
enum class ExitAnswer { kOk, kNo, kCancel };

// One message with OK.
void showPanelMessage(const std::string& text);
// "Do you realy want to save?" with OK and Cancel; true for OK.
bool askReallySave();
// "Save changes?" with OK, No and Cancel.
ExitAnswer askSaveChanges();
// The about box: "Warning System for Tevrana".
void showAbout();
// How the dialog is used, in a few lines.
void showHowToUse();
