#include "app/run.hpp"

int main(int argc, char** argv) { return kivo::lib::run(argc, argv); }
