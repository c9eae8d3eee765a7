// A number box of the settings panels: a right-aligned edit that takes digits only, with up and down arrows (and
// the arrow and page keys) that step its number within 0 and an upper limit. Unlike a spin box it may hold any
// text the panel's checks then refuse (it may be empty, or hold a loaded number the limits do not allow), so what
// is applied is always what the box shows. Window thread only.
#pragma once

#include <QAbstractSpinBox>
#include <QString>

class NumberBox : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit NumberBox(int high, QWidget* parent = nullptr);

  QString text() const;
  // Replaces the text without emitting textEdited.
  void setText(const QString& text);

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 signals:
  // The text changed by typing or by a step, with the new text.
  void textEdited(const QString& text);

 protected:
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

 private:
  int high_;
};
