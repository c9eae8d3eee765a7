// A tiny loadable module for the library tests. Its counter lives in a function-local static of an inline function,
// which the compiler would mark as a unique global symbol (and so pin the module in memory) without the plug-in
// build's -fno-gnu-unique: a fresh load after an unload must start counting from zero again.
inline int& counter() {
  static int value = 0;
  return value;
}

extern "C" __attribute__((visibility("default"))) int plugin_bump() {
  return ++counter();
}
