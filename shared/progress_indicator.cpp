#include "shared/progress_indicator.h"

ProgressIndicator::ProgressIndicator() = default;

ProgressIndicator::~ProgressIndicator() = default;

bool ProgressIndicator::setProgress(double x) {
  bool stored = false;
  if (x >= 0.0 && x <= 1.0) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = x;
    stored = true;
  }
  // The progress mutex is released before the gate: a paused job must not block the window thread's reads.
  passGate();
  return stored;
}

bool ProgressIndicator::getProgress(double* progress) const {
  if (progress == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  *progress = progress_;
  return true;
}

void ProgressIndicator::closeGate() {
  std::lock_guard<std::mutex> lock(gateMutex_);
  if (!cancelled_) gateClosed_ = true;
}

void ProgressIndicator::openGate() {
  {
    std::lock_guard<std::mutex> lock(gateMutex_);
    gateClosed_ = false;
  }
  gateChanged_.notify_all();
}

void ProgressIndicator::cancel() {
  {
    std::lock_guard<std::mutex> lock(gateMutex_);
    cancelled_ = true;
    gateClosed_ = false;
  }
  gateChanged_.notify_all();
}

bool ProgressIndicator::gateClosed() const {
  std::lock_guard<std::mutex> lock(gateMutex_);
  return gateClosed_;
}

bool ProgressIndicator::cancelled() const {
  std::lock_guard<std::mutex> lock(gateMutex_);
  return cancelled_;
}

int ProgressIndicator::parkedThreads() const {
  std::lock_guard<std::mutex> lock(gateMutex_);
  return parked_;
}

void ProgressIndicator::passGate() {
  std::unique_lock<std::mutex> lock(gateMutex_);
  if (!gateClosed_) return;
  ++parked_;
  // The wait releases gateMutex_ while parked, so the thread holds no lock of this object.
  gateChanged_.wait(lock, [this] { return !gateClosed_; });
  --parked_;
}
