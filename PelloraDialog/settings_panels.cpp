/*
 * Builds the Qt widgets of the profile, delivery and filter panels and ties each to a settings
 * object that it holds by reference. Typing, stepping or choosing writes the new text or flag into
 * that object at once and then emits edited(); reload() goes the other way and fills the widgets
 * from the object. Nothing is validated or written to a profile here: a box may hold text that the
 * settings' own checks refuse, and focusField() then takes the refused field's id to its widget.
 * The settings object must outlive its panel's use, because the signal handlers write through the
 * reference.
 */
#include "PelloraDialog/settings_panels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "PelloraDialog/delivery_settings.h"
#include "PelloraDialog/filter_settings.h"
#include "PelloraDialog/number_box.h"
#include "PelloraDialog/profile_settings.h"

namespace {

// Both conversions go through UTF-8, so text outside ASCII survives the trip from settings to
// widget and back.
QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

std::string ss(const QString& text) {
  return text.toStdString();
}

// The buddy is what makes an "&" in the text work: Alt and the marked letter move the focus to
// that widget. Vertical centring is added to whatever horizontal alignment is passed.
QLabel* labelFor(const QString& text, QWidget* buddy, QWidget* parent, Qt::Alignment align = Qt::AlignLeft) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  label->setAlignment(align | Qt::AlignVCenter);
  return label;
}

QLineEdit* centredEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setAlignment(Qt::AlignCenter);
  return edit;
}

// A number box wide enough for five digits, whatever the font.
NumberBox* numberBox(int high, QWidget* parent) {
  auto* box = new NumberBox(high, parent);
  // Measured with the box's own font, which it inherits from the panel, so the panel's font must
  // be set before its boxes are created.
  box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 40);
  box->setMaximumWidth(box->minimumWidth() + 20);
  return box;
}

// A text box's label with its keyboard mnemonic, one that no other control of the delivery panels takes.
QString withMnemonic(const std::string& label) {
  if (label == "From:") return QObject::tr("F&rom:");
  if (label == "Use mail server:") return QObject::tr("Use mail &server:");
  // Any other label gets its first letter as mnemonic, so "Mail to:" answers to Alt+M. A new label
  // starting with N, C, Y, I, T, W or L would clash with the fixed controls of the delivery panel
  // and needs its own case above.
  return QLatin1Char('&') + qs(label);  // "Mail to:", "Destination:", "Execution file path:"
}

}  // namespace

SettingsPanel::SettingsPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(kObjectName);
  QFont font(QStringLiteral("Arial"));
  // The hint chooses a similar sans-serif face on systems where Arial is not installed.
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(14);
  setFont(font);
}

// Silences the panel and its whole tree of child widgets, so no handler writes to the settings
// object or emits edited() after this. Nothing here unblocks them again, and children created
// later are not covered.
void SettingsPanel::detach() {
  blockSignals(true);
  for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
}

// ---- profile panel

CProfileSettingsWnd::CProfileSettingsWnd(ProfileSettings& settings, QWidget* parent)
    : SettingsPanel(parent), settings_(settings) {
  name_ = centredEdit(this);
  threshold_ = numberBox(ProfileSettings::kSpinHigh, this);
  timeSpan_ = numberBox(ProfileSettings::kSpinHigh, this);
  minWait_ = numberBox(ProfileSettings::kSpinHigh, this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(labelFor(tr("&Name:"), name_, this), 0, 0);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(threshold_, 1, 0);
  grid->addWidget(labelFor(tr("&Alert threshold: Tevrana message count."), threshold_, this), 1, 1);
  grid->addWidget(timeSpan_, 2, 0);
  grid->addWidget(labelFor(tr("&Time in which message count determine (sec)."), timeSpan_, this), 2, 1);
  grid->addWidget(minWait_, 3, 0);
  grid->addWidget(labelFor(tr("&Minimal wait time between notifications (sec)."), minWait_, this), 3, 1);
  // The texts take the spare width and the empty row 4 the spare height, which keeps the boxes
  // together at the top.
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);

  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    settings_.name = ss(text);
    emit edited();
  });
  // Shared by the threshold and time span boxes, since a change in either can force the threshold
  // to 0. With a time span of "0", typing 5 as the threshold turns it back to "0" at once;
  // emptying the time span box does the same, and the old threshold does not come back when a new
  // span is typed.
  const auto follow = [this] {
    // NumberBox::setText does not emit textEdited, so this correction does not call the handler
    // again.
    if (settings_.followTimeSpan()) threshold_->setText(qs(settings_.alertThreshold));
    emit edited();
  };
  connect(threshold_, &NumberBox::textEdited, this, [this, follow](const QString& text) {
    // Stored before follow() runs, because followTimeSpan() reads the settings and not the boxes.
    settings_.alertThreshold = ss(text);
    follow();
  });
  connect(timeSpan_, &NumberBox::textEdited, this, [this, follow](const QString& text) {
    settings_.timeSpan = ss(text);
    follow();
  });
  connect(minWait_, &NumberBox::textEdited, this, [this](const QString& text) {
    settings_.minWait = ss(text);
    emit edited();
  });
  reload();
}

