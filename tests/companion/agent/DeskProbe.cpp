#include "tests/companion/agent/DeskProbe.h"

int main(int argc, char** argv) { return pelorin::test::runDeskProbe(argc, argv); }
