// kestrun, the collector service "Tevrana buffer creator": "-install", "-remove", "-debug" and "-service" as the
// service skeleton runs them, with the collector as its body.
#include <clocale>

#include "kestrun/collector.h"
#include "service/service_skeleton.h"

int main(int argc, char** argv) {
  std::setlocale(LC_NUMERIC, "C");
  Kestrun::Collector collector;
  ServiceSkeleton skeleton(Kestrun::collectorDefinition(), collector);
  return skeleton.main(argc, argv);
}
