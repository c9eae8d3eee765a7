// CNetButton: the training wizard's caption, a button drawn as a left-to-right gradient from 0x808000 to 0x800080
// with its text in white: bold at the left, and the part after a tab (when the tab is not the first character)
// in the normal font at the right edge. An empty text draws the plain button face. The colour and text rules are
// plain functions the tests table. Window thread only.
#pragma once

#include <QPushButton>
#include <cstdint>
#include <string>
#include <vector>

// The COLORREF of every one-pixel column of a gradient `width` pixels wide: each channel starts at its start
// value and grows by (end - start) / width per column, truncated (and kept to its low byte).
std::vector<std::uint32_t> gradientColumns(std::uint32_t startColor, std::uint32_t endColor, int width);

struct CaptionParts {
  std::string left;   // drawn bold at the left
  std::string right;  // drawn in the normal font at the right edge; empty when there is none
  friend bool operator==(const CaptionParts&, const CaptionParts&) = default;
};
// Splits a caption at its first tab when that tab is not the first character.
CaptionParts splitCaption(const std::string& text);

class CNetButton : public QPushButton {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kStartColor = 0x808000;
  static constexpr std::uint32_t kEndColor = 0x800080;
  static constexpr std::uint32_t kTextColor = 0xFFFFFF;

  explicit CNetButton(QWidget* parent = nullptr);

  // A band one bold line high, with a pixel above the text and a few below.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
