#include "PelloraDialog/number_box.h"

#include <QLineEdit>
#include <algorithm>
#include <cstdint>
#include <optional>

#include "PelloraDialog/panel_input.h"

NumberBox::NumberBox(int high, QWidget* parent) : QAbstractSpinBox(parent), high_(high) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setAccelerated(true);
  // Up and down keys step one, page keys ten, as a spin control's buddy would.
  connect(lineEdit(), &QLineEdit::textEdited, this, &NumberBox::textEdited);
}

QString NumberBox::text() const {
  return lineEdit()->text();
}

void NumberBox::setText(const QString& text) {
  lineEdit()->setText(text);
}

QVariant NumberBox::value() const {
  const std::optional<std::int32_t> number = digitsValue(text().toStdString());
  return number ? QVariant(*number) : QVariant();
}

void NumberBox::setValue(const QVariant& number) {
  bool isNumber = false;
  const int wanted = number.toInt(&isNumber);
  if (!isNumber) return;
  lineEdit()->setText(QString::number(std::clamp(wanted, minimum(), maximum())));
  emit textEdited(text());
}

void NumberBox::stepBy(int steps) {
  const std::string next = spinStep(text().toStdString(), steps, 0, high_);
  lineEdit()->setText(QString::fromStdString(next));
  emit textEdited(text());
}

QValidator::State NumberBox::validate(QString& input, int&) const {
  // Typing takes digits only, as a number edit does; a loaded text that holds more is still shown (setText is not
  // validated), for the checks to name it.
  for (const QChar c : input) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QValidator::Invalid;
  }
  return QValidator::Acceptable;
}
