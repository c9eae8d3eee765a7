/*
 * Turns a MessageRequest into an answer through whichever MessageBoxes object is in force.
 * showMessageBox looks that object up and calls its show, which either runs a modal Qt box or
 * takes the next scripted answer; postMessageBox queues the same call onto the application
 * object's thread and drops the answer. The pointer to the object in force is the state these
 * paths share, and null there means the built-in Qt boxes. The small switches at the top translate
 * between our enums and Qt's.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <cstdio>

#include "ui/application_setup.h"
#include "ui/x11_desktop.h"

namespace ui {
namespace {

// Not owned. Atomic, so a lookup on one thread and a change on another don't race on the pointer
// itself; the lifetime of the object stays the caller's concern.
std::atomic<MessageBoxes*> currentBoxes{nullptr};

QMessageBox::StandardButton toQt(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::Ok:
      return QMessageBox::Ok;
    case MessageAnswer::Cancel:
      return QMessageBox::Cancel;
    case MessageAnswer::Yes:
      return QMessageBox::Yes;
    case MessageAnswer::No:
      return QMessageBox::No;
    case MessageAnswer::Retry:
      return QMessageBox::Retry;
  }
  // Reached only by a value outside the enum. With no default case, a compiler can point out a new
  // enumerator that is missing here.
  return QMessageBox::Ok;
}

QMessageBox::StandardButtons buttonsOf(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return QMessageBox::Ok;
    case MessageButtons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon iconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None:
      return QMessageBox::NoIcon;
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// What a box closed without a choice answers.
MessageAnswer escapeAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return MessageAnswer::Ok;
    case MessageButtons::YesNo:
      return MessageAnswer::No;
    default:
      return MessageAnswer::Cancel;
  }
}

}  // namespace

std::string applicationCaption() {
  return QCoreApplication::applicationName().toStdString();
}

std::unique_ptr<QMessageBox> makeMessageBox(const MessageRequest& request, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(iconOf(request.icon), QString::fromStdString(request.caption),
                                           QString::fromStdString(request.text), buttonsOf(request.buttons), parent);
  // Qt takes this only when the box holds that button: Ok as the default of a YesNo box leaves the
  // choice to Qt. Pass a default that the box offers, since the paths without a window return it
  // unchecked.
  box->setDefaultButton(toQt(request.defaultAnswer));
  if (request.caption.empty()) keepWindowTitleEmpty(box.get());
  return box;
}

MessageAnswer QtMessageBoxes::show(const MessageRequest& request) {
  // Without a screen nobody could answer a modal box: the text goes to the error stream and the box's default
  // answer is taken.
  if (headlessPlatform()) {
    // A line of the program's output: named by the program where the box has no caption.
    const std::string source = request.caption.empty() ? applicationCaption() : request.caption;
    std::fprintf(stderr, "%s: %s\n", source.c_str(), request.text.c_str());
    return request.defaultAnswer;
  }
  // exec blocks in a nested event loop, so timers and queued calls keep running while the box is
  // open. The box is destroyed on return.
  const auto box = makeMessageBox(request, QApplication::activeWindow());
  switch (box->exec()) {
    case QMessageBox::Ok:
      return MessageAnswer::Ok;
    case QMessageBox::Cancel:
      return MessageAnswer::Cancel;
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    case QMessageBox::Retry:
      return MessageAnswer::Retry;
    default:
      return escapeAnswer(request.buttons);
  }
}

ScriptedMessageBoxes::ScriptedMessageBoxes(std::vector<MessageAnswer> answers) : answers_(std::move(answers)) {}

// Scripted Yes, No: the first box gets Yes, the second No, the third its own default. The request
// is recorded first, so boxes answered by default are listed too.
MessageAnswer ScriptedMessageBoxes::show(const MessageRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (answers_.empty()) return request.defaultAnswer;
  const MessageAnswer answer = answers_.front();
  answers_.erase(answers_.begin());
  return answer;
}

// Returns a copy made under the lock, so the caller can walk it while more boxes arrive.
std::vector<MessageRequest> ScriptedMessageBoxes::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Answers not yet used stay in the script; script() replaces those as well.
void ScriptedMessageBoxes::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void ScriptedMessageBoxes::script(std::vector<MessageAnswer> answers) {
  std::lock_guard lock(mutex_);
  requests_.clear();
  answers_ = std::move(answers);
}

void setMessageBoxes(MessageBoxes* boxes) {
  currentBoxes.store(boxes);
}

MessageBoxes& messageBoxes() {
  // Built on the first call and kept until the process ends, so the returned reference stays valid
  // for the fallback.
  static QtMessageBoxes qtBoxes;
  MessageBoxes* boxes = currentBoxes.load();
  return boxes != nullptr ? *boxes : qtBoxes;
}

MessageAnswer showMessageBox(const MessageRequest& request) {
  return messageBoxes().show(request);
}

MessageAnswer showMessageBox(const std::string& caption, const std::string& text, MessageButtons buttons,
                             MessageIcon icon, MessageAnswer defaultAnswer) {
  return showMessageBox(MessageRequest{caption, text, buttons, icon, defaultAnswer});
}

void postMessageBox(const MessageRequest& request) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return;
  }
  // The lambda holds its own copy of the request, because the caller's may be gone when the event
  // loop gets to it. Queued even when called on the window thread, so the box never opens inside
  // this call.
  QMetaObject::invokeMethod(
      app, [request] { showMessageBox(request); }, Qt::QueuedConnection);
}

}  // namespace ui