// Setting the texts emits no textEdited, so a reload does not count as an edit. The threshold rule
// is not run either: a loaded threshold of 5 with a time span of 0 is shown as it is until one of
// the two boxes is edited.
void CProfileSettingsWnd::reload() {
  name_->setText(qs(settings_.name));
  threshold_->setText(qs(settings_.alertThreshold));
  timeSpan_->setText(qs(settings_.timeSpan));
  minWait_->setText(qs(settings_.minWait));
}

// An id that belongs to none of the number boxes, 0 included, goes to the name box. The casts give
// the branches one common type, as the boxes are of different classes.
void CProfileSettingsWnd::focusField(int field) {
  QWidget* target = field == ProfileSettings::kThresholdBox  ? static_cast<QWidget*>(threshold_)
                    : field == ProfileSettings::kTimeSpanBox ? static_cast<QWidget*>(timeSpan_)
                    : field == ProfileSettings::kMinWaitBox  ? static_cast<QWidget*>(minWait_)
                                                             : static_cast<QWidget*>(name_);
  target->setFocus(Qt::OtherFocusReason);
}

// ---- delivery panels

CDeliverySettingsWnd::CDeliverySettingsWnd(DeliverySettings& settings, QWidget* parent)
    : SettingsPanel(parent), settings_(settings) {
  name_ = centredEdit(this);
  minWait_ = numberBox(DeliverySettings::kMinWaitHigh, this);
  // The upper limit of the arrows comes from the settings object and is fixed when the panel is
  // built.
  maxLength_ = numberBox(settings.maxLengthHigh(), this);
  comments_ = new QCheckBox(tr("Include &comments."), this);
  analyzerTitles_ = new QCheckBox(tr("Include anal&yzer titles."), this);
  description_ = new QCheckBox(tr("Include alert descr&iption."), this);
  counterNames_ = new QCheckBox(tr("Include coun&ter names."), this);

  // The name and the kind's text fields over the whole width (addresses and paths are long), then the two limits
  // beside the four flags.
  auto* fields = new QGridLayout;
  fields->addWidget(labelFor(tr("&Name:"), name_, this, Qt::AlignRight), 0, 0);
  fields->addWidget(name_, 0, 1);
  // Labels and settings_.texts run in parallel: the edit made for label i writes texts[i], so
  // texts needs an entry for every label, in the same order.
  const std::vector<std::string> labels = settings.textLabels();
  QWidget* previous = name_;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto* edit = new QLineEdit(this);
    fields->addWidget(labelFor(withMnemonic(labels[i]), edit, this, Qt::AlignRight), static_cast<int>(i) + 1, 0);
    fields->addWidget(edit, static_cast<int>(i) + 1, 1);
    // Captures the index, not a reference to the string, so the handler still finds its text if
    // the vector's storage moves.
    connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& value) {
      settings_.texts[i] = ss(value);
      emit edited();
    });
    texts_.push_back(edit);
    // Without this chain Tab would follow the order of creation and visit the number boxes and
    // flags before these edits.
    setTabOrder(previous, edit);
    previous = edit;
  }
  fields->setColumnStretch(1, 1);

  auto* limits = new QGridLayout;
  limits->addWidget(minWait_, 0, 0);
  limits->addWidget(labelFor(tr("Minimal &wait time (sec)."), minWait_, this), 0, 1);
  limits->addWidget(maxLength_, 1, 0);
  limits->addWidget(labelFor(tr("Maximum message &length."), maxLength_, this), 1, 1);
  limits->setRowStretch(2, 1);
  auto* flags = new QVBoxLayout;
  // Continues the tab chain from the last text edit, or from the name box when the kind has no
  // text fields.
  for (QWidget* next :
       std::initializer_list<QWidget*>{minWait_, maxLength_, comments_, analyzerTitles_, description_, counterNames_}) {
    setTabOrder(previous, next);
    previous = next;
  }
  for (QCheckBox* box : {comments_, analyzerTitles_, description_, counterNames_}) flags->addWidget(box);
  flags->addStretch(1);
  auto* lower = new QHBoxLayout;
  lower->addLayout(limits);
  lower->addSpacing(24);
  lower->addLayout(flags, 1);

  auto* layout = new QVBoxLayout(this);
  // The inner layouts were created without a parent; adding them here gives them their owner.
  layout->addLayout(fields);
  layout->addLayout(lower, 1);

  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    settings_.name = ss(text);
    emit edited();
  });
  connect(minWait_, &NumberBox::textEdited, this, [this](const QString& text) {
    settings_.minWait = ss(text);
    emit edited();
  });
  connect(maxLength_, &NumberBox::textEdited, this, [this](const QString& text) {
    settings_.maxLength = ss(text);
    emit edited();
  });
  // One handler serves four flags through a pointer to member. Both captures are copies, so the
  // connections stay valid after this local helper is gone.
  const auto flag = [this](QCheckBox* box, bool DeliverySettings::*field) {
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
      settings_.*field = on;
      emit edited();
    });
  };
  flag(comments_, &DeliverySettings::includeComments);
  flag(analyzerTitles_, &DeliverySettings::includeAnalyzerTitles);
  flag(description_, &DeliverySettings::includeAlertDescription);
  flag(counterNames_, &DeliverySettings::includeCounterNames);
  reload();
}

