// The control panel's command routing: what each menu command does, in terms of the parts that carry it out (the
// tree, the alert messages view and the command interfaces of PanelParts), and the state of each command, from a
// snapshot the parts give when a menu opens. No widgets: the main frame binds one QAction per id to execute() and
// applies state() when a menu opens. Window thread only.
#pragma once

#include <filesystem>
#include <functional>

#include "Tevrana/app/command_state.h"
#include "Tevrana/app/panel_parts.h"

class CommandRouting {
 public:
  // What the routing reaches outside the parts. Any function left empty does nothing.
  struct Environment {
    std::filesystem::path rootDirectory;
    // Starts a program of the root folder without waiting (the collector configuration tool).
    std::function<void(const std::filesystem::path& program)> startProgram;
    // Opens a document with the desktop's opener. Returns an empty text, or why it could not be opened.
    std::function<std::string(const std::filesystem::path& document)> openDocument;
    // The notification library's configuration dialog; empty when the library or its export is missing.
    std::function<void()> launchUpdaterDialog;
    // The about box, modal.
    std::function<void()> showAbout;
  };

  CommandRouting(PanelParts& parts, Environment environment);

  // The tree's selection and facts, the jobs' facts and the switches, as they are now.
  CommandSnapshot snapshot() const;
  // commandState of `id` in a fresh snapshot.
  CommandState state(int id) const;
  // Carries out command `id`; an id no menu carries does nothing.
  void execute(int id);

  const Environment& environment() const { return environment_; }

 private:
  void selectTwice(TreeItem item);
  void toggleSwitch(TreeItem item, bool enabled);
  void showLogsMessages();
  void clearAllMessages();
  void showHelp();

  PanelParts& parts_;
  Environment environment_;
};
