// The screenshot program: renders every scene registered in this folder (see ui/screenshot.h).
#include "ui/screenshot.h"

int main(int argc, char** argv) {
  return ui::runScreenshotScenes(argc, argv);
}
