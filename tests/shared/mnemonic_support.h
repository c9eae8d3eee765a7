// The keyboard mnemonics of a window (the letter after a single '&' in a menu title, a button's text or a buddy
// label's text) and of a menu's items, for tests that check that no letter is taken twice: Qt activates neither of
// two controls that share an Alt+letter, a menu bar title that shares one no longer opens from the keyboard, and a
// letter two items of a menu share only moves between them.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <map>

namespace test_mnemonics {

// The mnemonic letter of `text`, lower case, or a null QChar when it has none ("&&" is a plain '&').
inline QChar mnemonicOf(const QString& text) {
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

// Every letter that two of the texts share, each with the texts that take it ("l: &Logs | Lo&g").
inline QStringList clashes(const QStringList& texts) {
  std::map<QChar, QStringList> byLetter;
  for (const QString& text : texts) {
    const QChar letter = mnemonicOf(text);
    if (!letter.isNull()) byLetter[letter].push_back(text);
  }
  QStringList found;
  for (const auto& [letter, owners] : byLetter) {
    if (owners.size() > 1) found.push_back(QString(letter) + QStringLiteral(": ") + owners.join(QStringLiteral(" | ")));
  }
  return found;
}

// The texts of `window`'s visible buttons, buddy labels and menu bar titles.
inline QStringList mnemonicTexts(const QWidget* window) {
  QStringList texts;
  for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(window)) texts.push_back(button->text());
  }
  for (const QLabel* label : window->findChildren<QLabel*>()) {
    if (label->buddy() != nullptr && label->isVisibleTo(window)) texts.push_back(label->text());
  }
  for (const QMenuBar* bar : window->findChildren<QMenuBar*>()) {
    for (const QAction* action : bar->actions()) texts.push_back(action->text());
  }
  return texts;
}

// The texts of the items of `menu` (its own level; a submenu's title is one of them).
inline QStringList menuTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) {
    if (!action->isSeparator()) texts.push_back(action->text());
  }
  return texts;
}

}  // namespace test_mnemonics
