// A stand-in for the configuration dialog library in the exports test: its one entry returns a value the test
// recognises, so the test sees that LaunchUpdaterDialog found, loaded and ran it.
extern "C" __attribute__((visibility("default"))) int RunNotificationDialog() {
  return 7;
}
