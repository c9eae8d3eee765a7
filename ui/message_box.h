// The one way our windows show a message box. Everything that shows one asks the process-wide MessageBoxes
// object, which a program sets to the Qt boxes and a test replaces with ScriptedMessageBoxes, so tests answer
// boxes without a window and can read what was asked.
//
// Threading: showMessageBox is for the window thread only (it blocks in a modal loop there). Any other thread
// calls postMessageBox, which queues the box to the window thread and returns at once; no worker ever waits on a
// box. setMessageBoxes is called on the window thread before any box is asked for.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace ui {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct MessageRequest {
  std::string caption;  // shown as it is: an empty caption leaves the box's title bar empty
  std::string text;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  MessageAnswer defaultAnswer = MessageAnswer::Ok;
  friend bool operator==(const MessageRequest&, const MessageRequest&) = default;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows the box and returns the button chosen; a box closed without a choice answers Cancel, or No when it
  // has no Cancel button, or Ok for an Ok box.
  virtual MessageAnswer show(const MessageRequest& request) = 0;
};

// The caption of the application's own boxes, those that name no caption of their own: the program's name
// ("Tevrana" in the control panel). Callers that want it pass it; the interface never puts it in by itself.
std::string applicationCaption();

// The box a request shows: its caption, text, buttons, icon and default button, over `parent`. The caption is
// its title as it stands; an empty one stays empty on the desktop too (the platform would otherwise show the
// program's name there).
std::unique_ptr<QMessageBox> makeMessageBox(const MessageRequest& request, QWidget* parent);

// Real boxes: makeMessageBox's box, modal to the active window (none when there is none). On a platform without a
// screen (offscreen) the text goes to the standard error stream and the box answers its default.
class QtMessageBoxes : public MessageBoxes {
 public:
  MessageAnswer show(const MessageRequest& request) override;
};

// For tests and screenshots: records every request and answers from a script of answers, then with each box's
// default answer once the script runs out. Safe to read from the test's thread while boxes arrive on the window
// thread.
class ScriptedMessageBoxes : public MessageBoxes {
 public:
  explicit ScriptedMessageBoxes(std::vector<MessageAnswer> answers = {});
  MessageAnswer show(const MessageRequest& request) override;
  // The requests so far, oldest first.
  std::vector<MessageRequest> requests() const;
  // Forgets the requests so far.
  void clear();
  // Forgets the requests so far and answers the next boxes from `answers`.
  void script(std::vector<MessageAnswer> answers);

 private:
  mutable std::mutex mutex_;
  std::vector<MessageAnswer> answers_;
  std::vector<MessageRequest> requests_;
};

// The boxes in force; QtMessageBoxes until set. `boxes` stays owned by the caller and must outlive its use;
// nullptr returns to the Qt boxes.
void setMessageBoxes(MessageBoxes* boxes);
MessageBoxes& messageBoxes();

// Window thread only: shows the box through the boxes in force and returns the answer.
MessageAnswer showMessageBox(const MessageRequest& request);
MessageAnswer showMessageBox(const std::string& caption, const std::string& text,
                             MessageButtons buttons = MessageButtons::Ok, MessageIcon icon = MessageIcon::None,
                             MessageAnswer defaultAnswer = MessageAnswer::Ok);
// Any thread: the box is shown on the window thread as soon as its event loop runs; its answer is not waited
// for. Without an application object the text goes to the standard error stream instead.
void postMessageBox(const MessageRequest& request);

}  // namespace ui