void CDeliverySettingsWnd::reload() {
  name_->setText(qs(settings_.name));
  minWait_->setText(qs(settings_.minWait));
  maxLength_->setText(qs(settings_.maxLength));
  // Stops at the shorter of the two lists, so a mismatch leaves an edit unfilled and never reads
  // past the end.
  for (std::size_t i = 0; i < texts_.size() && i < settings_.texts.size(); ++i) {
    texts_[i]->setText(qs(settings_.texts[i]));
  }
  // setChecked emits toggled when the state changes, which would report a reload as an edit. The
  // blockers hold until the function returns.
  const QSignalBlocker b1(comments_), b2(analyzerTitles_), b3(description_), b4(counterNames_);
  comments_->setChecked(settings_.includeComments);
  analyzerTitles_->setChecked(settings_.includeAnalyzerTitles);
  description_->setChecked(settings_.includeAlertDescription);
  counterNames_->setChecked(settings_.includeCounterNames);
}

void CDeliverySettingsWnd::focusField(int field) {
  QWidget* target = name_;
  if (field == DeliverySettings::kMinWaitBox) target = minWait_;
  if (field == DeliverySettings::kMaxLengthBox) target = maxLength_;
  // Text edits are numbered upwards from kTextBox: kTextBox + 1 is the second edit. This test
  // comes last and wins, so the ids of the two number boxes must stay outside that range; an id
  // that matches nothing keeps the name box.
  const int text = field - DeliverySettings::kTextBox;
  if (text >= 0 && text < static_cast<int>(texts_.size())) target = texts_[static_cast<std::size_t>(text)];
  target->setFocus(Qt::OtherFocusReason);
}

// The caller owns the panel although it may also have a Qt parent, so it must be destroyed before
// that parent, which would otherwise delete it too. A new kind needs a case here, or the result is
// nullptr.
std::unique_ptr<CDeliverySettingsWnd> makeDeliveryPanel(DeliverySettings& settings, QWidget* parent) {
  switch (settings.system()->kind()) {
    case DeliverySystem::Kind::Mail:
      return std::make_unique<CMailSettingsWnd>(settings, parent);
    case DeliverySystem::Kind::NetSend:
      return std::make_unique<CNetSendSettingsWnd>(settings, parent);
    case DeliverySystem::Kind::Shell:
      return std::make_unique<CShellSettingsWnd>(settings, parent);
  }
  return nullptr;
}

// ---- filter panel

