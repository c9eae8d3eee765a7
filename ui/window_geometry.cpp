/*
 * Saves window rectangles as four registry values and brings them back onto a visible screen.
 * Loading reads and checks the values, clamps the rectangle to the screens' areas less the desktop
 * panels, and then sets the window's geometry; storing starts from the window's normal rectangle.
 * Two stored forms, edges or position with size, share the same StoredRect, clamping and placing.
 * Right and bottom are one past the last pixel throughout, so width is simply right minus left.
 */
#include "ui/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdint>

#include "shared/registry_store.h"
#include "ui/x11_desktop.h"

namespace ui {
namespace {

// The shared area in pixels, 0 when the two merely touch. The sides are widened to long long
// before the product, which could pass the range of int.
long long overlap(const StoredRect& a, const StoredRect& b) {
  const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// QRect::right() is left + width - 1, so the edges are built from the width: left 100 and width 50
// give right 150, not 149.
StoredRect fromQRect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// setGeometry excludes the window frame, as does the geometry normalRect reads, so storing and
// applying again doesn't shift the window by its title bar. Returns true so that callers can chain
// it after a successful load.
bool placeOnScreen(QWidget* window, const StoredRect& stored) {
  const StoredRect r = clampToAvailableScreens(stored);
  window->setGeometry(r.left, r.top, r.width(), r.height());
  return true;
}

StoredRect normalRect(const QWidget* window) {
  // normalGeometry is empty for a window that was never shown normal; its geometry is then the normal one.
  const bool special = window->isMinimized() || window->isMaximized() || window->isFullScreen();
  QRect r = special ? window->normalGeometry() : window->geometry();
  if (!r.isValid()) r = window->geometry();
  return fromQRect(r);
}

}  // namespace

std::optional<StoredRect> loadStoredRect(const GeometryValueNames& names) {
  std::uint32_t v[4] = {};
  const std::string* order[4] = {&names.left, &names.top, &names.right, &names.bottom};
  for (int i = 0; i < 4; ++i) {
    // A negative result means the value could not be read; one such value discards the whole
    // rectangle.
    if (getDwordOption(interfaceSubkey, *order[i], &v[i]) < 0) return std::nullopt;
  }
  // Coordinates are stored as unsigned DWORDs; the cast brings negatives back, so 0xFFFFFF00
  // becomes -256.
  StoredRect rect{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), static_cast<std::int32_t>(v[2]),
                  static_cast<std::int32_t>(v[3])};
  if (rect.right <= rect.left || rect.bottom <= rect.top) return std::nullopt;
  return rect;
}

bool storeRect(const GeometryValueNames& names, const StoredRect& rect) {
  bool ok = setDwordOption(interfaceSubkey, names.left, static_cast<std::uint32_t>(rect.left)) == 0;
  // The write stands before `&& ok`, so it is still tried after an earlier one failed. A false
  // result can therefore leave some of the values updated.
  ok = setDwordOption(interfaceSubkey, names.top, static_cast<std::uint32_t>(rect.top)) == 0 && ok;
  ok = setDwordOption(interfaceSubkey, names.right, static_cast<std::uint32_t>(rect.right)) == 0 && ok;
  ok = setDwordOption(interfaceSubkey, names.bottom, static_cast<std::uint32_t>(rect.bottom)) == 0 && ok;
  return ok;
}

StoredRect clampToScreens(const StoredRect& rect, const std::vector<StoredRect>& screens) {
  if (screens.empty()) return rect;
  // The first screen is the fallback when nothing overlaps. The strict comparison below also lets
  // the earlier screen win a tie.
  const StoredRect* best = &screens.front();
  long long bestOverlap = 0;
  for (const auto& screen : screens) {
    const long long o = overlap(rect, screen);
    if (o > bestOverlap) {
      bestOverlap = o;
      best = &screen;
    }
  }
  const StoredRect& s = *best;
  // Shrinking comes first: it keeps s.right - width from falling below s.left, which std::clamp
  // requires. On a screen from 0 to 1920, a rectangle from 1800 to 2200 keeps its width of 400 and
  // moves to 1520..1920.
  const int width = std::min(rect.width(), s.width());
  const int height = std::min(rect.height(), s.height());
  const int left = std::clamp(rect.left, s.left, s.right - width);
  const int top = std::clamp(rect.top, s.top, s.bottom - height);
  return {left, top, left + width, top + height};
}

// In an area of 1920 by 1080, a panel from top 1040 to bottom 1080 has a doubled centre of 2120,
// at least 1080, so the bottom becomes 1040. Halves are judged against the original area, not the
// part already trimmed, so the order of the panels doesn't matter. A square panel counts as a wide
// one.
StoredRect areaClearOfPanels(const StoredRect& area, const std::vector<StoredRect>& panels) {
  StoredRect clear = area;
  for (const auto& panel : panels) {
    if (overlap(panel, area) == 0) continue;
    // Twice the centres, to stay in whole numbers.
    const long long x = static_cast<long long>(panel.left) + panel.right;
    const long long y = static_cast<long long>(panel.top) + panel.bottom;
    if (panel.width() >= panel.height()) {
      if (y >= static_cast<long long>(area.top) + area.bottom) {
        clear.bottom = std::min(clear.bottom, panel.top);
      } else {
        clear.top = std::max(clear.top, panel.bottom);
      }
    } else if (x >= static_cast<long long>(area.left) + area.right) {
      clear.right = std::min(clear.right, panel.left);
    } else {
      clear.left = std::max(clear.left, panel.right);
    }
  }
  // Panels that together leave no width or no height are ignored altogether, so the result is not
  // empty unless `area` was.
  return clear.right > clear.left && clear.bottom > clear.top ? clear : area;
}

StoredRect availableScreenArea(const QScreen* screen) {
  if (screen == nullptr) return {};
  return areaClearOfPanels(fromQRect(screen->availableGeometry()), desktopPanels());
}

// Screens are asked for anew on each call, so a monitor added or removed since the last one is
// taken into account.
StoredRect clampToAvailableScreens(const StoredRect& rect) {
  std::vector<StoredRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(availableScreenArea(screen));
  return clampToScreens(rect, screens);
}

bool applyStoredGeometry(QWidget* window, const GeometryValueNames& names) {
  const auto stored = loadStoredRect(names);
  return stored && placeOnScreen(window, *stored);
}

bool storeWindowGeometry(const QWidget* window, const GeometryValueNames& names) {
  return storeRect(names, normalRect(window));
}

// Position and size become edges: 100, 50, 640, 480 gives left 100, top 50, right 740, bottom 530.
// A size of zero or less is refused, while a negative position is allowed.
std::optional<StoredRect> loadStoredPlacement(const PlacementValueNames& names) {
  std::uint32_t v[4] = {};
  const std::string* order[4] = {&names.xPos, &names.yPos, &names.xSize, &names.ySize};
  for (int i = 0; i < 4; ++i) {
    if (getDwordOption(interfaceSubkey, *order[i], &v[i]) < 0) return std::nullopt;
  }
  const auto left = static_cast<std::int32_t>(v[0]);
  const auto top = static_cast<std::int32_t>(v[1]);
  const auto width = static_cast<std::int32_t>(v[2]);
  const auto height = static_cast<std::int32_t>(v[3]);
  if (width <= 0 || height <= 0) return std::nullopt;
  return StoredRect{left, top, left + width, top + height};
}

// Writes the size rather than the far edges, the inverse of loadStoredPlacement. As in storeRect,
// a failed write does not stop the later ones.
bool storePlacement(const PlacementValueNames& names, const StoredRect& rect) {
  bool ok = setDwordOption(interfaceSubkey, names.xPos, static_cast<std::uint32_t>(rect.left)) == 0;
  ok = setDwordOption(interfaceSubkey, names.yPos, static_cast<std::uint32_t>(rect.top)) == 0 && ok;
  ok = setDwordOption(interfaceSubkey, names.xSize, static_cast<std::uint32_t>(rect.width())) == 0 && ok;
  ok = setDwordOption(interfaceSubkey, names.ySize, static_cast<std::uint32_t>(rect.height())) == 0 && ok;
  return ok;
}

bool applyStoredPlacement(QWidget* window, const PlacementValueNames& names) {
  const auto stored = loadStoredPlacement(names);
  return stored && placeOnScreen(window, *stored);
}

bool storeWindowPlacement(const QWidget* window, const PlacementValueNames& names) {
  return storePlacement(names, normalRect(window));
}

}  // namespace ui
