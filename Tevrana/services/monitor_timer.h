// The monitor's clock: a QTimer on the window thread that runs a MonitorDriver every 500 ms for as long as the main
// frame lives. Stopping it (when the main frame closes) is what monitorStopRequested was: no cycle runs after stop().
// Window thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "Tevrana/services/monitor.h"

class MonitorTimer : public QObject {
 public:
  static constexpr int kPeriodMs = 500;

  MonitorTimer(std::unique_ptr<MonitorDriver> monitor, QObject* parent = nullptr);
  // Starts the cycles, the first one period from now.
  void start();
  void stop();
  bool active() const { return timer_.isActive(); }

 private:
  std::unique_ptr<MonitorDriver> monitor_;
  QTimer timer_;
};
