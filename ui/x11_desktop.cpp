#include "ui/x11_desktop.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef TEVRANA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace ui {
namespace {

#ifdef TEVRANA_HAVE_XCB

// A reply of the X server, freed with the C library's free as xcb asks.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> reply(T* raw) {
  return Reply<T>(raw, &std::free);
}

xcb_connection_t* connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const auto answer = reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return answer ? answer->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The values of a 32-bit list property (windows or atoms) of `window`.
std::vector<std::uint32_t> listProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                        xcb_atom_t type) {
  std::vector<std::uint32_t> values;
  const auto answer =
      reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
  if (!answer || answer->format != 32) return values;
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
  const int count = xcb_get_property_value_length(answer.get()) / 4;
  values.assign(data, data + std::max(count, 0));
  return values;
}

#endif

class EmptyTitleKeeper : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Shown: the native window exists and carries the title Qt gave it, and the desktop has not read it yet.
    if (event->type() == QEvent::Show) {
      auto* window = static_cast<QWidget*>(watched);
      if (window->isWindow() && window->windowTitle().isEmpty()) clearNativeTitle(window);
    }
    return false;
  }

 private:
  static void clearNativeTitle([[maybe_unused]] QWidget* window) {
#ifdef TEVRANA_HAVE_XCB
    xcb_connection_t* c = connection();
    if (c == nullptr) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8, 0, "");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(c);
#endif
  }
};

}  // namespace

std::vector<StoredRect> desktopPanels() {
  std::vector<StoredRect> panels;
#ifdef TEVRANA_HAVE_XCB
  xcb_connection_t* c = connection();
  if (c == nullptr) return panels;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (screen == nullptr) return panels;
  const xcb_window_t root = screen->root;
  const xcb_atom_t windowType = atom(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
  if (windowType == XCB_ATOM_NONE || dock == XCB_ATOM_NONE) return panels;

  // The windows the window manager manages, and the root's own children for a desktop without one.
  std::vector<std::uint32_t> candidates = listProperty(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
  if (const auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr))) {
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    candidates.insert(candidates.end(), children, children + xcb_query_tree_children_length(tree.get()));
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  const QScreen* primary = QGuiApplication::primaryScreen();
  const double ratio = primary != nullptr && primary->devicePixelRatio() > 0 ? primary->devicePixelRatio() : 1.0;
  for (const xcb_window_t window : candidates) {
    const auto types = listProperty(c, window, windowType, XCB_ATOM_ATOM);
    if (std::find(types.begin(), types.end(), dock) == types.end()) continue;
    const auto attributes = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    const auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    const auto origin =
        reply(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    if (!geometry || !origin || geometry->width == 0 || geometry->height == 0) continue;
    const int left = static_cast<int>(origin->dst_x / ratio);
    const int top = static_cast<int>(origin->dst_y / ratio);
    panels.push_back({left, top, left + static_cast<int>(geometry->width / ratio),
                      top + static_cast<int>(geometry->height / ratio)});
  }
#endif
  return panels;
}

void keepWindowTitleEmpty(QWidget* window) {
  static const QString kKeeperName = QStringLiteral("emptyTitleKeeper");
  if (window == nullptr || window->findChild<QObject*>(kKeeperName, Qt::FindDirectChildrenOnly) != nullptr) return;
  auto* keeper = new EmptyTitleKeeper(window);
  keeper->setObjectName(kKeeperName);
  window->installEventFilter(keeper);
}

}  // namespace ui
