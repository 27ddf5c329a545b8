#pragma once
// The program's one entry point.
namespace kivo::lib {

// Starts the program and returns its exit status when the event loop ends.
int run(int argc, char** argv);

}  // namespace kivo::lib
