// A window's stored placement: four REG_DWORD values (left, top, right, bottom, right and bottom one past the
// last pixel) under the product key's `Interface` subkey, named by each window. A placement is applied only when
// all four values read, and then clamped to the visible screen clear of the desktop's panels, so a window stored
// on a screen that has gone, or while it was minimised, still opens where it can be seen. It is stored from the
// window's normal rectangle, never from its minimised or maximised one.
//
// The rectangle arithmetic is plain and pure; the widget forms run on the window thread. Registry access goes
// through the product store, so every call opens and closes what it uses.
#pragma once

#include <optional>
#include <string>
#include <vector>

class QScreen;
class QWidget;

namespace ui {

struct StoredRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const StoredRect&, const StoredRect&) = default;
};

// The names of a window's four values, e.g. frameLeftCoord, frameTopCoord, frameRightCoord, frameBottomCoord.
struct GeometryValueNames {
  std::string left, top, right, bottom;
};

// The subkey of the product key that holds window settings.
inline constexpr char interfaceSubkey[] = "Interface";

// The rectangle stored under `names`, or nullopt unless all four values read as REG_DWORD (each taken as a
// signed 32-bit coordinate, so windows left of the primary screen come back) and right > left, bottom > top.
std::optional<StoredRect> loadStoredRect(const GeometryValueNames& names);
// Writes the four values; returns true when all four were written.
bool storeRect(const GeometryValueNames& names, const StoredRect& rect);

// `rect` moved (and shrunk where it is larger) into the visible screen that holds most of it, or into the first
// of `screens` when it overlaps none. `screens` are the available (not task bar) areas; with none, `rect` as it
// is.
StoredRect clampToScreens(const StoredRect& rect, const std::vector<StoredRect>& screens);
// `area` less the panels that lie along its edges: a panel wider than high takes the room from its top edge down
// when it lies in the lower half of the area, up to its bottom edge in the upper half; a panel higher than wide
// takes it from the right or the left half the same way. A panel outside the area takes nothing, and `area` stays
// as it is when nothing of it would be left.
StoredRect areaClearOfPanels(const StoredRect& area, const std::vector<StoredRect>& panels);
// A screen's available area (without what the desktop reserves) clear of the desktop's panels, also of those
// that reserve no room.
StoredRect availableScreenArea(const QScreen* screen);
// `rect` clamped to the available areas of the screens Qt knows.
StoredRect clampToAvailableScreens(const StoredRect& rect);

// Applies the stored placement to `window` (clamped to the screens Qt knows). Returns false, leaving the window
// where it is, when not all four values read.
bool applyStoredGeometry(QWidget* window, const GeometryValueNames& names);
// Stores the window's normal rectangle. Returns true when written.
bool storeWindowGeometry(const QWidget* window, const GeometryValueNames& names);

// The dialogs' form of a stored placement: left, top, width and height (e.g. LogPropertiesDialogXPos, ...YPos,
// ...XSize, ...YSize), with the same rules: all four or nothing, clamped to the screen, the normal rectangle.
struct PlacementValueNames {
  std::string xPos, yPos, xSize, ySize;
};
std::optional<StoredRect> loadStoredPlacement(const PlacementValueNames& names);
bool storePlacement(const PlacementValueNames& names, const StoredRect& rect);
bool applyStoredPlacement(QWidget* window, const PlacementValueNames& names);
bool storeWindowPlacement(const QWidget* window, const PlacementValueNames& names);

}  // namespace ui
