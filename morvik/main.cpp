// morvik, the analysis service "Tevrana stat checker": "-install", "-remove", "-debug" and "-service" as the service
// skeleton runs them, with the checker as its body.
#include <clocale>
#include <iostream>

#include "morvik/checker_service.h"
#include "service/service_skeleton.h"

int main(int argc, char** argv) {
  std::setlocale(LC_NUMERIC, "C");
  CheckerService checker(std::cout);
  ServiceSkeleton skeleton(checkerDefinition(), checker);
  return skeleton.main(argc, argv);
}
