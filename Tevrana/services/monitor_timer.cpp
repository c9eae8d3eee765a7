/*
 * Runs a MonitorDriver's tick from a repeating QTimer; construction only sets up the connection,
 * and cycles begin with start().
 */
#include "Tevrana/services/monitor_timer.h"

MonitorTimer::MonitorTimer(std::unique_ptr<MonitorDriver> monitor, QObject* parent)
    : QObject(parent), monitor_(std::move(monitor)) {
  timer_.setInterval(kPeriodMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { monitor_->tick(); });
}

void MonitorTimer::start() {
  timer_.start();
}

void MonitorTimer::stop() {
  timer_.stop();
}
