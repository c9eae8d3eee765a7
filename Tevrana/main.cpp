// Tevrana, the control panel.
#include "Tevrana/app/tevrana_app.h"

int main(int argc, char** argv) {
  return runTevrana(argc, argv);
}