CFilterSettingsWnd::CFilterSettingsWnd(FilterSettings& settings, bool wide, QWidget* parent)
    : SettingsPanel(parent), settings_(settings) {
  type_ = new QComboBox(this);
  method_ = new QComboBox(this);
  value_ = new QLineEdit(this);
  log_ = new QComboBox(this);
  counter_ = new QComboBox(this);
  counter_->setEditable(true);
  // The user may type a counter that is not listed; NoInsert keeps Enter from adding the typed
  // text to the list.
  counter_->setInsertPolicy(QComboBox::NoInsert);
  for (QComboBox* combo : {type_, method_, log_, counter_}) {
    // Sizes the lists by a fixed count of characters instead of their longest item, so long log or
    // counter names do not widen the panel.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
  }
  valueLabel_ = labelFor(tr("Matching &value:"), value_, this);
  logLabel_ = labelFor(tr("&Log:"), log_, this);
  counterLabel_ = labelFor(tr("C&ounter:"), counter_, this);
  help_ = new QLabel(this);
  help_->setWordWrap(true);
  // Reserves two lines, so switching between a one-line and a two-line help text does not move the
  // layout.
  help_->setMinimumHeight(help_->fontMetrics().lineSpacing() * 2);

  auto* title = new QLabel(tr("Filter Settings"), this);
  title->setAlignment(Qt::AlignCenter);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);

  auto* grid = new QGridLayout(this);
  grid->addWidget(title, 0, 0, 1, wide ? 2 : 1);
  auto* left = new QVBoxLayout;
  left->addWidget(labelFor(tr("Message &information to filtering:"), type_, this));
  left->addWidget(type_);
  left->addWidget(labelFor(tr("&Matching method:"), method_, this));
  left->addWidget(method_);
  auto* right = new QVBoxLayout;
  right->addWidget(valueLabel_);
  right->addWidget(value_);
  right->addWidget(logLabel_);
  right->addWidget(log_);
  right->addWidget(counterLabel_);
  right->addWidget(counter_);
  // Wide puts the two halves side by side with the help across both in row 2. Narrow stacks them
  // in rows 1 and 2 with the help in row 3. The row after the help takes the spare height, hence 3
  // or 4 below.
  if (wide) {
    left->addStretch(1);
    right->addStretch(1);
    grid->addLayout(left, 1, 0);
    grid->addLayout(right, 1, 1);
    grid->addWidget(help_, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
  } else {
    grid->addLayout(left, 1, 0);
    grid->addLayout(right, 2, 0);
    grid->addWidget(help_, 3, 0);
  }
  grid->setRowStretch(wide ? 3 : 4, 1);

  // activated comes only from a choice by the user, so the reload in this handler cannot trigger
  // it again. The full reload picks up the methods, lists and visible boxes that go with the new
  // type.
  connect(type_, &QComboBox::activated, this, [this](int) {
    settings_.chooseType(ss(type_->currentText()));
    reload();
    emit edited();
  });
  connect(method_, &QComboBox::activated, this, [this](int) {
    settings_.chooseMethod(ss(method_->currentText()));
    help_->setText(qs(settings_.helpText()));
    emit edited();
  });
  connect(log_, &QComboBox::activated, this, [this](int index) {
    // The combo is filled in the order of settings_.logs, so its index is also the position in
    // that vector.
    settings_.chooseLog(static_cast<std::size_t>(index));
    fillCombo(counter_, settings_.counters, settings_.counterTitle);
    emit edited();
  });
  connect(value_, &QLineEdit::textEdited, this, [this](const QString& text) {
    settings_.value = ss(text);
    emit edited();
  });
  // Covers both typing and picking from the list, but it also fires when code changes the text, so
  // counter_ must be refilled through fillCombo, which blocks it.
  connect(counter_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    settings_.counterTitle = ss(text);
    emit edited();
  });
  reload();
}

void CFilterSettingsWnd::fillCombo(QComboBox* combo, const std::vector<std::string>& items,
                                   const std::string& current) {
  // For the counter box, `current` refers to settings_.counterTitle itself. Unblocked, clearing
  // and filling the combo would run the handler that overwrites this string before it is shown.
  const QSignalBlocker block(combo);
  combo->clear();
  for (const auto& item : items) combo->addItem(qs(item));
  if (combo->isEditable()) {
    // An editable combo shows the text even when it is not among the items.
    combo->setEditText(qs(current));
  } else {
    // A text that is not found gives -1, which shows no choice; otherwise the combo would stay on
    // the first item added.
    combo->setCurrentIndex(combo->findText(qs(current)));
  }
}

void CFilterSettingsWnd::reload() {
  fillCombo(type_, FilterSettings::typeNames(), settings_.type);
  fillCombo(method_, settings_.methods, settings_.method);
  {
    const QSignalBlocker block(value_);
    value_->setText(qs(settings_.value));
  }
  // logIndex is empty while no log is chosen; when set, it must be a valid position in logs.
  fillCombo(log_, settings_.logs, settings_.logIndex ? settings_.logs[*settings_.logIndex] : std::string());
  fillCombo(counter_, settings_.counters, settings_.counterTitle);
  help_->setText(qs(settings_.helpText()));
  showLists();
}

// The value box and the log and counter lists exclude each other. Hidden widgets take no room in
// the layout, so both sets can share one column.
void CFilterSettingsWnd::showLists() {
  const bool lists = settings_.showsCounterLists();
  valueLabel_->setVisible(!lists);
  value_->setVisible(!lists);
  logLabel_->setVisible(lists);
  log_->setVisible(lists);
  counterLabel_->setVisible(lists);
  counter_->setVisible(lists);
}

// Any id without a line of its own goes to the type list.
void CFilterSettingsWnd::focusField(int field) {
  QWidget* target = type_;
  if (field == FilterSettings::kMethodList) target = method_;
  if (field == FilterSettings::kValueBox) target = value_;
  if (field == FilterSettings::kLogList) target = log_;
  if (field == FilterSettings::kCounterBox) target = counter_;
  target->setFocus(Qt::OtherFocusReason);
}
