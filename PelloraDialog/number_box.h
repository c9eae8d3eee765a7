// A number box of the settings panels: a right-aligned edit that takes digits only, with up and down arrows (and
// the arrow and page keys) that step its number within 0 and an upper limit. Unlike a spin box it may hold any
// text the panel's checks then refuse (it may be empty, or hold a loaded number the limits do not allow), so what
// is applied is always what the box shows. Its number and limits are the properties a spin box has ("value",
// "minimum", "maximum", "singleStep"), through which the accessibility interface reports them to screen readers.
// Window thread only.
#pragma once

#include <QAbstractSpinBox>
#include <QString>
#include <QVariant>

class NumberBox : public QAbstractSpinBox {
  Q_OBJECT
  Q_PROPERTY(QVariant value READ value WRITE setValue)
  Q_PROPERTY(int minimum READ minimum CONSTANT)
  Q_PROPERTY(int maximum READ maximum CONSTANT)
  Q_PROPERTY(int singleStep READ singleStep CONSTANT)

 public:
  explicit NumberBox(int high, QWidget* parent = nullptr);

  QString text() const;
  // Replaces the text without emitting textEdited.
  void setText(const QString& text);

  // The number the box shows, or no value while it holds none (empty, or more digits than a number can have).
  QVariant value() const;
  // Shows `number` (held within the limits) as if it had been typed, so the panel takes it; anything that is no
  // number changes nothing.
  void setValue(const QVariant& number);
  int minimum() const { return 0; }
  int maximum() const { return high_; }
  int singleStep() const { return 1; }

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
